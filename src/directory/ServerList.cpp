#include "directory/ServerList.h"

#include "platform/Codec.h"
#include "protocol/Wire.h"

#include <limits>

namespace serverlist {

ServerEntry localNetwork()
{
    return {QStringLiteral("Локальная сеть"), QStringLiteral("localhost"), QStringLiteral("2009"),
            QStringLiteral("Нет данных"), kIconNetwork};
}

QList<ServerEntry> builtInServers()
{
    // The preset public servers live on documentation address ranges until real hosts
    // are published; a directory download replaces them anyway.
    return {
        localNetwork(),
        {QStringLiteral("Домашний чат"), QStringLiteral("192.0.2.10"), QStringLiteral("2009"),
         QStringLiteral("24 часа"), kIconHouse},
        {QStringLiteral("Zarnik Техно"), QStringLiteral("198.51.100.23"), QStringLiteral("2009"),
         QStringLiteral("14.00 - 19.00"), kIconGear},
        {QStringLiteral("Москва Онлайн"), QStringLiteral("203.0.113.5"), QStringLiteral("2009"),
         QStringLiteral("24 часа"), kIconGlobe},
        {QStringLiteral("Питерский чат"), QStringLiteral("198.51.100.77"), QStringLiteral("2009"),
         QStringLiteral("10.00 - 23.00"), kIconGlobe},
        {QStringLiteral("Сибирь на связи"), QStringLiteral("203.0.113.120"), QStringLiteral("2009"),
         QStringLiteral("18.00 - 02.00"), kIconGlobe},
    };
}

const QStringList &reservedNicks()
{
    static const QStringList list = {
        QStringLiteral("Admin"), QStringLiteral("Moderator"), QStringLiteral("Test [!]"),
        QStringLiteral("Server"), QStringLiteral("Zarnik Client"), QStringLiteral("ADMIN"),
        QStringLiteral("Moder"), QStringLiteral("MODER"), QStringLiteral("MODERATOR"),
        QStringLiteral("SERVER"),
    };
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

} // namespace serverlist

namespace {

// Splits as a text file is read line by line: CR LF, a lone CR and a lone LF each end a
// line, and a break at the very end does not start another (empty) line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < n && text[end] == u'\r')
            ++end;
        if (end < n && text[end] == u'\n')
            ++end;
        start = end;
    }
    return lines;
}

} // namespace

DirectoryParse parseDirectory(const QByteArray &bytes)
{
    DirectoryParse result;
    const QString text = codec::decode(bytes);
    for (QStringView line : splitLines(text)) {
        QString rest = line.toString();
        const QStringList f = wire::takePipeFields(rest, 5);
        const auto icon = wire::parseDecimal(f[4]);
        if (!icon || *icon < std::numeric_limits<int>::min() || *icon > std::numeric_limits<int>::max()) {
            result.error = wire::invalidIntegerMessage(f[4]);
            return result;
        }
        result.rows.append({f[0], f[1], f[2], f[3], int(*icon)});
    }
    result.rows.append(serverlist::localNetwork());
    return result;
}
