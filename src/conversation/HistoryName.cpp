#include "conversation/HistoryName.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

constexpr qsizetype kMaxNameBytes = 255; // NAME_MAX of Linux file systems, in bytes
constexpr char16_t kEscapeMark = u'~';
const QString kSuffix = QStringLiteral(".txt");

bool isRefused(QChar ch)
{
    return ch == u'/' || ch == u'\\' || ch == kEscapeMark || ch.category() == QChar::Other_Control;
}

bool usableAsIs(const QString &nick)
{
    if (nick.isEmpty() || nick.startsWith(u'.') || !nick.isValidUtf16())
        return false;
    for (const QChar ch : nick)
        if (isRefused(ch))
            return false;
    return QFile::encodeName(nick + kSuffix).size() <= kMaxNameBytes;
}

QString nickHash(const QString &nick)
{
    // The UTF-16 units themselves, in a fixed byte order, so that every nick hashes
    // differently, even one with a stray surrogate.
    QByteArray units;
    units.reserve(nick.size() * 2);
    for (const QChar ch : nick) {
        units.append(char(ch.unicode() & 0xFF));
        units.append(char(ch.unicode() >> 8));
    }
    return QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha1).toHex().left(16));
}

QString readablePart(const QString &nick, qsizetype maxBytes)
{
    QString readable;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < nick.size(); ++i) {
        QString piece;
        const QChar ch = nick[i];
        if (ch.isHighSurrogate() && i + 1 < nick.size() && nick[i + 1].isLowSurrogate()) {
            piece = nick.sliced(i, 2);
            ++i;
        } else if (ch.isSurrogate() || isRefused(ch) || (readable.isEmpty() && ch == u'.')) {
            piece = QStringLiteral("_"); // a leading dot would hide the file
        } else {
            piece = ch;
        }
        const qsizetype pieceBytes = piece.toUtf8().size();
        if (bytes + pieceBytes > maxBytes)
            break;
        bytes += pieceBytes;
        readable += piece;
    }
    return readable;
}

} // namespace

QString historyFileName(const QString &nick)
{
    if (usableAsIs(nick))
        return nick + kSuffix;
    const QString tail = QChar(kEscapeMark) + nickHash(nick) + kSuffix;
    return readablePart(nick, kMaxNameBytes - tail.size()) + tail;
}
