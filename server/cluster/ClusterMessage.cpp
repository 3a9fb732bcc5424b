#include "cluster/ClusterMessage.h"

#include <limits>

namespace cluster {

namespace {

constexpr QByteArrayView kMagic = "Z1 ";
constexpr int kMaxSeqDigits = 20;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool validOrigin(QByteArrayView origin)
{
    if (origin.isEmpty() || origin.size() > kMaxOriginLength)
        return false;
    for (char c : origin)
        if (!isHexDigit(c))
            return false;
    return true;
}

// A decimal number of at most `maxDigits` digits, no sign, no leading zero (but "0").
std::optional<quint64> decimal(QByteArrayView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void appendField(QByteArray &out, const QString &field)
{
    const QByteArray bytes = field.toUtf8();
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
}

// Reads `count` length-prefixed fields from `bytes` at `pos`; the whole rest must be taken.
std::optional<QStringList> readFields(QByteArrayView bytes, qsizetype pos, int count)
{
    QStringList fields;
    fields.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qsizetype colon = bytes.indexOf(':', pos);
        if (colon < 0 || colon - pos > 6)
            return std::nullopt;
        const auto length = decimal(bytes.sliced(pos, colon - pos), 6);
        if (!length || *length > quint64(kMaxFieldBytes) || qsizetype(*length) > bytes.size() - colon - 1)
            return std::nullopt;
        fields << QString::fromUtf8(bytes.sliced(colon + 1, qsizetype(*length)));
        pos = colon + 1 + qsizetype(*length);
    }
    if (pos != bytes.size())
        return std::nullopt;
    return fields;
}

// Whoever reaches Redis may write there: what a server would keep as a password's hash is
// nothing but an Argon2id string, so that no other kind of hash (nor a password) is taken.
bool validHash(const QString &hash)
{
    if (hash.isEmpty())
        return true; // dropped
    if (hash.size() > kMaxHashBytes || !hash.startsWith(QLatin1String("$argon2id$v=19$")))
        return false;
    for (QChar c : hash)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

bool validFields(Kind kind, const QStringList &fields)
{
    if (kind == Kind::Account)
        return !fields[0].isEmpty() && validHash(fields[1]);
    return true;
}

} // namespace

int fieldCount(Kind kind)
{
    switch (kind) {
    case Kind::Shown: return 7;
    case Kind::Left: return 1;
    case Kind::Public: return 2;
    case Kind::Private: return 3;
    case Kind::Typing: return 3;
    case Kind::Control: return 3;
    case Kind::Flooder: return 2;
    case Kind::Account: return 2;
    }
    return -1;
}

std::optional<Kind> kindOf(char code)
{
    for (Kind kind : {Kind::Shown, Kind::Left, Kind::Public, Kind::Private, Kind::Typing, Kind::Control, Kind::Flooder, Kind::Account})
        if (char(kind) == code)
            return kind;
    return std::nullopt;
}

std::optional<QByteArray> encode(const Message &message)
{
    const QByteArray origin = message.origin.toLatin1();
    if (!validOrigin(origin) || message.fields.size() != fieldCount(message.kind))
        return std::nullopt;
    QByteArray out;
    out.reserve(64);
    out += kMagic;
    out += origin;
    out += ' ';
    out += QByteArray::number(message.seq);
    out += ' ';
    out += char(message.kind);
    for (const QString &field : message.fields) {
        if (field.size() > kMaxFieldBytes) // a cheap bound first; the exact one below
            return std::nullopt;
        const qsizetype before = out.size();
        appendField(out, field);
        if (out.size() - before > kMaxFieldBytes + 8)
            return std::nullopt;
    }
    // The exact bound: each field's bytes, as the parser counts them.
    if (!parse(out))
        return std::nullopt;
    return out;
}

std::optional<Message> parse(QByteArrayView bytes)
{
    if (!bytes.startsWith(kMagic))
        return std::nullopt;
    qsizetype pos = kMagic.size();
    const qsizetype originEnd = bytes.indexOf(' ', pos);
    if (originEnd < 0 || !validOrigin(bytes.sliced(pos, originEnd - pos)))
        return std::nullopt;
    Message message;
    message.origin = QString::fromLatin1(bytes.sliced(pos, originEnd - pos));
    pos = originEnd + 1;
    const qsizetype seqEnd = bytes.indexOf(' ', pos);
    if (seqEnd < 0)
        return std::nullopt;
    const auto seq = decimal(bytes.sliced(pos, seqEnd - pos), kMaxSeqDigits);
    if (!seq)
        return std::nullopt;
    message.seq = *seq;
    pos = seqEnd + 1;
    if (pos >= bytes.size())
        return std::nullopt;
    const auto kind = kindOf(bytes[pos]);
    if (!kind)
        return std::nullopt;
    message.kind = *kind;
    auto fields = readFields(bytes, pos + 1, fieldCount(*kind));
    if (!fields || !validFields(*kind, *fields))
        return std::nullopt;
    message.fields = std::move(*fields);
    return message;
}

QByteArray encodeFields(const QStringList &fields)
{
    QByteArray out;
    for (const QString &field : fields)
        appendField(out, field);
    return out;
}

std::optional<QStringList> parseFields(QByteArrayView bytes, int count) { return readFields(bytes, 0, count); }

} // namespace cluster
