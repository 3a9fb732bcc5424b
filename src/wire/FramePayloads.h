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
    QString version;        // e.g. "1.7.7"; no blanks
    QStringList features;   // no blanks or commas; unknown ones are kept and ignored by the reader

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
    QString name;     // cleaned by the sender (cleanOfferName); the recipient cleans it again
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
    QByteArray sha256;   // done: the 32 bytes of the whole file's SHA-256
    QString reason;      // cancel: a short text for the other side, maybe empty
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
    QByteArrayView bytes;   // points into the payload it was read from
};
QByteArray formatFileData(quint64 id, quint64 offset, QByteArrayView bytes);
// nullopt when the payload is shorter than the header or longer than the limit, or the
// offset plus the length passes 2^64-1.
std::optional<FileData> parseFileData(QByteArrayView payload);

// A decimal number of the file frames (and of anything else that writes numbers this way).
std::optional<quint64> parseCount(QByteArrayView digits);

} // namespace frames
