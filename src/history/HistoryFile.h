#pragma once

#include "conversation/HistoryName.h"
#include "history/RtfReader.h"
#include "platform/Result.h"

#include <QString>

class QTextDocument;


// Writes the document as RTF to `path`, whole or not at all (see platform::writeFileWhole):
// a write killed half-way or failed on a full disk leaves the old file as it was. The folder
// is created when missing. A failure carries the system's reason, for the message "Cannot
// create file \"%s\". %s".
platform::Result<> saveHistory(const QTextDocument &document, const QString &path);

// Replaces the document's content with the file's (see readRtf). A missing, unreadable or
// not regular file, or one over 64 MB, fails and leaves the document as it was.
LoadResult loadHistory(QTextDocument &document, const QString &path);
