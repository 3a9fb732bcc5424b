#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// What one server of a cluster tells the others, as an entry of the room's Redis stream.
//
// An entry names the server it comes from and a sequence number that only grows for that
// server's run: a server that sends an entry again after its connection to Redis broke (it may
// have been stored before the break) sends it under the same number, and a reader passes over
// what it has had, so nothing is taken twice. The fields are text of any content (a chat line
// holds line breaks, bars, semicolons), so each goes with its length in bytes and nothing is
// escaped; what comes from Redis is checked as strictly as a client's units are: a length that
// runs past the end, a field too many or too few, an unknown kind give no message at all.
namespace cluster {

enum class Kind : char {
    Shown = 'U',   // a user of the origin is in the list: nick, status, ban, address, version, online, counter
    Left = 'L',    // nick
    Public = 'M',  // nick, text
    Private = 'P', // recipient, sender, text
    Typing = 'T',  // "J" or "Y", recipient, sender
    Control = 'C', // route ("m" main, "s" side, "a" every user's main, "S" every side), nick, unit
    Flooder = 'F', // port ("m" or "s"), address
    Account = 'A', // a registered nick: nick, its Argon2id hash in libsodium's string form ("" when dropped)
};

struct Message {
    Kind kind = Kind::Public;
    QString origin; // the sending server's id: 1 to kMaxOriginLength lower-case hex digits
    quint64 seq = 0;
    QStringList fields;

    bool operator==(const Message &) const = default;
};

inline constexpr int kMaxOriginLength = 32;
// Far above what a client may send in one unit, and far below what would strain a server.
inline constexpr int kMaxFieldBytes = 256 * 1024;
// libsodium's crypto_pwhash_STRBYTES less its terminating zero: no hash string is longer.
inline constexpr int kMaxHashBytes = 127;

// How many fields a kind has; -1 for none that is known.
int fieldCount(Kind kind);
std::optional<Kind> kindOf(char code);

// nullopt when the message breaks the rules above (a wrong field count, an origin that is not
// hex, an account's hash that is not an Argon2id string): nothing malformed is ever sent.
std::optional<QByteArray> encode(const Message &message);
std::optional<Message> parse(QByteArrayView bytes);

// Fields alone, for the values kept in Redis hashes: length-prefixed like a message's.
QByteArray encodeFields(const QStringList &fields);
// Exactly `count` fields, or nullopt.
std::optional<QStringList> parseFields(QByteArrayView bytes, int count);

} // namespace cluster
