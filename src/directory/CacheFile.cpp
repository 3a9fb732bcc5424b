#include "directory/CacheFile.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cachefile {

namespace {
QString cannotCreate(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}
} // namespace

platform::Result<> writeWhole(const QString &path, const QByteArray &bytes)
{
    if (const platform::Result<> written = platform::writeFileWhole(path, bytes); !written)
        return platform::failure(cannotCreate(path, written.error()));
    return {};
}

QString tooLargeMessage(const QString &path, qint64 maxBytes)
{
    return QStringLiteral("Файл \"%1\" больше %2 КБ; он не прочитан.").arg(QDir::toNativeSeparators(path)).arg(maxBytes / 1024);
}

ReadResult readBounded(const QString &path, qint64 maxBytes)
{
    ReadResult result;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return result;
    result.exists = true;
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        result.tooLarge = true;
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

} // namespace cachefile
