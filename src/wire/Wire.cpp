#include "wire/Wire.h"

namespace wire {

namespace {
constexpr QStringView kStatusNames[] = {kStatusOnline, kStatusAway, kStatusNotAvailable,
                                        kStatusOffline, kStatusFreeForChat, kStatusDoNotDisturb};

QString takeField(QString &rest, QChar separator)
{
    const qsizetype at = rest.indexOf(separator);
    if (at < 0)
        return {};
    QString field = rest.left(at);
    rest.remove(0, at + 1);
    return field;
}

QString pipes(std::initializer_list<QString> fields)
{
    QString out;
    for (const QString &f : fields) {
        out += f;
        out += u'|';
    }
    return out;
}
} // namespace

int statusImageIndex(QStringView name)
{
    for (int i = 0; i < 6; ++i)
        if (kStatusNames[i] == name)
            return i;
    return -1;
}

QString statusName(int imageIndex)
{
    if (imageIndex < 0 || imageIndex >= 6)
        return {};
    return kStatusNames[imageIndex].toString();
}

namespace {
constexpr QChar kSoftHyphen = QChar(0x00AD);
constexpr QStringView kBanWordEndings[] = {u"Ban", u"BanAllTime", u"Un"};

} // namespace

bool endsLikeBanWord(QStringView text)
{
    if (text.isEmpty())
        return false;
    qsizetype before = text.size() - 1;
    while (before > 0 && text.at(before - 1) == kSoftHyphen)
        --before;
    for (QStringView ending : kBanWordEndings)
        if (text.back() == ending.back() && text.first(before).endsWith(ending.chopped(1)))
            return true;
    return false;
}

QString unguardedText(QString text)
{
    if (text.size() >= 2 && text.at(text.size() - 2) == kSoftHyphen && endsLikeBanWord(text))
        text.remove(text.size() - 2, 1);
    qsizetype hash = text.indexOf(u'#');
    while (hash >= 0 && hash + 1 < text.size()) {
        if (text.at(hash + 1) == kSoftHyphen)
            text.remove(hash + 1, 1);
        hash = text.indexOf(u'#', hash + 1);
    }
    return text;
}

QString takePipeField(QString &rest) { return takeField(rest, u'|'); }
QString takeSemiField(QString &rest) { return takeField(rest, u';'); }

QStringList takePipeFields(QString &rest, int count)
{
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << takePipeField(rest);
    return out;
}

std::optional<qint64> parseDecimal(QStringView text)
{
    // The conversion a Delphi-era peer uses: optional sign, digits, nothing else.
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return v;
}

QString invalidIntegerMessage(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

platform::Result<qint64> integerValue(const QString &text)
{
    if (const std::optional<qint64> value = parseDecimal(text))
        return *value;
    return platform::failure(invalidIntegerMessage(text));
}

platform::Result<RowUpdate> readRowUpdate(QString body)
{
    const QString index = takePipeField(body);
    const platform::Result<qint64> row = integerValue(index);
    if (!row)
        return platform::failure(row.error());
    RowUpdate update;
    update.row = *row;
    update.nick = takePipeField(body);
    update.status = takePipeField(body);
    update.banText = takePipeField(body);
    return update;
}

QString loginReply(const LoginFields &f)
{
    return kLogin.toString() + pipes({f.nick, f.status, f.banText, f.address, f.version, f.onlineMinutes, QStringLiteral("0"), f.kind, f.banCount, f.id});
}

QString versionReply(const QString &version) { return kVersionReply.toString() + version; }

QString publicMessage(const QString &nick, const QString &text)
{
    return kPublic.toString() + nick + u';' + text;
}

QString privateMessage(const QString &recipient, const QString &nick, const QString &text)
{
    return kPrivate.toString() + recipient + u';' + nick + u';' + text;
}

QString rowUpdate(const QString &id, const QString &nick, const QString &status, const QString &banText,
                  const QString &banCount)
{
    return kRowUpdate.toString() + pipes({id, nick, status, banText, banCount});
}

QString onlineReport(const QString &id, const QString &minutes)
{
    return kOnline.toString() + pipes({id, minutes});
}

QString ignoreRequest(const QString &nick, const QString &ownNick, int row)
{
    return kIgnore.toString() + pipes({nick, ownNick, QString::number(row)});
}

QString fileOffer(const QString &ownNick, const QString &recipient)
{
    return kFileOffer.toString() + pipes({ownNick, recipient});
}

QString fileSent(const QString &ownNick, const QString &selectedNick)
{
    return kFileSent.toString() + QStringLiteral("Пользователь \"") + ownNick
           + QStringLiteral("\" отправил файл пользователю \"") + selectedNick + u'"';
}

QString typing(const QString &recipient, const QString &ownNick)
{
    return kTyping.toString() + recipient + u';' + ownNick + QStringLiteral(";MSG");
}

QString typingStopped(const QString &recipient, const QString &ownNick)
{
    return kTypingStopped.toString() + recipient + u';' + ownNick + QStringLiteral(";MSGNIL");
}

} // namespace wire
