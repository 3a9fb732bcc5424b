#include "TlsStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <map>
#include <mutex>

ssl_ctx_st *TlsStream::clientContext(const std::string &groups)
{
    static std::mutex mutex;
    static std::map<std::string, SSL_CTX *> contexts;
    std::lock_guard<std::mutex> lock(mutex);
    SSL_CTX *&context = contexts[groups];
    if (!context) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        if (!groups.empty())
            SSL_CTX_set1_groups_list(ctx, groups.c_str());
        SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER
                                  | SSL_MODE_RELEASE_BUFFERS);
        static const unsigned char alpn[] = {8, 'z', 'a', 'r', 'n', 'i', 'k', '/', '2'};
        SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn);
        context = ctx;
    }
    return context;
}

TlsStream::~TlsStream()
{
    if (ssl_)
        SSL_free(ssl_);
}

bool TlsStream::attach(int fd, const std::string &groups)
{
    ssl_ = SSL_new(clientContext(groups));
    if (!ssl_ || SSL_set_fd(ssl_, fd) != 1)
        return false;
    SSL_set_connect_state(ssl_);
    return true;
}

TlsStream::Step TlsStream::handshake()
{
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_);
    if (r == 1) {
        wantsWrite_ = false;
        const unsigned char *name = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl_, &name, &length);
        const bool agreed = name && std::string_view(reinterpret_cast<const char *>(name), length) == "zarnik/2";
        return agreed ? Step::Done : Step::Failed;
    }
    const int e = SSL_get_error(ssl_, r);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        wantsWrite_ = e == SSL_ERROR_WANT_WRITE;
        return Step::Pending;
    }
    return Step::Failed;
}

void appendFrame(std::string &out, frames::FrameType type, std::string_view payload)
{
    const uint32_t length = uint32_t(payload.size() + 1);
    const char header[frames::kHeaderBytes] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length),
                                               char(frames::typeByte(type))};
    out.append(header, sizeof header);
    out.append(payload);
}

void TlsStream::queueFrame(frames::FrameType type, std::string_view payload) { appendFrame(out_, type, payload); }

bool TlsStream::flush()
{
    wantsWrite_ = false;
    while (outAt_ < out_.size()) {
        size_t n = 0;
        ERR_clear_error();
        const int r = SSL_write_ex(ssl_, out_.data() + outAt_, out_.size() - outAt_, &n);
        if (r == 1) {
            outAt_ += n;
            continue;
        }
        const int e = SSL_get_error(ssl_, r);
        ERR_clear_error();
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            wantsWrite_ = e == SSL_ERROR_WANT_WRITE;
            break;
        }
        return false;
    }
    if (outAt_ == out_.size()) {
        out_.clear();
        outAt_ = 0;
    } else if (outAt_ > (1u << 20)) {
        out_.erase(0, outAt_);
        outAt_ = 0;
    }
    return true;
}

TlsStream::ReadEnd TlsStream::read(std::vector<frames::Frame> &frames, char *buffer, size_t size)
{
    for (;;) {
        size_t n = 0;
        ERR_clear_error();
        const int r = SSL_read_ex(ssl_, buffer, size, &n);
        if (r == 1) {
            if (reader_.feed(QByteArrayView(buffer, qsizetype(n)), frames))
                return ReadEnd::Failed;
            continue;
        }
        const int e = SSL_get_error(ssl_, r);
        ERR_clear_error();
        if (e == SSL_ERROR_WANT_READ)
            return ReadEnd::Drained;
        if (e == SSL_ERROR_WANT_WRITE) {
            wantsWrite_ = true;
            return ReadEnd::Drained;
        }
        return e == SSL_ERROR_ZERO_RETURN ? ReadEnd::Closed : ReadEnd::Failed;
    }
}
