#include "rules/NickSkeleton.h"

#include "wire/ReservedNicks.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace {

// A character, as it is once its case is folded, and the prototype it is written as.
struct LookAlike {
    char16_t folded;
    std::u16string_view prototype;
};

// In order of the character. Left out on purpose, as the client's upright font shows them
// apart: "г"/"r", "и"/"u", "ь"/"b", "ч"/"4", and the letters with a diacritic ("ё", "ї",
// "ў", "ќ", "ѓ"), whose Latin twins the code page does not have.
constexpr auto kLookAlikes = std::to_array<LookAlike>({
    {u'0', u"o"}, // 0 / O
    {u'1', u"i"}, // 1 / l / I
    {u'`', u"'"},
    {u'l', u"i"},      // l / I: one letter in many fonts, and "I" folds to "i"
    {u'а', u"a"},      // А а / A a
    {u'б', u"6"},      // б / 6
    {u'в', u"b"},      // В / B
    {u'е', u"e"},      // Е е / E e
    {u'з', u"3"},      // З з / 3
    {u'к', u"k"},      // К / K
    {u'м', u"m"},      // М / M
    {u'н', u"h"},      // Н / H
    {u'о', u"o"},      // О о / O o
    {u'п', u"n"},      // п / n
    {u'р', u"p"},      // Р р / P p
    {u'с', u"c"},      // С с / C c
    {u'т', u"t"},      // Т / T
    {u'у', u"y"},      // У у / Y y
    {u'х', u"x"},      // Х х / X x
    {u'ѕ', u"s"},      // Ѕ ѕ / S s
    {u'і', u"i"},      // І і / I i
    {u'ј', u"j"},      // Ј ј / J j
    {u'\u2013', u"-"}, // en dash
    {u'\u2014', u"-"}, // em dash
    {u'\u2018', u"'"},
    {u'\u2019', u"'"},
    {u'\u201A', u","},
    {u'\u201C', u"\""},
    {u'\u201D', u"\""},
    {u'\u201E', u",,"},
    {u'\u2026', u"..."},
    {u'\u2039', u"<"},
    {u'\u203A', u">"},
});

constexpr bool isCaseFolded(char16_t c)
{
    // The capitals of the code page: Latin A-Z, Cyrillic Ѐ-Я; "µ" has no capital here.
    return !(c >= u'A' && c <= u'Z') && !(c >= u'\u0400' && c <= u'\u042F');
}

constexpr bool isKey(char16_t c)
{
    for (const LookAlike &entry : kLookAlikes)
        if (entry.folded == c)
            return true;
    return false;
}

constexpr bool tableIsSound()
{
    for (size_t i = 0; i < kLookAlikes.size(); ++i) {
        const LookAlike &entry = kLookAlikes[i];
        if (i > 0 && kLookAlikes[i - 1].folded >= entry.folded)
            return false; // in order, each character once
        if (!isCaseFolded(entry.folded) || entry.prototype.empty())
            return false;
        for (char16_t c : entry.prototype)
            if (isKey(c) || !isCaseFolded(c) || c == u' ')
                return false; // a skeleton is its own skeleton
    }
    return true;
}
static_assert(tableIsSound(), "characters in order and folded, prototypes that map to themselves");

std::u16string_view prototypeOf(char16_t c)
{
    const auto *const it = std::lower_bound(kLookAlikes.begin(), kLookAlikes.end(), c,
                                            [](const LookAlike &entry, char16_t key) { return entry.folded < key; });
    return it != kLookAlikes.end() && it->folded == c ? it->prototype : std::u16string_view();
}

} // namespace

NickSkeleton::NickSkeleton(QStringView nick)
{
    const QString folded = nick.toString().toCaseFolded();
    text_.reserve(folded.size());
    bool afterBlank = false;
    for (QChar c : folded) {
        if (c.isSpace()) {
            if (!afterBlank)
                text_ += u' ';
            afterBlank = true;
            continue;
        }
        afterBlank = false;
        const std::u16string_view prototype = prototypeOf(c.unicode());
        if (prototype.empty())
            text_ += c;
        else
            text_ += QStringView(prototype.data(), qsizetype(prototype.size()));
    }
}

bool NickSkeleton::mixesLatinAndCyrillic(QStringView nick)
{
    bool latin = false;
    bool cyrillic = false;
    for (QChar c : nick) {
        if (!c.isLetter())
            continue;
        latin = latin || c.script() == QChar::Script_Latin;
        cyrillic = cyrillic || c.script() == QChar::Script_Cyrillic;
    }
    return latin && cyrillic;
}

QStringView NickSkeleton::reservedLookAlike(QStringView nick)
{
    static const std::vector<NickSkeleton> skeletons(wire::kReservedNicks.begin(), wire::kReservedNicks.end());
    for (QStringView reserved : wire::kReservedNicks)
        if (reserved == nick)
            return reserved;
    const NickSkeleton skeleton(nick);
    for (size_t i = 0; i < skeletons.size(); ++i)
        if (skeletons[i] == skeleton)
            return wire::kReservedNicks[i];
    return {};
}
