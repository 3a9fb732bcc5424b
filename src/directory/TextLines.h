#pragma once

#include <QList>
#include <QStringView>

// Splits text as a text file is read line by line: CR LF, a lone CR and a lone LF each end a
// line, and a break at the very end does not start another (empty) line. At most `maxLines`
// lines are returned; `truncated` then says whether more text followed.
struct TextLines {
    QList<QStringView> lines;
    bool truncated = false;
};
TextLines splitTextLines(QStringView text, qsizetype maxLines = -1);
