#include "conversation/HistoryFile.h"

#include "conversation/RtfParser.h"
#include "conversation/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

bool saveHistory(const QTextDocument &document, const QString &path, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray bytes = writeRtf(document);
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder) && errno != 0)
        return fail(qt_error_string(errno));
    // When mkpath gives no reason, opening the file below reports one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

LoadResult loadHistory(QTextDocument &document, const QString &path)
{
    // Only a regular file: a pipe or a device could block or never end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > rtflimits::kMaxFileBytes)
        return LoadResult::Failed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::Failed;
    const QByteArray bytes = file.read(rtflimits::kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > rtflimits::kMaxFileBytes)
        return LoadResult::Failed;
    return readRtf(bytes, document);
}
