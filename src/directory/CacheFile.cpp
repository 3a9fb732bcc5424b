#include "directory/CacheFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cachefile {

namespace {
QString cannotCreate(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}
} // namespace

QString writeWhole(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return cannotCreate(path, QStringLiteral("The folder \"%1\" cannot be made.").arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(path);
    // A temporary file and a rename need a folder we may write to; writing in place would
    // give up the whole-or-nothing promise, so it is refused rather than used.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return cannotCreate(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return cannotCreate(path, file.errorString());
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
