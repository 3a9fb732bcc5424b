#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Splits text as a text file is read line by line: CR LF, a lone CR and a lone LF each end a
// line, and a break at the very end does not start another (empty) line. At most `maxLines`
// lines are returned; `truncated` then says whether more text followed.
struct TextLines {
    QList<QStringView> lines;
    bool truncated = false;
};
TextLines splitTextLines(QStringView text, qsizetype maxLines = -1);

// A downloaded text as a label or a list shows it: every control character (C0, DEL and C1,
// a NUL included) becomes a space, so that nothing the site wrote can break a row, move the
// text or hide part of it. Nothing else changes: the length stays, nothing is trimmed.
QString controlsAsSpaces(QStringView text);
