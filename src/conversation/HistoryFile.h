#pragma once

#include "conversation/RtfReader.h"

#include <QString>

class QTextDocument;

// The file name of a nick's history inside the History folder.
//
// A nick that is already a good file name keeps the traditional name, nick + ".txt". Any
// other nick (empty, ".", "..", a leading dot, a path separator "/" or "\", a control
// character, "~", text that is not valid UTF-16, or a name over 255 bytes) gets a readable
// form, those characters replaced by "_" and cut to fit, followed by "~" and 16 hex digits
// of a SHA-1 of the nick. Names of the first kind never contain "~" and names of the second
// always do, so no two nicks share a file, and no name can leave the folder.
QString historyFileName(const QString &nick);

// Writes the document as RTF to `path`, whole or not at all: the bytes go to a temporary
// file in the same folder, which then replaces the old file. The folder is created when
// missing. On failure `error` (when given) receives the system's reason, for the message
// "Cannot create file \"%s\". %s".
bool saveHistory(const QTextDocument &document, const QString &path, QString *error);

// Replaces the document's content with the file's (see readRtf). A missing, unreadable or
// not regular file, or one over 64 MB, fails and leaves the document as it was.
LoadResult loadHistory(QTextDocument &document, const QString &path);
