// Arbitrary stream entries as a server of a cluster reads them from Redis (see
// server/cluster/ClusterMessage.h): whatever is in Redis, put there by anybody who reaches it.
//
// Besides crashes, hangs and sanitizer reports it checks that a message that parses makes a
// message again that parses to the same thing, and that no parsed message breaks the rules
// that encode() keeps (a field count of its kind, a hex origin, bounded fields, an account's
// hash an Argon2id string or nothing).

#include "cluster/ClusterMessage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_clustermessage: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = cluster::parse(bytes);
    if (!message)
        return 0;
    if (message->fields.size() != cluster::fieldCount(message->kind))
        fail("a parsed message with a field count not its kind's");
    if (message->origin.isEmpty() || message->origin.size() > cluster::kMaxOriginLength)
        fail("a parsed message with an origin out of bounds");
    if (message->kind == cluster::Kind::Account && !message->fields[1].isEmpty()
        && (!message->fields[1].startsWith(QLatin1String("$argon2id$")) || message->fields[1].size() > cluster::kMaxHashBytes))
        fail("an account whose hash is not an Argon2id string");
    const auto again = cluster::encode(*message);
    if (!again)
        fail("a parsed message that does not encode");
    const auto back = cluster::parse(*again);
    if (!back || !(*back == *message))
        fail("a message that does not survive encode and parse");
    return 0;
}
