#include "tls/ServerCertificate.h"

#include "tls/TlsContext.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tls {
namespace {

template <typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using NumberPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QByteArray path(const QString &name) { return QFile::encodeName(name); }

// The folder and the folders above it, each made 0700 when missing (an XDG state home is the
// user's alone); the folder itself ends up 0700 when it is ours.
bool makeFolderPrivately(const QString &folder, QString *error)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        at += u'/' + part;
        if (::mkdir(path(at).constData(), 0700) != 0 && errno != EEXIST) {
            *error = QStringLiteral("cannot make the state folder %1: %2").arg(at, systemError(errno));
            return false;
        }
    }
    struct stat st {};
    if (::stat(path(absolute).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("the state folder %1 is not a folder").arg(absolute);
        return false;
    }
    if (st.st_uid == ::geteuid()) {
        if ((st.st_mode & 07777) != 0700 && ::chmod(path(absolute).constData(), 0700) != 0) {
            *error = QStringLiteral("cannot make the state folder %1 private: %2").arg(absolute, systemError(errno));
            return false;
        }
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        // Somebody else could put a key of their own in its place.
        *error = QStringLiteral("the state folder %1 belongs to another user and others may write to it").arg(absolute);
        return false;
    }
    return true;
}

// Whole or not at all: a temporary file of mode 0600, on the disk, then renamed into place.
bool writePrivateFile(const QString &name, const QByteArray &bytes, QString *error)
{
    const QByteArray target = path(name);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData()); // left by a start that stopped half-way
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(name, systemError(errno));
        return false;
    }
    bool written = ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (written && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    const int code = errno;
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(name, systemError(written ? errno : code));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// A file of ours that others may read is made private; somebody else's is only read.
void keepPrivate(const QString &name)
{
    struct stat st {};
    if (::stat(path(name).constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::chmod(path(name).constData(), 0600);
}

bool exists(const QString &name) { return ::access(path(name).constData(), F_OK) == 0; }

QByteArray pem(const std::function<int(BIO *)> &write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(length));
}

KeyPtr readKey(const QString &name)
{
    BioPtr bio(BIO_new_file(path(name).constData(), "r"));
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertificatePtr readCertificate(const QString &name)
{
    BioPtr bio(BIO_new_file(path(name).constData(), "r"));
    return CertificatePtr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The certificate still does for this key: the key's own, and not expired.
bool stillGood(X509 *certificate, EVP_PKEY *key)
{
    return certificate && X509_check_private_key(certificate, key) == 1
           && X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

QString hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return QStringLiteral("zarnik-server");
    return QString::fromLocal8Bit(name).left(64); // the longest common name X.509 allows
}

// A host name fit for a subjectAltName entry: letters, digits, hyphens and dots only.
bool isDnsName(const QString &name)
{
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'.')
            return false;
    return !name.isEmpty() && !name.startsWith(u'.') && !name.endsWith(u'.');
}

bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

CertificatePtr makeCertificate(EVP_PKEY *key)
{
    CertificatePtr certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), 2) != 1)
        return nullptr;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    serial[0] &= 0x7F; // positive
    NumberPtr number(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())))
        return nullptr;
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
        || !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kCertificateDays, 0, nullptr))
        return nullptr;
    const QString host = hostName();
    const QByteArray commonName = host.toUtf8();
    X509_NAME *name = X509_get_subject_name(certificate.get());
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName.constData()),
                                   int(commonName.size()), -1, 0)
            != 1
        || X509_set_issuer_name(certificate.get(), name) != 1 || X509_set_pubkey(certificate.get(), key) != 1)
        return nullptr;
    // No key usage of its own: one that left out signing certificates would keep it from
    // counting as its own issuer, and it is one, self-signed.
    if (!addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(certificate.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(certificate.get(), NID_subject_key_identifier, "hash")
        || !addExtension(certificate.get(), NID_authority_key_identifier, "keyid:always"))
        return nullptr;
    if (isDnsName(host) && !addExtension(certificate.get(), NID_subject_alt_name, ("DNS:" + host.toLatin1()).constData()))
        return nullptr;
    if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

} // namespace

bool makeStateFolder(const QString &folder, QString *error) { return makeFolderPrivately(folder, error); }

QString defaultStateFolder()
{
    // systemd's StateDirectory= gives the folder (several, separated by ":", when the unit
    // names several; the server's is the first).
    const QString systemd = qEnvironmentVariable("STATE_DIRECTORY");
    if (!systemd.isEmpty())
        return systemd.section(u':', 0, 0);
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.startsWith(u'/')) // a relative one is invalid and ignored
        return stateHome + QStringLiteral("/zarnik-server");
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/.local/state/zarnik-server");
}

std::optional<CertificateFiles> ownCertificate(const QString &folder, QString *error)
{
    if (folder.isEmpty()) {
        *error = QStringLiteral("no state folder for the certificate (no HOME; give --state-dir or --tls-cert and --tls-key)");
        return std::nullopt;
    }
    if (!makeFolderPrivately(folder, error))
        return std::nullopt;
    ERR_clear_error();
    CertificateFiles files;
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    files.certificate = base + u'/' + kCertificateFileName.toString();
    files.key = base + u'/' + kKeyFileName.toString();

    KeyPtr key;
    if (exists(files.key)) {
        key = readKey(files.key);
        if (!key) {
            *error = QStringLiteral("cannot read the key %1 (%2); it is not replaced, as clients that know it would "
                                    "take a new one for an impostor: repair it, or remove it and %3 to make a new pair")
                         .arg(files.key, TlsContext::takeErrors(), files.certificate);
            return std::nullopt;
        }
        keepPrivate(files.key);
    } else {
        key.reset(EVP_EC_gen("P-256"));
        const QByteArray text = key ? pem([&](BIO *bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        })
                                    : QByteArray();
        if (text.isEmpty()) {
            *error = QStringLiteral("cannot make a key: %1").arg(TlsContext::takeErrors());
            return std::nullopt;
        }
        // The key first: a start cut short after it finds the key and makes its certificate.
        if (!writePrivateFile(files.key, text, error))
            return std::nullopt;
        files.madeKey = true;
    }

    const CertificatePtr existing = exists(files.certificate) ? readCertificate(files.certificate) : nullptr;
    ERR_clear_error();
    if (stillGood(existing.get(), key.get())) {
        keepPrivate(files.certificate);
        return files;
    }
    const CertificatePtr made = makeCertificate(key.get());
    const QByteArray text = made ? pem([&](BIO *bio) { return PEM_write_bio_X509(bio, made.get()); }) : QByteArray();
    if (text.isEmpty()) {
        *error = QStringLiteral("cannot make a certificate: %1").arg(TlsContext::takeErrors());
        return std::nullopt;
    }
    if (!writePrivateFile(files.certificate, text, error))
        return std::nullopt;
    files.madeCertificate = true;
    return files;
}

} // namespace tls
