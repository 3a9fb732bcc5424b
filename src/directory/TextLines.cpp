#include "directory/TextLines.h"

TextLines splitTextLines(QStringView text, qsizetype maxLines)
{
    TextLines out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        if (maxLines >= 0 && out.lines.size() == maxLines) {
            out.truncated = true;
            break;
        }
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        out.lines.append(text.mid(start, end - start));
        if (end < n && text[end] == u'\r')
            ++end;
        if (end < n && text[end] == u'\n')
            ++end;
        start = end;
    }
    return out;
}

QString controlsAsSpaces(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return out;
}
