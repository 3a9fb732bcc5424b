#include "wire/FramePayloads.h"

#include "wire/Codec.h"
#include "wire/Frames.h"

#include <QList>

#include <limits>

namespace frames {

namespace {

bool isPrintableToken(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() <= u' ' || c.unicode() > u'~' || c == u',')
            return false;
    return true;
}

bool isPrintableToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c <= ' ' || c > '~' || c == ',')
            return false;
    return true;
}

// Exactly `count` "|"-terminated fields and nothing after the last one.
std::optional<QList<QByteArrayView>> splitFields(QByteArrayView payload, int count)
{
    QList<QByteArrayView> fields;
    fields.reserve(count);
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype bar = payload.indexOf('|', from);
        if (bar < 0)
            return std::nullopt;
        fields.append(payload.sliced(from, bar - from));
        from = bar + 1;
    }
    if (from != payload.size())
        return std::nullopt;
    return fields;
}

bool isFieldText(QStringView text)
{
    return !text.isEmpty() && !text.contains(u'|') && codec::representable(text);
}

QByteArray number(quint64 value) { return QByteArray::number(value); }

QByteArray pipes(std::initializer_list<QByteArrayView> fields)
{
    QByteArray out;
    for (QByteArrayView f : fields) {
        out.append(f);
        out.append('|');
    }
    return out;
}

// The password as hex digits; nullopt when it is empty or too long.
std::optional<QByteArray> passwordField(const QByteArray &password)
{
    if (password.isEmpty() || password.size() > kMaxPasswordBytes)
        return std::nullopt;
    return password.toHex();
}

std::optional<QByteArray> parsePasswordField(QByteArrayView hex)
{
    if (hex.isEmpty() || hex.size() % 2 != 0 || hex.size() > 2 * kMaxPasswordBytes)
        return std::nullopt;
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    return QByteArray::fromHex(hex.toByteArray());
}

// Numbers in front of a unit: exactly `count` "|"-terminated decimal fields, then the rest.
std::optional<QList<quint64>> leadingNumbers(QByteArrayView payload, int count, QByteArrayView *rest)
{
    QList<quint64> numbers;
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype bar = payload.indexOf('|', from);
        if (bar < 0)
            return std::nullopt;
        const auto n = parseCount(payload.sliced(from, bar - from));
        if (!n)
            return std::nullopt;
        numbers.append(*n);
        from = bar + 1;
    }
    *rest = payload.sliced(from);
    return numbers;
}

// Any text as a field of one line: "|" and control characters go.
QString lineText(const QString &text, qsizetype limit)
{
    QString out;
    for (const QChar c : text) {
        if (out.size() == limit)
            break;
        if (c != u'|' && c.category() != QChar::Other_Control)
            out += c;
    }
    return out;
}

constexpr QByteArrayView kRegister = "register";
constexpr QByteArrayView kLogin = "login";
constexpr QByteArrayView kOk = "ok";
constexpr QByteArrayView kRefused = "refused";
constexpr QByteArrayView kAccept = "accept";
constexpr QByteArrayView kDecline = "decline";
constexpr QByteArrayView kDone = "done";
constexpr QByteArrayView kCancel = "cancel";

} // namespace

std::optional<quint64> parseCount(QByteArrayView digits)
{
    if (digits.isEmpty() || digits.size() > 20 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QByteArray> formatHello(const Hello &hello)
{
    if (!isPrintableToken(hello.version))
        return std::nullopt;
    QByteArray out = kHelloMagic.toByteArray() + ' ' + hello.version.toLatin1();
    for (qsizetype i = 0; i < hello.features.size(); ++i) {
        if (!isPrintableToken(hello.features[i]))
            return std::nullopt;
        out += i == 0 ? ' ' : ',';
        out += hello.features[i].toLatin1();
    }
    if (out.size() > kMaxHelloPayload)
        return std::nullopt;
    return out;
}

std::optional<Hello> parseHello(QByteArrayView payload)
{
    if (payload.size() > kMaxHelloPayload || !payload.startsWith(kHelloMagic)
        || payload.size() < kHelloMagic.size() + 2 || payload[kHelloMagic.size()] != ' ')
        return std::nullopt;
    QByteArrayView rest = payload.sliced(kHelloMagic.size() + 1);
    const qsizetype blank = rest.indexOf(' ');
    const QByteArrayView version = blank < 0 ? rest : rest.first(blank);
    if (!isPrintableToken(version))
        return std::nullopt;
    Hello hello;
    hello.version = QString::fromLatin1(version);
    if (blank < 0)
        return hello;
    const QByteArrayView list = rest.sliced(blank + 1);
    if (list.isEmpty())
        return hello;
    qsizetype from = 0;
    while (from <= list.size()) {
        qsizetype comma = list.indexOf(',', from);
        if (comma < 0)
            comma = list.size();
        const QByteArrayView feature = list.sliced(from, comma - from);
        if (!isPrintableToken(feature))
            return std::nullopt;
        hello.features.append(QString::fromLatin1(feature));
        from = comma + 1;
    }
    return hello;
}

std::optional<QByteArray> formatFileOffer(const FileOffer &offer)
{
    if (!isFieldText(offer.peer) || !isFieldText(offer.name))
        return std::nullopt;
    QByteArray out = pipes({number(offer.id), codec::encode(offer.peer), codec::encode(offer.name), number(offer.size)});
    if (out.size() > kMaxFileFieldsPayload)
        return std::nullopt;
    return out;
}

std::optional<FileOffer> parseFileOffer(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 4);
    if (!fields || payload.size() > kMaxFileFieldsPayload)
        return std::nullopt;
    const std::optional<quint64> id = parseCount(fields->at(0));
    const std::optional<quint64> size = parseCount(fields->at(3));
    if (!id || !size || fields->at(1).isEmpty() || fields->at(2).isEmpty())
        return std::nullopt;
    return FileOffer{*id, codec::decode(fields->at(1)), codec::decode(fields->at(2)), *size};
}

QByteArray formatFileAnswer(const FileAnswer &answer)
{
    return pipes({number(answer.id), answer.accepted ? kAccept : kDecline});
}

std::optional<FileAnswer> parseFileAnswer(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 2);
    if (!fields)
        return std::nullopt;
    const std::optional<quint64> id = parseCount(fields->at(0));
    if (!id || (fields->at(1) != kAccept && fields->at(1) != kDecline))
        return std::nullopt;
    return FileAnswer{*id, fields->at(1) == kAccept};
}

QByteArray formatFileCredit(const FileCredit &credit)
{
    return pipes({number(credit.id), number(credit.bytes)});
}

std::optional<FileCredit> parseFileCredit(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 2);
    if (!fields)
        return std::nullopt;
    const std::optional<quint64> id = parseCount(fields->at(0));
    const std::optional<quint64> bytes = parseCount(fields->at(1));
    if (!id || !bytes)
        return std::nullopt;
    return FileCredit{*id, *bytes};
}

std::optional<QByteArray> formatFileEnd(const FileEnd &end)
{
    if (end.done) {
        if (end.sha256.size() != 32)
            return std::nullopt;
        return pipes({number(end.id), kDone, end.sha256.toHex()});
    }
    QString reason;
    for (const QChar c : end.reason) {
        if (reason.size() == kMaxCancelReasonLength)
            break;
        if (c != u'|' && c.category() != QChar::Other_Control)
            reason += c;
    }
    return pipes({number(end.id), kCancel, codec::encode(reason)});
}

std::optional<FileEnd> parseFileEnd(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 3);
    if (!fields || payload.size() > kMaxFileFieldsPayload)
        return std::nullopt;
    const std::optional<quint64> id = parseCount(fields->at(0));
    if (!id)
        return std::nullopt;
    FileEnd end;
    end.id = *id;
    if (fields->at(1) == kDone) {
        const QByteArrayView hex = fields->at(2);
        if (hex.size() != 64)
            return std::nullopt;
        for (const char c : hex)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                return std::nullopt;
        end.done = true;
        end.sha256 = QByteArray::fromHex(hex.toByteArray());
        return end;
    }
    if (fields->at(1) != kCancel)
        return std::nullopt;
    end.reason = codec::decode(fields->at(2));
    return end;
}

std::optional<QByteArray> formatAccountRegister(const AccountRegister &request)
{
    const auto password = passwordField(request.password);
    if (!password)
        return std::nullopt;
    return pipes({*password});
}

std::optional<AccountRegister> parseAccountRegister(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 1);
    if (!fields)
        return std::nullopt;
    auto password = parsePasswordField(fields->at(0));
    if (!password)
        return std::nullopt;
    return AccountRegister{std::move(*password)};
}

std::optional<QByteArray> formatAccountLogin(const AccountLogin &request)
{
    const auto password = passwordField(request.password);
    if (!password || !isFieldText(request.nick))
        return std::nullopt;
    QByteArray out = pipes({codec::encode(request.nick), *password});
    if (out.size() > kMaxAccountPayload)
        return std::nullopt;
    return out;
}

std::optional<AccountLogin> parseAccountLogin(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 2);
    if (!fields || payload.size() > kMaxAccountPayload || fields->at(0).isEmpty())
        return std::nullopt;
    auto password = parsePasswordField(fields->at(1));
    if (!password)
        return std::nullopt;
    return AccountLogin{codec::decode(fields->at(0)), std::move(*password)};
}

QByteArray formatAccountAnswer(const AccountAnswer &answer)
{
    // Room for the three short fields: the text takes what is left, in characters of one byte.
    const QString text = lineText(answer.text, kMaxAccountPayload - 64);
    return pipes({answer.request == AccountRequest::Register ? kRegister : kLogin, answer.ok ? kOk : kRefused,
                  number(answer.retryMs), codec::encode(text)});
}

std::optional<AccountAnswer> parseAccountAnswer(QByteArrayView payload)
{
    const auto fields = splitFields(payload, 4);
    if (!fields || payload.size() > kMaxAccountPayload)
        return std::nullopt;
    const QByteArrayView request = fields->at(0);
    const QByteArrayView verdict = fields->at(1);
    const auto retry = parseCount(fields->at(2));
    if ((request != kRegister && request != kLogin) || (verdict != kOk && verdict != kRefused) || !retry)
        return std::nullopt;
    return AccountAnswer{request == kRegister ? AccountRequest::Register : AccountRequest::Login, verdict == kOk,
                         *retry, codec::decode(fields->at(3))};
}

QByteArray formatNumbered(quint64 id, QByteArrayView unit)
{
    QByteArray out = pipes({number(id)});
    out.append(unit);
    return out;
}

std::optional<NumberedUnit> parseNumbered(QByteArrayView payload)
{
    QByteArrayView unit;
    const auto numbers = leadingNumbers(payload, 1, &unit);
    if (!numbers || payload.size() > kMaxNumberedPayload || unit.isEmpty())
        return std::nullopt;
    return NumberedUnit{numbers->at(0), 0, unit};
}

QByteArray formatMissed(quint64 id, quint64 time, QByteArrayView unit)
{
    QByteArray out = pipes({number(id), number(time)});
    out.append(unit);
    return out;
}

std::optional<NumberedUnit> parseMissed(QByteArrayView payload)
{
    QByteArrayView unit;
    const auto numbers = leadingNumbers(payload, 2, &unit);
    if (!numbers || payload.size() > kMaxNumberedPayload || unit.isEmpty())
        return std::nullopt;
    return NumberedUnit{numbers->at(0), numbers->at(1), unit};
}

QByteArray formatReplay(const Replay &replay) { return pipes({number(replay.store), number(replay.lastId)}); }

std::optional<Replay> parseReplay(QByteArrayView payload)
{
    QByteArrayView rest;
    const auto numbers = leadingNumbers(payload, 2, &rest);
    if (!numbers || !rest.isEmpty())
        return std::nullopt;
    return Replay{numbers->at(0), numbers->at(1)};
}

QByteArray formatMissedEnd(const MissedEnd &end)
{
    return pipes({number(end.store), number(end.newestId), number(end.shown), number(end.skipped)});
}

std::optional<MissedEnd> parseMissedEnd(QByteArrayView payload)
{
    QByteArrayView rest;
    const auto numbers = leadingNumbers(payload, 4, &rest);
    if (!numbers || !rest.isEmpty())
        return std::nullopt;
    return MissedEnd{numbers->at(0), numbers->at(1), numbers->at(2), numbers->at(3)};
}

QByteArray formatFileData(quint64 id, quint64 offset, QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(kFileDataHeaderBytes + bytes.size());
    appendBigEndian64(out, id);
    appendBigEndian64(out, offset);
    out.append(bytes);
    return out;
}

std::optional<FileData> parseFileData(QByteArrayView payload)
{
    if (payload.size() < kFileDataHeaderBytes || payload.size() > kMaxFileDataPayload)
        return std::nullopt;
    FileData data;
    data.id = readBigEndian64(payload.data());
    data.offset = readBigEndian64(payload.data() + 8);
    data.bytes = payload.sliced(kFileDataHeaderBytes);
    if (data.offset > std::numeric_limits<quint64>::max() - quint64(data.bytes.size()))
        return std::nullopt;
    return data;
}

} // namespace frames
