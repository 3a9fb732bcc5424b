#pragma once

#include "wire/FrameReader.h"
#include "wire/Frames.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

// The client's side of a second-protocol connection as the load generator plays it: OpenSSL's
// TLS 1.3 client with ALPN "zarnik/2" on a non-blocking socket that an epoll loop drives, the
// frames written out and read back. Nothing here waits: each call does what the socket allows
// and says what it needs next, so that one thread serves hundreds of connections.
//
// The server's key is not checked: the load generator knows the server it started.
class TlsStream {
public:
    // The key-exchange groups a client offers, in its order of preference: OpenSSL's own
    // (what a client offers on a system that does not say otherwise), or, as kSystemGroups,
    // what this system's OpenSSL configuration says (which may put slower groups first).
    static constexpr const char *kOpenSslGroups = "X25519:P-256:X448:P-521:P-384";
    static constexpr const char *kSystemGroups = "";
    // The context the connections that offer `groups` share (made once; SSL_CTX is safe to
    // share between threads once set up).
    static ssl_ctx_st *clientContext(const std::string &groups);

    enum class Step { Pending,
                      Done,
                      Failed };
    enum class ReadEnd { Drained,
                         Closed,
                         Failed };

    TlsStream() = default;
    ~TlsStream();
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;

    // The socket is connected (TCP): TLS begins on it. The socket stays the caller's.
    bool attach(int fd, const std::string &groups = kOpenSslGroups);
    // One step of the handshake; Done once it is over and "zarnik/2" was agreed.
    Step handshake();
    // TLS waits for the socket to take more (watch for EPOLLOUT).
    bool wantsWrite() const { return wantsWrite_; }

    // A frame to send, after what waits.
    void queueFrame(frames::FrameType type, std::string_view payload);
    void queueRaw(std::string_view bytes) { out_.append(bytes); }
    // Writes what waits, as far as TLS and the socket take it; false when the connection failed.
    bool flush();
    size_t unsent() const { return out_.size() - outAt_; }

    // Reads what has come, its whole frames appended to `frames`; a frame that breaks the
    // rules of the stream, or a close, ends the stream.
    ReadEnd read(std::vector<frames::Frame> &frames, char *buffer, size_t size);
    bool violated() const { return reader_.failed(); }

private:
    ssl_st *ssl_ = nullptr;
    std::string out_;
    size_t outAt_ = 0;
    bool wantsWrite_ = false;
    frames::FrameReader reader_{frames::Direction::ServerToClient};
};

// The frame's bytes, for a writer that keeps them in a std::string.
void appendFrame(std::string &out, frames::FrameType type, std::string_view payload);
