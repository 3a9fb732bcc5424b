#include "directory/ServerList.h"

#include "directory/TextLines.h"
#include "wire/Codec.h"
#include "wire/ReservedNicks.h"
#include "wire/Wire.h"

#include <limits>

namespace serverlist {

ServerEntry localNetwork()
{
    return {QStringLiteral("Локальная сеть"), QStringLiteral("localhost"), QStringLiteral("2009"),
            QStringLiteral("Нет данных"), kIconNetwork};
}

QList<ServerEntry> builtInServers()
{
    // The preset public servers are examples on documentation address ranges: no chat runs
    // there, and their "Online*" column says so. A directory download replaces them.
    const QString example = kExampleOnline.toString();
    return {
        localNetwork(),
        {QStringLiteral("Домашний чат"), QStringLiteral("192.0.2.10"), QStringLiteral("2009"), example, kIconHouse},
        {QStringLiteral("Zarnik Техно"), QStringLiteral("198.51.100.23"), QStringLiteral("2009"), example, kIconGear},
        {QStringLiteral("Москва Онлайн"), QStringLiteral("203.0.113.5"), QStringLiteral("2009"), example, kIconGlobe},
        {QStringLiteral("Питерский чат"), QStringLiteral("198.51.100.77"), QStringLiteral("2009"), example, kIconGlobe},
        {QStringLiteral("Сибирь на связи"), QStringLiteral("203.0.113.120"), QStringLiteral("2009"), example,
         kIconGlobe},
    };
}

const QStringList &reservedNicks()
{
    static const QStringList list = [] {
        QStringList nicks;
        for (QStringView nick : wire::kReservedNicks)
            nicks << nick.toString();
        return nicks;
    }();
    return list;
}

bool isReservedNick(const QString &nick)
{
    return reservedNicks().contains(nick, Qt::CaseSensitive);
}

QString countText(qsizetype rows)
{
    return QStringLiteral("Всего серверов: ") + QString::number(rows);
}

QString tooManyLinesMessage()
{
    return QStringLiteral("В каталоге серверов больше %1 строк; список заполнен до строки %1.").arg(kMaxLines);
}

QString lineTooLongMessage(qsizetype line)
{
    return QStringLiteral("Строка %1 каталога серверов длиннее %2 знаков.").arg(line).arg(kMaxLineLength);
}

} // namespace serverlist

DirectoryParse parseDirectory(const QByteArray &bytes)
{
    DirectoryParse result;
    const QString text = codec::decode(bytes);
    const TextLines split = splitTextLines(text, serverlist::kMaxLines);
    for (qsizetype i = 0; i < split.lines.size(); ++i) {
        QString rest = split.lines[i].toString();
        const QStringList f = wire::takePipeFields(rest, 5);
        qsizetype length = 0;
        for (const QString &field : f)
            length += field.size();
        if (length > serverlist::kMaxLineLength) {
            result.error = serverlist::lineTooLongMessage(i + 1);
            return result;
        }
        const auto icon = wire::parseDecimal(f[4]);
        if (!icon || *icon < std::numeric_limits<int>::min() || *icon > std::numeric_limits<int>::max()) {
            result.error = wire::invalidIntegerMessage(controlsAsSpaces(f[4]));
            return result;
        }
        result.rows.append({controlsAsSpaces(f[0]), controlsAsSpaces(f[1]), controlsAsSpaces(f[2]),
                            controlsAsSpaces(f[3]), int(*icon)});
    }
    if (split.truncated) {
        result.error = serverlist::tooManyLinesMessage();
        return result;
    }
    result.rows.append(serverlist::localNetwork());
    return result;
}
