#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The frames of the second protocol (docs/second-protocol.md), spoken inside TLS on the
// server's secure port. A frame is a 4-byte big-endian length L of what follows, a type byte
// and L-1 payload bytes: the receiver knows where every unit ends, so no read, however the
// network cuts or joins the stream, can split a unit or run two into one, and neither end
// keeps a gap between units.
//
// Every type has a limit for its payload, and the receiver closes a connection that goes past
// it: that is what bounds the memory a peer can make the other end hold. The sender keeps to
// the receiver's limits; FrameReader enforces them.
namespace frames {

// How the two ends find each other: the server's secure port is its chat port + 10 unless it
// is told otherwise, and both ends insist on this protocol name in the TLS handshake, so that
// nothing else that speaks TLS on a port is ever taken for a chat server.
inline constexpr int kSecurePortOffset = 10;
inline constexpr QByteArrayView kAlpnProtocol = "zarnik/2";
// The secure port that goes with a chat port; nullopt when the sum is no port.
std::optional<quint16> securePortFor(quint16 chatPort);

enum class FrameType : quint8 {
    Hello = 0x01, // first frame each way: "ZRK2 <version> <features>"
    Main = 0x02,  // one unit of the legacy main connection, Windows-1251
    Side = 0x03,  // one unit of the legacy side connection
    Ping = 0x04,
    Pong = 0x05,
    FileOffer = 0x10,
    FileAnswer = 0x11,
    FileData = 0x12,
    FileCredit = 0x13,
    FileEnd = 0x14,
    // Registered nicks and stored messages, to and from a server that says "accounts" and
    // "history" in its HELLO (FramePayloads.h has their payloads).
    AccountRegister = 0x22, // client: register the nick in use with a password
    AccountLogin = 0x23,    // client: nick and password, before the login reply
    AccountAnswer = 0x24,   // server: the answer to either
    Numbered = 0x25,        // server: a public message with its id
    Replay = 0x26,          // client: the last id it saw; asks for what it missed
    Missed = 0x27,          // server: one missed line, with its id and time
    MissedEnd = 0x28,       // server: the end of the missed lines
};
// The rest of 0x20..0x3F is kept for accounts and stored messages, 0x40..0x4F for the server cluster;
// a reader skips a type it does not know once the HELLOs are exchanged, so that newer peers
// can add frames without breaking older ones.

// Which way a frame travels: a user list from the server may be far longer than anything a
// client sends.
enum class Direction { ClientToServer,
                       ServerToClient };

inline constexpr qsizetype kLengthBytes = 4;
inline constexpr qsizetype kHeaderBytes = kLengthBytes + 1;

inline constexpr qsizetype kMaxHelloPayload = 256;
inline constexpr qsizetype kMaxClientMainPayload = 64 * 1024;
inline constexpr qsizetype kMaxServerMainPayload = 8 * 1024 * 1024;
inline constexpr qsizetype kMaxSidePayload = 64 * 1024;
inline constexpr qsizetype kMaxPingPayload = 16;
inline constexpr qsizetype kMaxFileFieldsPayload = 1024; // FILE_OFFER, FILE_ANSWER, FILE_END
inline constexpr qsizetype kMaxFileDataBytes = 64 * 1024;
inline constexpr qsizetype kFileDataHeaderBytes = 16; // id and offset, 8 bytes each
inline constexpr qsizetype kMaxFileDataPayload = kFileDataHeaderBytes + kMaxFileDataBytes;
inline constexpr qsizetype kMaxFileCreditPayload = 64;
inline constexpr qsizetype kMaxAccountPayload = 1024;    // ACCOUNT_REGISTER, _LOGIN, _ANSWER
inline constexpr qsizetype kMaxStoreFieldsPayload = 128; // REPLAY, MISSED_END
// NUMBERED and MISSED: a few numbers in front of a unit as long as a client may send.
inline constexpr qsizetype kMaxNumberedPayload = kMaxClientMainPayload + 64;

inline constexpr quint8 typeByte(FrameType type) { return static_cast<quint8>(type); }

bool isKnownType(quint8 type);
// The payload limit of a known type for frames travelling `way`; -1 for an unknown type.
qsizetype payloadLimit(quint8 type, Direction way);
// The largest limit of any known type travelling `way`: a reader never holds more than one
// frame of this size (plus its header).
qsizetype largestPayloadLimit(Direction way);

struct Frame {
    quint8 type = 0;
    QByteArray payload;

    FrameType knownType() const { return static_cast<FrameType>(type); }
    friend bool operator==(const Frame &, const Frame &) = default;
};

// Appends one frame to `out`. The payload must stay within the receiver's limit for the type
// (payloadLimit); this only writes the bytes.
void appendFrame(QByteArray &out, quint8 type, QByteArrayView payload);
inline void appendFrame(QByteArray &out, FrameType type, QByteArrayView payload)
{
    appendFrame(out, typeByte(type), payload);
}
QByteArray encodeFrame(quint8 type, QByteArrayView payload);
inline QByteArray encodeFrame(FrameType type, QByteArrayView payload) { return encodeFrame(typeByte(type), payload); }

// Big-endian numbers of the frame header and of FILE_DATA.
void appendBigEndian32(QByteArray &out, quint32 value);
void appendBigEndian64(QByteArray &out, quint64 value);
quint32 readBigEndian32(const char *bytes);
quint64 readBigEndian64(const char *bytes);

} // namespace frames
