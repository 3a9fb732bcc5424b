#include "tls/TlsContext.h"

#include "wire/Frames.h"

#include <QFile>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// The ALPN list of the one protocol the port speaks: a length byte, then the name.
QByteArray alpnList()
{
    QByteArray list;
    list.append(char(frames::kAlpnProtocol.size()));
    list.append(frames::kAlpnProtocol);
    return list;
}

int selectProtocol(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *offered,
                   unsigned int offeredLength, void *)
{
    static const QByteArray ours = alpnList();
    unsigned char *selected = nullptr;
    unsigned char selectedLength = 0;
    if (SSL_select_next_proto(&selected, &selectedLength, reinterpret_cast<const unsigned char *>(ours.constData()),
                              unsigned(ours.size()), offered, offeredLength)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_ALERT_FATAL; // no_application_protocol: not a chat client
    *out = selected;
    *outLength = selectedLength;
    return SSL_TLSEXT_ERR_OK;
}

QByteArray spkiFingerprint(X509 *certificate)
{
    X509_PUBKEY *key = X509_get_X509_PUBKEY(certificate);
    unsigned char *der = nullptr;
    const int length = key ? i2d_X509_PUBKEY(key, &der) : -1;
    if (length <= 0)
        return {};
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int digestLength = 0;
    const bool hashed = EVP_Digest(der, size_t(length), reinterpret_cast<unsigned char *>(digest.data()), &digestLength,
                                   EVP_sha256(), nullptr)
                        == 1;
    OPENSSL_free(der);
    if (!hashed)
        return {};
    digest.resize(int(digestLength));
    return digest;
}

} // namespace

TlsContext::~TlsContext() { SSL_CTX_free(context_); }

QString TlsContext::takeErrors()
{
    QStringList reasons;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reasons << QString::fromLatin1(text);
    }
    return reasons.isEmpty() ? QStringLiteral("unknown TLS error") : reasons.join(QStringLiteral("; "));
}

std::unique_ptr<TlsContext> TlsContext::fromFiles(const QString &certificateFile, const QString &keyFile, QString *error)
{
    ERR_clear_error();
    std::unique_ptr<TlsContext> tls(new TlsContext);
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    tls->context_ = ctx;
    if (!ctx) {
        *error = takeErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_alpn_select_cb(ctx, selectProtocol, nullptr);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // A peer that closes without a close_notify has simply closed: a frame it left unfinished
    // is found by the frame reader, not by TLS.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_TICKET);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);

    const QByteArray certificatePath = QFile::encodeName(certificateFile);
    const QByteArray keyPath = QFile::encodeName(keyFile);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificatePath.constData()) != 1) {
        *error = QStringLiteral("cannot use the certificate %1: %2").arg(certificateFile, takeErrors());
        return nullptr;
    }
    BIO *keyBio = BIO_new_file(keyPath.constData(), "r");
    EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(keyBio);
    if (!key) {
        *error = QStringLiteral("cannot use the key %1: %2").arg(keyFile, takeErrors());
        return nullptr;
    }
    const bool belongs = X509_check_private_key(SSL_CTX_get0_certificate(ctx), key) == 1;
    ERR_clear_error();
    const bool used = belongs && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    if (!belongs) {
        *error = QStringLiteral("the key %1 does not belong to the certificate %2").arg(keyFile, certificateFile);
        return nullptr;
    }
    if (!used) {
        *error = QStringLiteral("cannot use the key %1: %2").arg(keyFile, takeErrors());
        return nullptr;
    }
    tls->keyFingerprint_ = spkiFingerprint(SSL_CTX_get0_certificate(ctx));
    if (tls->keyFingerprint_.isEmpty()) {
        *error = QStringLiteral("cannot read the public key of %1: %2").arg(certificateFile, takeErrors());
        return nullptr;
    }
    return tls;
}

SSL *TlsContext::newConnection(int fd) const
{
    SSL *ssl = SSL_new(context_);
    if (!ssl)
        return nullptr;
    if (SSL_set_fd(ssl, fd) != 1) {
        SSL_free(ssl);
        return nullptr;
    }
    SSL_set_accept_state(ssl);
    return ssl;
}

bool TlsContext::protocolAgreed(SSL *ssl)
{
    const unsigned char *name = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl, &name, &length);
    return name && QByteArrayView(reinterpret_cast<const char *>(name), qsizetype(length)) == frames::kAlpnProtocol;
}

namespace tls {

QString fingerprintText(QByteArrayView fingerprint)
{
    QString out;
    out.reserve(fingerprint.size() * 3);
    for (qsizetype i = 0; i < fingerprint.size(); ++i) {
        if (i > 0)
            out += u':';
        out += QStringLiteral("%1").arg(quint8(fingerprint[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace tls
