#pragma once

#include <QString>

// The file name of a nick's history inside the History folder.
//
// A nick that is already a good file name keeps the traditional name, nick + ".txt". Any
// other nick (empty, ".", "..", a leading dot, a path separator "/" or "\", a control
// character, "~", text that is not valid UTF-16, or a name over 255 bytes) gets a readable
// form, those characters replaced by "_" and cut to fit, followed by "~" and 16 hex digits
// of a SHA-1 of the nick. Names of the first kind never contain "~" and names of the second
// always do, so no two nicks share a file, and no name can leave the folder.
QString historyFileName(const QString &nick);
