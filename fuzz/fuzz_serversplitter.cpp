// Arbitrary reads from a client through the reference server's unit splitter. Besides
// crashes, hangs (the splitter must stay linear) and sanitizer reports, it checks what the
// server relies on: the units are the read cut into non-empty pieces, each one whole (it
// splits no further on its own), and a unit ends early only where a fixed shape ends or
// where one of the shapes that may start inside a message begins, so that "#M" and "#P" never
// split each other.

#include "links/UnitSplitter.h"

#include "wire/Codec.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &read, const QStringList &units)
{
    std::fprintf(stderr, "unit splitter invariant broken: %s\nread: %s\nunits:\n", what, read.toUtf8().constData());
    for (const QString &u : units)
        std::fprintf(stderr, "  [%s]\n", u.toUtf8().constData());
    std::abort();
}

// A unit that ends where its shape ends: another unit after it stays apart, whatever it is.
bool isFixedShape(const QString &unit)
{
    return unitsplit::splitClientUnits(QString(unit + u'#')) == QStringList{unit, QStringLiteral("#")};
}

// A unit that ends a message before it: one of the shapes that may start inside a read.
bool startsEmbeddedShape(const QString &unit)
{
    return unitsplit::splitClientUnits(QString(QStringLiteral("#Mx") + unit)).value(0) == u"#Mx";
}

bool isMessage(const QString &unit) { return unit.startsWith(u"#M") || unit.startsWith(u"#P"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString read = codec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QStringList units = unitsplit::splitClientUnits(read);

    if (units.join(QString()) != read)
        fail("the units are not the read", read, units);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const QString &unit = units[i];
        if (unit.isEmpty())
            fail("an empty unit", read, units);
        if (unitsplit::splitClientUnits(unit) != QStringList{unit})
            fail("a unit splits again on its own", read, units);
        if (i == 0)
            continue;
        if (isMessage(units[i - 1]) && isMessage(unit))
            fail("a message was split by another message", read, units);
        if (!isFixedShape(units[i - 1]) && !startsEmbeddedShape(unit))
            fail("a unit was cut where nothing starts", read, units);
    }
    return 0;
}
