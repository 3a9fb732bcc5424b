// Arbitrary message lines through the smile scanner. Besides crashes and sanitizer reports,
// it checks what the renderer relies on: the items cover the line exactly once, in order,
// every picture's code is a form of its smile, and switches come only from their phrase.

#include "conversation/SmileCodes.h"
#include "conversation/SmileScanner.h"
#include "wire/Codec.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

void fail(const char *what, const QString &line)
{
    std::fprintf(stderr, "smile scanner invariant broken: %s\nline: %s\n", what,
                 line.toUtf8().constData());
    std::abort();
}

bool isFormOf(int index, QStringView code)
{
    static const std::array<std::initializer_list<const char16_t *>, SmileCodes::Count> forms = {{
        {u":-@", u":@"},
        {u"8-)"},
        {u":,(", u":,-("},
        {u"(blush)"},
        {u":-&"},
        {u":-(", u":("},
        {u"O :-)"},
        {u":*"},
        {u"LOL", u":-D", u":D"},
        {u":-$"},
        {u":-x", u":-X"},
        {u":-)", u":)"},
        {u":-o"},
        {u":-p"},
        {u":-\\", u":-/"},
        {u";-)"},
    }};
    for (const char16_t *form : forms[index]) {
        if (code == QStringView(form))
            return true;
    }
    return false;
}

void check(const QString &line, const SmileItems &items)
{
    qsizetype covered = 0;
    bool lastWasText = false;
    bool switched = false;
    for (const SmileItem &item : items) {
        if (const auto *t = std::get_if<SmileText>(&item)) {
            if (t->text.isEmpty())
                fail("empty text item", line);
            if (lastWasText)
                fail("two text items in a row", line);
            if (t->text.size() > line.size() - covered
                || t->text != QStringView(line).sliced(covered, t->text.size()))
                fail("text item is not the next part of the line", line);
            covered += t->text.size();
            lastWasText = true;
        } else if (const auto *p = std::get_if<SmilePicture>(&item)) {
            if (!SmileCodes::isValidIndex(p->index))
                fail("picture index out of range", line);
            if (p->codeLength <= 0 || p->codeLength > line.size() - covered)
                fail("code runs past the line", line);
            if (!isFormOf(p->index, QStringView(line).sliced(covered, p->codeLength)))
                fail("code is not a form of its smile", line);
            covered += p->codeLength;
            lastWasText = false;
        } else {
            switched = true;
        }
    }
    if (covered != line.size())
        fail("items do not cover the line", line);
    if (switched && !line.contains(u"read-only o"))
        fail("switch without its phrase", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = codec::decode(QByteArrayView(data, qsizetype(size)));
    const SmileItems items = SmileScanner::scan(line);
    check(line, items);

    // Scanning into used storage must give the same items.
    static SmileItems reused;
    SmileScanner::scan(line, reused);
    if (reused.size() != items.size())
        fail("reused storage gives other items", line);
    check(line, reused);
    return 0;
}
