#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

class KnownServers;

// Whom the client believes it reached over the secure port, and when it may speak in the
// clear instead. Both rules are plain functions of what the store holds and what the
// connection attempt saw, so that the link asks them and shows what they say.
//
// A server is known by its key (the SHA-256 of its certificate's SubjectPublicKeyInfo), not by
// its certificate: a server that renews its certificate with the same key stays the same
// server. A certificate the system trusts for the host name needs no question; any other is
// trusted on first use, like SSH's known hosts, and a later different key is refused.
namespace trust {

inline constexpr qsizetype kFingerprintBytes = 32;

// SHA-256 of the DER-encoded SubjectPublicKeyInfo.
QByteArray keyFingerprint(QByteArrayView subjectPublicKeyInfoDer);
// "AB:CD:…:EF", 32 pairs of capital hex digits; with pairsPerLine > 0, a line break after
// every so many pairs (a message box is not 95 characters wide).
QString formatFingerprint(QByteArrayView fingerprint, int pairsPerLine = 0);

// How the store names a server: "host:port" with the host in lower case (an international
// name in its ASCII form, a trailing dot dropped), an IPv6 address in brackets. nullopt for a
// host no connection could use (empty, or with blanks or control characters) or port 0.
std::optional<QString> serverKey(const QString &host, quint16 port);

enum class KeyVerdict {
    Accept,           // go on; with `remember`, the store keeps the presented key from now on
    AskFirstUse,      // unknown key of an unknown server: firstUseQuestion()
    RefuseChangedKey, // the store holds another key: changedKeyWarning(); no connection
    RefuseNoKey,      // nothing usable was presented; no connection
};

struct KeyDecision {
    KeyVerdict verdict = KeyVerdict::RefuseNoKey;
    bool remember = false;
    friend bool operator==(const KeyDecision &, const KeyDecision &) = default;
};

// `pinned`: what the store holds for the server's key (serverKey of the host and the secure
// port); `systemTrusted`: the certificate chains to a root the system trusts and names the
// host. A trusted certificate wins over a pin (a server that moves to a public CA, or renews
// with a new key, is not an impostor), and is remembered, so that the server is never again
// used in the clear without a question.
KeyDecision decideKey(const std::optional<QByteArray> &pinned, bool systemTrusted, QByteArrayView presented);

// How long the secure attempt may take before the legacy port is considered: an answer from
// a live server comes in far less, and a port nobody answers on must not hold up every
// connection to a legacy server.
inline constexpr int kSecureAttemptTimeoutMs = 3000;

// Why the secure attempt failed.
enum class SecureFailure {
    Refused,         // nothing listens on the secure port
    Timeout,         // no answer in time
    HandshakeFailed, // TLS did not come about (no TLS 1.3, broken certificate, ...)
    WrongProtocol,   // TLS, but not this protocol (no "zarnik/2" in ALPN, no HELLO)
};

enum class FallbackVerdict {
    LegacySilently,     // never reached securely: the legacy port, as every legacy client does
    AskBeforePlaintext, // reached securely before: plaintextQuestion(); only on "yes", in the clear
};
// `host` and `chatPort` as the user chose them; the store is asked for host:(chatPort + 10).
FallbackVerdict decideFallback(const KnownServers &store, const QString &host, quint16 chatPort);

// Texts of the boxes. Hosts are shown as the user typed them.
inline constexpr QStringView kAcceptAndRememberButton = u"Принять и запомнить";
inline constexpr QStringView kAcceptNewKeyButton = u"Принять новый ключ";
inline constexpr QStringView kConnectUnprotectedButton = u"Подключиться без защиты";
inline constexpr QStringView kCancelButton = u"Отмена";
inline constexpr QStringView kProtectedConnection = u"Защищённое соединение (TLS 1.3)";
inline constexpr QStringView kUnprotectedConnection = u"Незащищённое соединение";

QString firstUseQuestion(const QString &server, QByteArrayView presented);
QString changedKeyWarning(const QString &server, QByteArrayView pinned, QByteArrayView presented);
QString noKeyRefusal(const QString &server);
QString plaintextQuestion(const QString &server, SecureFailure failure);

} // namespace trust
