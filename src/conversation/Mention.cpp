#include "conversation/Mention.h"

namespace {

// Case folded one code unit for one, so that positions in the folded text are those of the
// original; "ё" read as "е".
QString comparable(const QString &text)
{
    QString out = text.toCaseFolded();
    if (out.size() != text.size())
        out = text.toLower();
    out.replace(u'ё', u'е');
    return out;
}

bool wordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); }

} // namespace

bool namesNick(const QString &text, const QString &nick)
{
    const QString needle = comparable(nick.trimmed());
    if (needle.isEmpty())
        return false;
    const QString hay = comparable(text);
    // A nick that begins or ends with a sign ("[Бот]") has its own edge there.
    const bool openStart = wordCharacter(needle.front());
    const bool openEnd = wordCharacter(needle.back());
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        const bool startFree = !openStart || at == 0 || !wordCharacter(hay.at(at - 1));
        const bool endFree = !openEnd || end == hay.size() || !wordCharacter(hay.at(end));
        if (startFree && endFree)
            return true;
    }
    return false;
}
