#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The payloads of the second protocol's frames that have a structure of their own: the HELLO
// text and the file frames. The readers are strict where the legacy ones are lenient: only
// our own programs speak this protocol, so a payload that is not exactly of its shape is
// refused (nullopt) rather than read as well as it goes, and a field is never guessed.
//
// Text fields are Windows-1251 like the units; numbers are decimal without sign or leading
// zeros ("0" itself allowed), at most 2^64-1.
namespace frames {

// HELLO: "ZRK2 " + program version + " " + comma-separated features, printable ASCII; with no
// features the text ends after the version.
inline constexpr QByteArrayView kHelloMagic = "ZRK2";
inline constexpr QStringView kFeatureFiles = u"files";
inline constexpr QStringView kFeatureHistory = u"history";
inline constexpr QStringView kFeatureAccounts = u"accounts";

struct Hello {
    QString version;      // e.g. "1.7.7"; no blanks
    QStringList features; // no blanks or commas; unknown ones are kept and ignored by the reader

    bool hasFeature(QStringView feature) const { return features.contains(feature); }
    friend bool operator==(const Hello &, const Hello &) = default;
};

// nullopt when the version or a feature is empty or holds a blank, a comma or anything but
// printable ASCII, or the text is longer than a HELLO may be.
std::optional<QByteArray> formatHello(const Hello &hello);
// A HELLO from another program (or another protocol) is nullopt. A missing feature list
// ("ZRK2 1.7.7") reads as no features.
std::optional<Hello> parseHello(QByteArrayView payload);

// FILE_OFFER: "id|peer|name|size|". From the sender, peer is the recipient's nick; relayed by
// the server, the sender's (and id is the server's own for that recipient).
struct FileOffer {
    quint64 id = 0;
    QString peer;
    QString name; // cleaned by the sender (cleanOfferName); the recipient cleans it again
    quint64 size = 0;
    friend bool operator==(const FileOffer &, const FileOffer &) = default;
};
// nullopt when the nick or the name is empty, holds "|" or a character Windows-1251 lacks, or
// the payload would pass its limit.
std::optional<QByteArray> formatFileOffer(const FileOffer &offer);
std::optional<FileOffer> parseFileOffer(QByteArrayView payload);

// FILE_ANSWER: "id|accept|" or "id|decline|". No byte of the file goes before an accept.
struct FileAnswer {
    quint64 id = 0;
    bool accepted = false;
    friend bool operator==(const FileAnswer &, const FileAnswer &) = default;
};
QByteArray formatFileAnswer(const FileAnswer &answer);
std::optional<FileAnswer> parseFileAnswer(QByteArrayView payload);

// FILE_CREDIT: "id|bytes|": the recipient lets the sender have that many more bytes in flight.
struct FileCredit {
    quint64 id = 0;
    quint64 bytes = 0;
    friend bool operator==(const FileCredit &, const FileCredit &) = default;
};
QByteArray formatFileCredit(const FileCredit &credit);
std::optional<FileCredit> parseFileCredit(QByteArrayView payload);

// FILE_END: "id|done|<sha256, 64 hex digits>|" from the sender after the last byte, or
// "id|cancel|reason|" from either side at any time.
struct FileEnd {
    quint64 id = 0;
    bool done = false;
    QByteArray sha256; // done: the 32 bytes of the whole file's SHA-256
    QString reason;    // cancel: a short text for the other side, maybe empty
    friend bool operator==(const FileEnd &, const FileEnd &) = default;
};
inline constexpr qsizetype kMaxCancelReasonLength = 200;
// A done end needs a 32-byte digest (nullopt otherwise). A cancel reason loses "|", line
// breaks and other control characters and is cut to kMaxCancelReasonLength characters, so
// that any text may be given.
std::optional<QByteArray> formatFileEnd(const FileEnd &end);
std::optional<FileEnd> parseFileEnd(QByteArrayView payload);

// FILE_DATA: 8-byte big-endian id, 8-byte big-endian offset of the first byte, then up to
// kMaxFileDataBytes of the file.
struct FileData {
    quint64 id = 0;
    quint64 offset = 0;
    QByteArrayView bytes; // points into the payload it was read from
};
QByteArray formatFileData(quint64 id, quint64 offset, QByteArrayView bytes);
// nullopt when the payload is shorter than the header or longer than the limit, or the
// offset plus the length passes 2^64-1.
std::optional<FileData> parseFileData(QByteArrayView payload);

// ---- Registered nicks (server's HELLO says "accounts") ----
//
// A password travels inside TLS as the hex digits of its UTF-8 bytes, so that any character,
// "|" included, may be in it; it is 1..kMaxPasswordBytes bytes. The server keeps only its
// Argon2id hash.
inline constexpr qsizetype kMaxPasswordBytes = 256;
// The shortest password the server takes for a registration, in characters.
inline constexpr qsizetype kMinPasswordLength = 6;

// ACCOUNT_REGISTER: "password|" (hex): the nick the client is logged in with becomes its own.
struct AccountRegister {
    QByteArray password; // UTF-8
    friend bool operator==(const AccountRegister &, const AccountRegister &) = default;
};
// nullopt when the password is empty or longer than kMaxPasswordBytes.
std::optional<QByteArray> formatAccountRegister(const AccountRegister &request);
std::optional<AccountRegister> parseAccountRegister(QByteArrayView payload);

// ACCOUNT_LOGIN: "nick|password|": sent before the login reply; the server answers, and a
// registered nick is taken by the login reply only after an "ok" for it.
struct AccountLogin {
    QString nick;
    QByteArray password; // UTF-8
    friend bool operator==(const AccountLogin &, const AccountLogin &) = default;
};
std::optional<QByteArray> formatAccountLogin(const AccountLogin &request);
std::optional<AccountLogin> parseAccountLogin(QByteArrayView payload);

// ACCOUNT_ANSWER: "request|verdict|retry ms|text|": request "register" or "login", verdict "ok"
// or "refused"; retry ms: how long the server makes the next attempt wait (0: none); text: what
// to show the user, in Russian, without "|" or line breaks (maybe empty).
enum class AccountRequest : quint8 { Register,
                                     Login };
struct AccountAnswer {
    AccountRequest request = AccountRequest::Login;
    bool ok = false;
    quint64 retryMs = 0;
    QString text;
    friend bool operator==(const AccountAnswer &, const AccountAnswer &) = default;
};
// The text loses "|" and control characters, so that any text may be given.
QByteArray formatAccountAnswer(const AccountAnswer &answer);
std::optional<AccountAnswer> parseAccountAnswer(QByteArrayView payload);

// ---- Stored messages (server's HELLO says "history") ----

// NUMBERED: "id|" then one MAIN unit (a public message "#M..."), to a client whose HELLO has
// "history": the unit is dispatched as a MAIN frame's, and the id is the newest one seen.
// MISSED: "id|time|" then one MAIN unit ("#M..." or "#P..."), a line the client missed: time is
// when the server had it, seconds since 1970 UTC; id is the public message's (0 for a private
// message kept for the client).
struct NumberedUnit {
    quint64 id = 0;
    quint64 time = 0;    // MISSED only
    QByteArrayView unit; // points into the payload it was read from
};
QByteArray formatNumbered(quint64 id, QByteArrayView unit);
std::optional<NumberedUnit> parseNumbered(QByteArrayView payload);
QByteArray formatMissed(quint64 id, quint64 time, QByteArrayView unit);
std::optional<NumberedUnit> parseMissed(QByteArrayView payload);

// REPLAY: "store|last id|": once logged in, the client asks for the lines it missed since the
// last id it saw in the store it saw it in (0|0| when it knows none: the newest lines then).
struct Replay {
    quint64 store = 0;
    quint64 lastId = 0;
    friend bool operator==(const Replay &, const Replay &) = default;
};
QByteArray formatReplay(const Replay &replay);
std::optional<Replay> parseReplay(QByteArrayView payload);

// MISSED_END: "store|newest id|shown|skipped|": after the last MISSED of an answer (or alone,
// with nothing missed). store: the store's own number, which the client gives back with its next
// REPLAY (another number means the store was made anew, and ids began again); newest id: the
// newest public message before the live ones; shown: MISSED frames sent; skipped: missed lines
// older than those, not sent (beyond kMaxReplayLines).
struct MissedEnd {
    quint64 store = 0;
    quint64 newestId = 0;
    quint64 shown = 0;
    quint64 skipped = 0;
    friend bool operator==(const MissedEnd &, const MissedEnd &) = default;
};
inline constexpr int kMaxReplayLines = 500;
QByteArray formatMissedEnd(const MissedEnd &end);
std::optional<MissedEnd> parseMissedEnd(QByteArrayView payload);

// A decimal number of the file frames (and of anything else that writes numbers this way).
std::optional<quint64> parseCount(QByteArrayView digits);

} // namespace frames
