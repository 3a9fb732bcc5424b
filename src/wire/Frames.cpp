#include "wire/Frames.h"

#include <algorithm>
#include <array>

namespace frames {

namespace {

struct TypeLimits {
    FrameType type;
    qsizetype fromClient; // payload limit of frames a client sends
    qsizetype fromServer; // payload limit of frames the server sends
};

// One row per known type. A MAIN unit from a client is at most 32768 characters (the server
// refuses longer ones as on the legacy port), so 64 KiB leaves room without inviting more;
// from the server it may be a whole user list.
// The frames only one end sends have no room the other way.
constexpr std::array<TypeLimits, 17> kLimits = {{
    {FrameType::Hello, kMaxHelloPayload, kMaxHelloPayload},
    {FrameType::Main, kMaxClientMainPayload, kMaxServerMainPayload},
    {FrameType::Side, kMaxSidePayload, kMaxSidePayload},
    {FrameType::Ping, kMaxPingPayload, kMaxPingPayload},
    {FrameType::Pong, kMaxPingPayload, kMaxPingPayload},
    {FrameType::FileOffer, kMaxFileFieldsPayload, kMaxFileFieldsPayload},
    {FrameType::FileAnswer, kMaxFileFieldsPayload, kMaxFileFieldsPayload},
    {FrameType::FileData, kMaxFileDataPayload, kMaxFileDataPayload},
    {FrameType::FileCredit, kMaxFileCreditPayload, kMaxFileCreditPayload},
    {FrameType::FileEnd, kMaxFileFieldsPayload, kMaxFileFieldsPayload},
    {FrameType::AccountRegister, kMaxAccountPayload, 0},
    {FrameType::AccountLogin, kMaxAccountPayload, 0},
    {FrameType::AccountAnswer, 0, kMaxAccountPayload},
    {FrameType::Numbered, 0, kMaxNumberedPayload},
    {FrameType::Replay, kMaxStoreFieldsPayload, 0},
    {FrameType::Missed, 0, kMaxNumberedPayload},
    {FrameType::MissedEnd, 0, kMaxStoreFieldsPayload},
}};

constexpr bool limitsAreConsistent()
{
    for (std::size_t i = 0; i < kLimits.size(); ++i) {
        if (kLimits[i].fromClient < 0 || kLimits[i].fromServer < 0)
            return false;
        // The length field counts the type byte too, and must fit in 32 bits.
        if (kLimits[i].fromClient >= 0xFFFFFFFFLL || kLimits[i].fromServer >= 0xFFFFFFFFLL)
            return false;
        for (std::size_t j = i + 1; j < kLimits.size(); ++j)
            if (kLimits[i].type == kLimits[j].type)
                return false;
    }
    return true;
}
static_assert(limitsAreConsistent(), "every type once, every limit fits the length field");

const TypeLimits *limitsOf(quint8 type)
{
    for (const TypeLimits &row : kLimits)
        if (typeByte(row.type) == type)
            return &row;
    return nullptr;
}

} // namespace

std::optional<quint16> securePortFor(quint16 chatPort)
{
    const int port = int(chatPort) + kSecurePortOffset;
    if (chatPort == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

bool isKnownType(quint8 type) { return limitsOf(type) != nullptr; }

qsizetype payloadLimit(quint8 type, Direction way)
{
    const TypeLimits *row = limitsOf(type);
    if (!row)
        return -1;
    return way == Direction::ClientToServer ? row->fromClient : row->fromServer;
}

qsizetype largestPayloadLimit(Direction way)
{
    qsizetype largest = 0;
    for (const TypeLimits &row : kLimits)
        largest = std::max(largest, way == Direction::ClientToServer ? row.fromClient : row.fromServer);
    return largest;
}

void appendBigEndian32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendBigEndian64(QByteArray &out, quint64 value)
{
    appendBigEndian32(out, quint32(value >> 32));
    appendBigEndian32(out, quint32(value));
}

quint32 readBigEndian32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

quint64 readBigEndian64(const char *bytes)
{
    return (quint64(readBigEndian32(bytes)) << 32) | readBigEndian32(bytes + 4);
}

void appendFrame(QByteArray &out, quint8 type, QByteArrayView payload)
{
    Q_ASSERT(payload.size() < 0xFFFFFFFFLL);
    appendBigEndian32(out, quint32(payload.size() + 1));
    out.append(char(type));
    out.append(payload);
}

QByteArray encodeFrame(quint8 type, QByteArrayView payload)
{
    QByteArray out;
    out.reserve(kHeaderBytes + payload.size());
    appendFrame(out, type, payload);
    return out;
}

} // namespace frames
