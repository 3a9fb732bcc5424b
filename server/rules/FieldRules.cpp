#include "rules/FieldRules.h"

#include "rules/NickSkeleton.h"

#include "wire/Wire.h"

#include <QSet>

namespace fields {
namespace {

bool isControl(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate
           || category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse || c == QChar::ReplacementCharacter
           || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}


} // namespace

std::optional<QString> nickRefusal(QStringView nick)
{
    if (nick.isEmpty())
        return QStringLiteral("пустой ник");
    if (nick.size() > kMaxNickLength)
        return QStringLiteral("ник длиннее %1 символов").arg(kMaxNickLength);
    if (nick.front().isSpace() || nick.back().isSpace())
        return QStringLiteral("пробел в начале или в конце ника");
    for (QChar c : nick) {
        if (c == u';' || c == u'|')
            return QStringLiteral("в нике есть «;» или «|»");
        // Every unit that carries a nick would hold "#" and what follows it.
        if (c == u'#')
            return QStringLiteral("в нике есть «#»");
        if (isControl(c))
            return QStringLiteral("в нике есть управляющий символ");
    }
    if (NickSkeleton::mixesLatinAndCyrillic(nick))
        return QStringLiteral("в нике смешаны латинские и русские буквы");
    if (const QStringView reserved = NickSkeleton::reservedLookAlike(nick); !reserved.isEmpty())
        return reserved == nick ? QStringLiteral("это служебный ник")
                                : QStringLiteral("ник похож на служебный «%1»").arg(reserved);
    return std::nullopt;
}

bool sameNick(QStringView a, QStringView b) { return NickSkeleton(a) == NickSkeleton(b); }

bool isStatusName(QStringView text) { return wire::statusImageIndex(text) >= 0; }

bool isBanText(QStringView text) { return text == u"Да" || text == u"Нет"; }

bool isCounter(QStringView text)
{
    if (text.isEmpty() || text.size() > kMaxCounterDigits)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString cleanVersion(QStringView text)
{
    QString out;
    for (QChar c : text) {
        if (out.size() == kMaxVersionLength)
            break;
        if (c != u';' && c != u'|' && c != u'#' && !isControl(c))
            out += c;
    }
    return out.trimmed();
}

QString shared(const QString &text)
{
    static constexpr qsizetype kMaxPooled = 1024;
    static constexpr qsizetype kMaxPooledLength = 64;
    static QSet<QString> pool;
    if (text.size() > kMaxPooledLength)
        return text;
    const auto it = pool.constFind(text);
    if (it != pool.cend())
        return *it;
    if (pool.size() < kMaxPooled)
        pool.insert(text);
    return text;
}

QString obeyedWord(QStringView text)
{
    // The notice tests of a client, in the order it runs them; each matches by prefix,
    // the three ban words only as the whole text.
    static constexpr QStringView kPrefixes[] = {
        wire::kPlainNotice, wire::kServerNotice, wire::kPersonalNotice, wire::kVersionNotice, wire::kWarning,
        wire::kNewVersion, wire::kServerLine, wire::kServiceLine, wire::kExit, wire::kRowUpdate, wire::kRestart,
        wire::kId, wire::kFileOffer, wire::kTimedBan, wire::kVersionRequest};
    for (QStringView prefix : kPrefixes)
        if (text.startsWith(prefix))
            return prefix.toString();
    for (QStringView word : {wire::kCountBan, wire::kBanForever, wire::kUnban})
        if (text == word)
            return word.toString();
    return {};
}

QString guardedText(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.count(u'#') + 1);
    for (QChar c : text) {
        out += c;
        if (c == u'#')
            out += kSoftHyphen;
    }
    if (wire::endsLikeBanWord(out))
        out.insert(out.size() - 1, kSoftHyphen);
    return out;
}

QStringList relayedPieces(const QString &text)
{
    QStringList pieces;
    qsizetype from = 0;
    do {
        // As much as fits once every "#" has its soft hyphen.
        qsizetype end = from;
        qsizetype length = 0;
        while (end < text.size()) {
            const qsizetype guarded = text.at(end) == u'#' ? 2 : 1;
            if (length + guarded > kRelayedPieceLength)
                break;
            length += guarded;
            ++end;
        }
        if (end < text.size()) {
            for (qsizetype i = end; i > from + (end - from) / 2; --i) {
                const QChar before = text.at(i - 1);
                if (before == u'\n' || before == u' ') {
                    end = i;
                    break;
                }
            }
        }
        QString piece = guardedText(QStringView(text).sliced(from, end - from));
        if (piece.size() > kRelayedPieceLength) {
            // The soft hyphen of an ending like a ban word did not fit: one character less
            // has room for it.
            --end;
            piece = guardedText(QStringView(text).sliced(from, end - from));
        }
        pieces << piece;
        from = end;
    } while (from < text.size());
    return pieces;
}

QString printable(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isControl(c) || c == u'\t')
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace fields
