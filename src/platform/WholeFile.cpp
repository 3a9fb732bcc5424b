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

bool writeAll(QFileDevice &file, QByteArrayView bytes, QString *reason)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (reason)
                *reason = file.errorString();
            return false;
        }
        done += n;
    }
    return true;
}

bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *reason,
                    std::optional<QFileDevice::Permissions> permissions)
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder))
        return fail(errno != 0 ? qt_error_string(errno)
                               : QStringLiteral("The folder \"%1\" cannot be made.").arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(path);
    // Writing in place when the folder refuses a new file would give up the promise.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QString why;
    if (permissions && !file.setPermissions(*permissions)) {
        why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!writeAll(file, bytes, &why) || !file.flush()) {
        if (why.isEmpty())
            why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    // The new content is on the disk before it takes the name: after a power cut the file is
    // the old one or the new one, never an empty or a short one.
    if (::fsync(file.handle()) != 0) {
        why = qt_error_string(errno);
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    removeLeftovers(path);
    return true;
}

} // namespace platform
