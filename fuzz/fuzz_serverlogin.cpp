// Arbitrary first reads of a connection as the reference server takes them before the login:
// everything before the first "#N" is passed over, the rest is cut into units, and the first
// unit's ten "|"-terminated fields (nick, status, ban text, address, version, online minutes,
// "0", kind, ban counter, id) become the user. The login handler itself is a private part of
// the server's connection handling, so this target runs the same steps with the same
// readers: the unit splitter and the shared field readers.
//
// Besides crashes, hangs and sanitizer reports it checks that the fields are the unit's text
// cut at its bars and nothing else (no field holds a bar, nothing is lost or made up), and
// that a well-formed login reply ends at its tenth bar, so that a unit sent in the same read
// is not taken into its fields.

#include "links/UnitSplitter.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kLoginFields = 10;

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "login reader invariant broken: %s\ntext: %s\n", what, text.toUtf8().constData());
    std::abort();
}

// The length of a login reply whose ten fields are within the splitter's field limit, or -1.
qsizetype wellFormedLength(const QString &text)
{
    qsizetype at = wire::kLogin.size();
    for (int i = 0; i < kLoginFields; ++i) {
        const qsizetype bar = text.indexOf(u'|', at);
        if (bar < 0 || bar - at > unitsplit::kMaxFieldLength)
            return -1;
        at = bar + 1;
    }
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text = codec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const qsizetype login = text.indexOf(wire::kLogin);
    if (login < 0)
        return 0;
    text.remove(0, login);

    const QStringList units = unitsplit::splitClientUnits(text);
    if (units.isEmpty() || !units.first().startsWith(wire::kLogin))
        fail("the read does not start with its login unit", text);
    const QString &unit = units.first();
    if (const qsizetype length = wellFormedLength(text); length >= 0 && unit.size() != length)
        fail("a well-formed login reply does not end at its tenth bar", text);

    const QString fieldsText = unit.mid(wire::kLogin.size());
    QString rest = fieldsText;
    const QStringList fields = wire::takePipeFields(rest, kLoginFields);
    if (fields.size() != kLoginFields)
        fail("not ten fields", text);
    const int bars = int(std::min<qsizetype>(fieldsText.count(u'|'), kLoginFields));
    QString rebuilt;
    for (int i = 0; i < kLoginFields; ++i) {
        if (fields[i].contains(u'|'))
            fail("a field holds a bar", text);
        if (i >= bars && !fields[i].isEmpty())
            fail("a missing field is not empty", text);
        if (i < bars)
            rebuilt += fields[i] + u'|';
    }
    if (rebuilt + rest != fieldsText)
        fail("the fields are not the unit's text", text);
    return 0;
}
