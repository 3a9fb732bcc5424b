#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

struct ssl_ctx_st;
struct ssl_st;

// The server's side of TLS on the secure port: one OpenSSL context for every connection.
//
// TLS 1.3 only, and only for a client that names the chat's own protocol ("zarnik/2") in the
// handshake: a client that names another one is refused in the handshake itself, one that names
// none is closed right after it (see protocolAgreed), so that nothing else that speaks TLS is
// ever taken for a chat client. No session tickets and no session cache: a client reconnects
// seldom, and a ticket is a write to every new connection and state kept for nothing. The
// buffers of an idle connection go back to the allocator, so that a thousand quiet clients
// cost little more over TLS than in the clear.
class TlsContext {
public:
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // The certificate (with its chain, if any) and its private key, PEM files. nullptr and the
    // reason when they cannot be read, do not belong together, or OpenSSL refuses them.
    static std::unique_ptr<TlsContext> fromFiles(const QString &certificateFile, const QString &keyFile,
                                                 QString *error);

    // A new connection's TLS state on the accepted socket (server side, not yet started);
    // nullptr when OpenSSL is out of memory.
    ssl_st *newConnection(int fd) const;
    // The handshake agreed on the chat's protocol.
    static bool protocolAgreed(ssl_st *ssl);

    // SHA-256 of the certificate's SubjectPublicKeyInfo (DER): what a client pins.
    const QByteArray &keyFingerprint() const { return keyFingerprint_; }

    // The reasons OpenSSL has queued on this thread, in one line, and the queue emptied.
    static QString takeErrors();

private:
    TlsContext() = default;

    ssl_ctx_st *context_ = nullptr;
    QByteArray keyFingerprint_;
};

namespace tls {

// "AB:CD:…:EF": the 32 bytes of a key fingerprint as capital hex pairs, as the client shows it.
QString fingerprintText(QByteArrayView fingerprint);

} // namespace tls
