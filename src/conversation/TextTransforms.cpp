#include "conversation/TextTransforms.h"

#include <QStringList>

#include <algorithm>

namespace {

struct Entry {
    char16_t from;
    const char16_t *to;
};

// The three tables as the commands define them; anything not listed is copied unchanged.

constexpr Entry kTransliteration[] = {
    {u'А', u"A"},
    {u'а', u"a"},
    {u'Б', u"B"},
    {u'б', u"b"},
    {u'В', u"V"},
    {u'в', u"v"},
    {u'Г', u"G"},
    {u'г', u"g"},
    {u'Д', u"D"},
    {u'д', u"d"},
    {u'Е', u"E"},
    {u'е', u"e"},
    {u'Ё', u"Ye"},
    {u'ё', u"ye"},
    {u'Ж', u"Zh"},
    {u'ж', u"zh"},
    {u'З', u"Z"},
    {u'з', u"z"},
    {u'И', u"I"},
    {u'и', u"i"},
    {u'Й', u"Y"},
    {u'й', u"y"},
    {u'К', u"K"},
    {u'к', u"k"},
    {u'Л', u"L"},
    {u'л', u"l"},
    {u'М', u"M"},
    {u'м', u"m"},
    {u'Н', u"N"},
    {u'н', u"n"},
    {u'О', u"O"},
    {u'о', u"o"},
    {u'П', u"P"},
    {u'п', u"p"},
    {u'Р', u"R"},
    {u'р', u"r"},
    {u'С', u"S"},
    {u'с', u"s"},
    {u'Т', u"T"},
    {u'т', u"t"},
    {u'У', u"U"},
    {u'у', u"u"},
    {u'Ф', u"F"},
    {u'ф', u"f"},
    {u'Х', u"Ch"},
    {u'х', u"ch"},
    {u'Ц', u"Z"},
    {u'ц', u"z"},
    {u'Ч', u"Ch"},
    {u'ч', u"ch"},
    {u'Ш', u"Sh"},
    {u'ш', u"sh"},
    {u'Щ', u"Ch"},
    {u'щ', u"ch"},
    {u'Ъ', u"'"},
    {u'ъ', u"'"},
    {u'Ы', u"Y"},
    {u'ы', u"y"},
    {u'Ь', u"'"},
    {u'ь', u"'"},
    {u'Э', u"E"},
    {u'э', u"e"},
    {u'Ю', u"Yu"},
    {u'ю', u"yu"},
    {u'Я', u"Ya"},
    {u'я', u"ya"},
};

// Each Russian letter becomes what the same key types in the US English layout.
constexpr Entry kCyrillicToLatinKeys[] = {
    {u'А', u"F"},
    {u'а', u"f"},
    {u'Б', u","},
    {u'б', u","},
    {u'В', u"D"},
    {u'в', u"d"},
    {u'Г', u"U"},
    {u'г', u"u"},
    {u'Д', u"L"},
    {u'д', u"l"},
    {u'Е', u"T"},
    {u'е', u"t"},
    {u'Ё', u"`"},
    {u'ё', u"`"},
    {u'Ж', u";"},
    {u'ж', u";"},
    {u'З', u"P"},
    {u'з', u"p"},
    {u'И', u"B"},
    {u'и', u"b"},
    {u'Й', u"Q"},
    {u'й', u"q"},
    {u'К', u"R"},
    {u'к', u"r"},
    {u'Л', u"K"},
    {u'л', u"k"},
    {u'М', u"V"},
    {u'м', u"v"},
    {u'Н', u"Y"},
    {u'н', u"y"},
    {u'О', u"J"},
    {u'о', u"j"},
    {u'П', u"G"},
    {u'п', u"g"},
    {u'Р', u"H"},
    {u'р', u"h"},
    {u'С', u"C"},
    {u'с', u"c"},
    {u'Т', u"N"},
    {u'т', u"n"},
    {u'У', u"E"},
    {u'у', u"e"},
    {u'Ф', u"A"},
    {u'ф', u"a"},
    {u'Х', u"["},
    {u'х', u"["},
    {u'Ц', u"W"},
    {u'ц', u"w"},
    {u'Ч', u"X"},
    {u'ч', u"x"},
    {u'Ш', u"I"},
    {u'ш', u"i"},
    {u'Щ', u"O"},
    {u'щ', u"o"},
    {u'Ъ', u"]"},
    {u'ъ', u"]"},
    {u'Ы', u"S"},
    {u'ы', u"s"},
    {u'Ь', u"M"},
    {u'ь', u"m"},
    {u'Э', u"\""},
    {u'э', u"\""},
    {u'Ю', u"."},
    {u'ю', u"."},
    {u'Я', u"Z"},
    {u'я', u"z"},
};

// Each character of the US English layout becomes the Russian letter of the same key.
constexpr Entry kLatinToCyrillicKeys[] = {
    {u'a', u"ф"},
    {u'A', u"Ф"},
    {u'b', u"и"},
    {u'B', u"И"},
    {u'c', u"с"},
    {u'C', u"С"},
    {u'd', u"в"},
    {u'D', u"В"},
    {u'e', u"у"},
    {u'E', u"У"},
    {u'f', u"а"},
    {u'F', u"А"},
    {u'g', u"п"},
    {u'G', u"П"},
    {u'h', u"р"},
    {u'H', u"Р"},
    {u'i', u"ш"},
    {u'I', u"Ш"},
    {u'j', u"о"},
    {u'J', u"О"},
    {u'k', u"л"},
    {u'K', u"Л"},
    {u'l', u"д"},
    {u'L', u"Д"},
    {u'm', u"ь"},
    {u'M', u"Ь"},
    {u'n', u"т"},
    {u'N', u"Т"},
    {u'o', u"щ"},
    {u'O', u"Щ"},
    {u'p', u"з"},
    {u'P', u"З"},
    {u'q', u"й"},
    {u'Q', u"Й"},
    {u'r', u"к"},
    {u'R', u"К"},
    {u's', u"ы"},
    {u'S', u"Ы"},
    {u't', u"е"},
    {u'T', u"Е"},
    {u'u', u"г"},
    {u'U', u"Г"},
    {u'v', u"м"},
    {u'V', u"М"},
    {u'w', u"ц"},
    {u'W', u"Ц"},
    {u'x', u"ч"},
    {u'X', u"Ч"},
    {u'y', u"н"},
    {u'Y', u"Н"},
    {u'z', u"я"},
    {u'Z', u"Я"},
    {u'[', u"х"},
    {u'{', u"Х"},
    {u']', u"ъ"},
    {u'}', u"Ъ"},
    {u';', u"ж"},
    {u':', u"Ж"},
    {u',', u"б"},
    {u'<', u"Б"},
    {u'.', u"ю"},
    {u'>', u"Ю"},
    {u'`', u"ё"},
    {u'~', u"Ё"},
    {u'"', u"э"},
    {u'@', u"Э"},
};

template <size_t N>
const char16_t *lookUp(const Entry (&table)[N], char16_t c)
{
    for (const Entry &e : table)
        if (e.from == c)
            return e.to;
    return nullptr;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

QString mapCharacter(QChar c, CharacterTable table)
{
    const char16_t *to = nullptr;
    switch (table) {
    case CharacterTable::Transliteration: to = lookUp(kTransliteration, c.unicode()); break;
    case CharacterTable::CyrillicToLatinKeys: to = lookUp(kCyrillicToLatinKeys, c.unicode()); break;
    case CharacterTable::LatinToCyrillicKeys: to = lookUp(kLatinToCyrillicKeys, c.unicode()); break;
    }
    return to ? QString::fromUtf16(to) : QString(c);
}

QString mapCharacters(QStringView text, CharacterTable table)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text)
        out += mapCharacter(c, table);
    return out;
}

QStringList hardLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isLineBreak(text[i])) {
            ++i;
            continue;
        }
        lines << text.sliced(start, i - start).toString();
        // CR LF is one break.
        i += (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        lines << text.sliced(start).toString();
    return lines;
}

BoxEdit transformLines(const QString &text, CharacterTable table)
{
    QString result;
    for (const QString &line : hardLines(text))
        result += mapCharacters(line, table) + u'\n';
    const int end = int(result.size());
    return {result, end, 0, result != text};
}

BoxEdit quote(const QString &text, int selectionStart, int selectionLength)
{
    const int size = int(text.size());
    const int start = std::clamp(selectionStart, 0, size);
    const int length = std::clamp(selectionLength, 0, size - start);
    if (length == 0) {
        const QString result = u'"' + text + u'"';
        return {result, int(result.size()), 0, true};
    }
    const QString result = text.first(start) + u'"' + text.sliced(start, length) + u'"' + text.sliced(start + length);
    return {result, start + length + 2, 0, true};
}

BoxEdit addLine(const QString &text, int caret)
{
    const int size = int(text.size());
    int end = std::clamp(caret, 0, size);
    while (end < size && !isLineBreak(text[end]))
        ++end;
    // The break goes in at the start of the next line, and the caret right after it: at the
    // start of that next line, now one lower. With no line below (the last line, the empty
    // last line, an empty box) it goes in at the end of the text and the caret ends there.
    int at = size;
    if (end < size)
        at = end + (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1);
    QString result = text;
    result.insert(at, u'\n');
    return {result, at + 1, 0, true};
}
