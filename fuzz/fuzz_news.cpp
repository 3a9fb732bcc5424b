// Arbitrary news files through the informer's reading of them. Besides crashes and sanitizer
// reports, it checks what the label and the click rely on: the caption is one short line of
// text without control characters, the link one line, and a click opens http(s) or nothing.

#include "directory/Informer.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "informer invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const InformerState informer = InformerState::fromNewsFile(bytes);

    if (informer.caption.isEmpty())
        fail("empty caption");
    if (informer.caption.size() > InformerState::kMaxCaption + 1)
        fail("caption past the bound");
    for (const QChar c : informer.caption)
        if (c.category() == QChar::Other_Control)
            fail("control character in the caption");
    if (informer.link.contains(u'\r') || informer.link.contains(u'\n'))
        fail("line break in the link");

    const QUrl target = informer.clickTarget();
    if (!target.isEmpty() && target.scheme() != u"http" && target.scheme() != u"https")
        fail("a click would open something other than a web page");
    return 0;
}
