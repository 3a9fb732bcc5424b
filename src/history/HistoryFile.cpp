#include "history/HistoryFile.h"

#include "history/RtfParser.h"
#include "history/RtfWriter.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

platform::Result<> saveHistory(const QTextDocument &document, const QString &path)
{
    return platform::writeFileWhole(path, writeRtf(document));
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
