#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {

// The system gives a new file its name in two steps (a temporary name, then the rename over
// the old file); a process killed between them leaves the temporary one: "<name>.XXXXXX".
void removeLeftovers(const QString &path)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QRegularExpression leftover(u'^' + QRegularExpression::escape(target.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QStringList candidates = folder.entryList({target.fileName() + QStringLiteral(".??????")},
                                                    QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : candidates)
        if (leftover.match(name).hasMatch())
            folder.remove(name);
}

} // namespace

Result<> writeAll(QFileDevice &file, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return failure(file.errorString());
        done += n;
    }
    return {};
}

Result<> writeFileWhole(const QString &path, const QByteArray &bytes,
                        std::optional<QFileDevice::Permissions> permissions)
{
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder))
        return failure(errno != 0 ? qt_error_string(errno)
                                  : QStringLiteral("The folder \"%1\" cannot be made.").arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(path);
    // Writing in place when the folder refuses a new file would give up the promise.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    if (permissions && !file.setPermissions(*permissions)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failure(why);
    }
    const Result<> written = writeAll(file, bytes);
    if (!written || !file.flush()) {
        const QString why = written ? file.errorString() : written.error();
        file.cancelWriting();
        return failure(why);
    }
    // The new content is on the disk before it takes the name: after a power cut the file is
    // the old one or the new one, never an empty or a short one.
    if (::fsync(file.handle()) != 0) {
        const QString why = qt_error_string(errno);
        file.cancelWriting();
        return failure(why);
    }
    if (!file.commit())
        return failure(file.errorString());
    removeLeftovers(path);
    return {};
}

} // namespace platform
