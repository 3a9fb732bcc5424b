#pragma once

// A second-protocol client played by the test: a plain socket with OpenSSL's client on it,
// non-blocking, driven from the test's waits. It reads only when the test lets it (a slow
// reader stops reading), and it can send anything at all inside TLS, sound frames or not.

#include "ServerFixture.h"

#include "wire/FramePayloads.h"
#include "wire/FrameReader.h"
#include "wire/Frames.h"

#include <QHostAddress>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// A non-blocking TCP connection from `source` (an IPv4 loopback address) to host:port; -1 when
// it cannot be started.
// `receiveBuffer` > 0: the socket takes no more than about that much ahead of its reader.
inline int connectFrom(const QString &source, const QString &host, quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.toLatin1().constData(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
        || (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A frame as the test writes it: the length field as given, so that it may lie.
inline QByteArray rawFrame(quint32 length, quint8 type, const QByteArray &payload)
{
    QByteArray out;
    frames::appendBigEndian32(out, length);
    out.append(char(type));
    out.append(payload);
    return out;
}

// How a played client makes its handshake.
struct HandshakeOptions {
    QByteArray alpn = "zarnik/2"; // empty: none offered
    int maxVersion = TLS1_3_VERSION;
};

class FramedClient {
public:
    using Options = HandshakeOptions;

    QString nick;
    QString sourceAddress;
    std::vector<frames::Frame> frames;               // every frame received, in order
    bool reading = true;                             // false: the client takes nothing from its socket
    int receiveBuffer = 0;                           // > 0: the socket's receive buffer, set before it connects
    bool closed = false;                             // the server closed (or reset) the connection
    std::optional<frames::FrameViolation> violation; // what the server sent was not sound

    FramedClient(QString nickName, QString source) : nick(std::move(nickName)), sourceAddress(std::move(source)) {}
    ~FramedClient() { close(); }
    FramedClient(const FramedClient &) = delete;
    FramedClient &operator=(const FramedClient &) = delete;

    // TCP and TLS; true once the handshake is done.
    bool open(const ServerUnderTest &server, const Options &options = {}) { return open(server.address, server.securePort, options); }
    bool open(const QString &host, quint16 port, const Options &options = {})
    {
        close();
        closed = false;
        fd_ = connectFrom(sourceAddress, host, port, receiveBuffer);
        if (fd_ < 0)
            return false;
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ctx_, options.maxVersion);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr); // the tests look at the key themselves
        SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        if (!options.alpn.isEmpty()) {
            QByteArray list = char(options.alpn.size()) + options.alpn;
            SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char *>(list.constData()), unsigned(list.size()));
        }
        bool failed = false;
        const bool done = QTest::qWaitFor([&] {
            ERR_clear_error();
            const int r = SSL_connect(ssl_);
            if (r == 1)
                return true;
            const int e = SSL_get_error(ssl_, r);
            failed = e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE;
            return failed;
        },
                                          kWaitMs);
        ERR_clear_error();
        if (!done || failed) {
            closed = true;
            return false;
        }
        return true;
    }

    QByteArray negotiatedProtocol() const
    {
        const unsigned char *name = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl_, &name, &length);
        return QByteArray(reinterpret_cast<const char *>(name), int(length));
    }
    QByteArray tlsVersion() const { return SSL_get_version(ssl_); }
    // The DER of the server certificate's SubjectPublicKeyInfo.
    QByteArray peerPublicKeyInfo() const
    {
        X509 *certificate = SSL_get1_peer_certificate(ssl_);
        if (!certificate)
            return {};
        unsigned char *der = nullptr;
        const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
        QByteArray out(reinterpret_cast<const char *>(der), length);
        OPENSSL_free(der);
        X509_free(certificate);
        return out;
    }

    // Bytes inside TLS, as they are.
    void sendRaw(const QByteArray &bytes)
    {
        out_.append(bytes);
        flush();
    }
    void sendFrame(frames::FrameType type, const QByteArray &payload) { sendRaw(frames::encodeFrame(type, payload)); }
    void sendMain(const QByteArray &unit) { sendFrame(frames::FrameType::Main, unit); }
    void sendSide(const QByteArray &unit) { sendFrame(frames::FrameType::Side, unit); }
    void sendHello(const QByteArray &text = "ZRK2 1.7.7 files") { sendFrame(frames::FrameType::Hello, text); }

    QByteArray loginReply() const
    {
        return cp1251(QStringLiteral("#N%1|Онлайн|Нет|10.9.8.7|1.7.7|0|0|ZRK1|0|0|").arg(nick));
    }

    // HELLO both ways, the login; true once the server has asked for the version.
    bool logIn(const ServerUnderTest &server, const QByteArray &hello = "ZRK2 1.7.7 files")
    {
        if (!open(server))
            return false;
        sendHello(hello);
        if (!waitForMain("#N"))
            return false;
        sendMain(loginReply());
        if (!waitForMain("#V"))
            return false;
        sendMain("#R1.7.7");
        return true;
    }

    // Takes what has come (when reading) and writes what waits.
    void pump()
    {
        flush();
        if (!reading || closed || !ssl_)
            return;
        char buffer[65536];
        for (;;) {
            size_t n = 0;
            ERR_clear_error();
            const int r = SSL_read_ex(ssl_, buffer, sizeof buffer, &n);
            if (r == 1) {
                if (!violation)
                    violation = reader_.feed(QByteArrayView(buffer, qsizetype(n)), frames);
                continue;
            }
            const int e = SSL_get_error(ssl_, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                closed = true;
                if (!violation)
                    violation = reader_.finish();
            }
            ERR_clear_error();
            return;
        }
    }

    template <typename Predicate>
    bool waitUntil(Predicate predicate, int ms = kWaitMs)
    {
        return QTest::qWaitFor([&] {
            pump();
            return predicate();
        },
                               ms);
    }
    bool waitForFrame(frames::FrameType type, const QByteArray &payload)
    {
        return waitUntil([&] { return hasFrame(type, payload); });
    }
    bool waitForMain(const QByteArray &unit) { return waitForFrame(frames::FrameType::Main, unit); }
    bool waitForSide(const QByteArray &unit) { return waitForFrame(frames::FrameType::Side, unit); }
    bool waitForType(frames::FrameType type, frames::Frame *found = nullptr, qsizetype from = 0)
    {
        return waitUntil([&] {
            for (size_t i = size_t(from); i < frames.size(); ++i)
                if (frames[i].knownType() == type) {
                    if (found)
                        *found = frames[i];
                    return true;
                }
            return false;
        });
    }
    bool waitClosed(int ms = kWaitMs)
    {
        return waitUntil([&] { return closed; }, ms);
    }
    bool hasFrame(frames::FrameType type, const QByteArray &payload) const
    {
        return std::any_of(frames.begin(), frames.end(),
                           [&](const frames::Frame &f) { return f.knownType() == type && f.payload == payload; });
    }
    // The payloads of the frames of one type, in order.
    QList<QByteArray> payloads(frames::FrameType type) const
    {
        QList<QByteArray> out;
        for (const frames::Frame &f : frames)
            if (f.knownType() == type)
                out << f.payload;
        return out;
    }
    QList<QByteArray> mains() const { return payloads(frames::FrameType::Main); }
    QList<QByteArray> sides() const { return payloads(frames::FrameType::Side); }
    void forget() { frames.clear(); }

    void close()
    {
        if (ssl_)
            SSL_free(ssl_);
        if (ctx_)
            SSL_CTX_free(ctx_);
        if (fd_ >= 0)
            ::close(fd_);
        ssl_ = nullptr;
        ctx_ = nullptr;
        fd_ = -1;
    }
    int socket() const { return fd_; }

private:
    void flush()
    {
        while (!out_.isEmpty() && ssl_ && !closed) {
            size_t n = 0;
            ERR_clear_error();
            const int r = SSL_write_ex(ssl_, out_.constData(), size_t(out_.size()), &n);
            if (r != 1) {
                const int e = SSL_get_error(ssl_, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    closed = true;
                ERR_clear_error();
                return;
            }
            out_.remove(0, qsizetype(n));
        }
    }

    int fd_ = -1;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    QByteArray out_;
    frames::FrameReader reader_{frames::Direction::ServerToClient};
};
