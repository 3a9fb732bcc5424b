// Arbitrary directory files through the parser the connection dialog fills its list from.
// Besides crashes and sanitizer reports, it checks what the list relies on: the bounds hold,
// no field carries a "|", a line break or any other control character, and a file that
// parses whole ends with the local-network row.

#include "directory/ServerList.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "directory parse invariant broken: %s\n", what);
    std::abort();
}

bool clean(const QString &field)
{
    for (const QChar c : field)
        if (c == u'|' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const DirectoryParse parsed = parseDirectory(bytes);

    if (parsed.rows.size() > serverlist::kMaxLines + 1)
        fail("more rows than the bound");
    if (parsed.error.isEmpty() && (parsed.rows.isEmpty() || parsed.rows.last() != serverlist::localNetwork()))
        fail("a whole parse does not end with the local network");
    if (!parsed.error.isEmpty() && parsed.error.size() > 2 * serverlist::kMaxLineLength)
        fail("an error text longer than a line may be");
    for (qsizetype i = 0; i + (parsed.error.isEmpty() ? 1 : 0) < parsed.rows.size(); ++i) {
        const ServerEntry &r = parsed.rows[i];
        if (!clean(r.Name) || !clean(r.Host) || !clean(r.Port) || !clean(r.Online))
            fail("a field holds a bar or a control character");
        if (r.Name.size() + r.Host.size() + r.Port.size() + r.Online.size() > serverlist::kMaxLineLength)
            fail("a row longer than the bound");
    }
    return 0;
}
