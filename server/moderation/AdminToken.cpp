#include "moderation/AdminToken.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString defaultAdminTokenPath(quint16 adminPort)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        return {};
    return QDir(runtime).filePath(QStringLiteral("zarnik-server-admin-%1.token").arg(adminPort));
}

std::optional<AdminToken> createAdminToken(const QString &path, QString *error)
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
#ifdef Q_OS_UNIX
    // Created anew with owner-only permissions, never through a link planted in its place.
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    const QByteArray line = token + '\n';
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    if (!written) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(native.constData());
        return std::nullopt;
    }
    return AdminToken{QString::fromLatin1(token), path};
#else
    *error = QStringLiteral("token files are not supported on this system");
    return std::nullopt;
#endif
}

bool tokensEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
