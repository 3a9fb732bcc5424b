// Arbitrary byte streams through the second protocol's frame reader, cut into reads in
// arbitrary places. Besides crashes, hangs and sanitizer reports, it checks the reader against
// a reference model that reads the whole stream at once in the plainest way: the same frames
// in the same order, the same violation at the same place, whatever the cuts; encoding the
// frames read gives back the stream (less the frames of unknown types, which are passed over);
// and the reader never holds more than the frame in progress. The payload readers of the
// frames it finds must give back what they read when written again.
//
// Input: byte 0 picks the direction (bit 0) and how large the reads are (bits 1-2); bytes
// 1-4 seed the read sizes; the rest is the stream.

#include "wire/FramePayloads.h"
#include "wire/FrameReader.h"
#include "wire/Frames.h"
#include "wire/OfferName.h"

#include "wire/Codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace frames;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "frame reader invariant broken: %s\n", what);
    std::abort();
}

// The limits as the protocol's description gives them, kept apart from the reader's table.
qint64 modelLimit(quint8 type, bool fromClient)
{
    switch (type) {
    case 0x01: return 256;
    case 0x02: return fromClient ? 64 * 1024 : 8 * 1024 * 1024;
    case 0x03: return 64 * 1024;
    case 0x04:
    case 0x05: return 16;
    case 0x10:
    case 0x11:
    case 0x14: return 1024;
    case 0x12: return 64 * 1024 + 16;
    case 0x13: return 64;
    case 0x22:
    case 0x23: return fromClient ? 1024 : 0;
    case 0x24: return fromClient ? 0 : 1024;
    case 0x25:
    case 0x27: return fromClient ? 0 : 64 * 1024 + 64;
    case 0x26: return fromClient ? 128 : 0;
    case 0x28: return fromClient ? 0 : 128;
    default: return -1;
    }
}

struct Model {
    std::vector<Frame> frames;
    QByteArray known; // the bytes of the frames read, in order
    std::optional<FrameError> error;
    quint64 errorOffset = 0;
};

Model readWhole(QByteArrayView s, bool fromClient)
{
    Model m;
    bool hello = false;
    qsizetype pos = 0;
    const auto stop = [&](FrameError e) {
        m.error = e;
        m.errorOffset = quint64(pos);
        return m;
    };
    while (pos < s.size()) {
        const qsizetype left = s.size() - pos;
        if (left < 4)
            return stop(FrameError::CutAtClose);
        const quint32 length = readBigEndian32(s.data() + pos);
        if (length == 0)
            return stop(FrameError::ZeroLength);
        if (left < 5)
            return stop(FrameError::CutAtClose);
        const quint8 type = quint8(s[pos + 4]);
        const quint64 payload = quint64(length) - 1;
        if (!hello && type != 0x01)
            return stop(FrameError::NotHelloFirst);
        if (hello && type == 0x01)
            return stop(FrameError::RepeatedHello);
        const qint64 limit = modelLimit(type, fromClient);
        if (limit >= 0 && payload > quint64(limit))
            return stop(FrameError::TooLong);
        if (quint64(left - 5) < payload)
            return stop(FrameError::CutAtClose);
        const QByteArrayView body = s.sliced(pos + 5, qsizetype(payload));
        if (limit >= 0) {
            if (type == 0x01) {
                if (!parseHello(body))
                    return stop(FrameError::BadHello);
                hello = true;
            }
            m.frames.push_back(Frame{type, body.toByteArray()});
            m.known.append(s.sliced(pos, 5 + qsizetype(payload)));
        }
        pos += 5 + qsizetype(payload);
    }
    return m;
}

void checkPayloads(const Frame &f)
{
    switch (f.knownType()) {
    case FrameType::Hello: {
        const std::optional<Hello> h = parseHello(f.payload);
        const std::optional<QByteArray> again = h ? formatHello(*h) : std::nullopt;
        if (!h || !again || parseHello(*again) != h)
            fail("a HELLO does not survive being written again");
        break;
    }
    case FrameType::FileOffer:
        if (const std::optional<FileOffer> o = parseFileOffer(f.payload)) {
            if (formatFileOffer(*o) != f.payload)
                fail("an offer does not survive being written again");
            const QString clean = offername::cleanOfferName(o->name);
            if (clean.isEmpty() || offername::cleanOfferName(clean) != clean || codec::encode(clean).size() > offername::kMaxNameBytes
                || clean.contains(u'/') || clean.contains(u'\\') || clean.startsWith(u'.'))
                fail("an offered name is not clean after cleaning");
        }
        break;
    case FrameType::FileAnswer:
        if (const std::optional<FileAnswer> a = parseFileAnswer(f.payload); a && formatFileAnswer(*a) != f.payload)
            fail("an answer does not survive being written again");
        break;
    case FrameType::FileCredit:
        if (const std::optional<FileCredit> c = parseFileCredit(f.payload); c && formatFileCredit(*c) != f.payload)
            fail("a credit does not survive being written again");
        break;
    case FrameType::FileEnd:
        if (const std::optional<FileEnd> e = parseFileEnd(f.payload)) {
            const std::optional<QByteArray> again = formatFileEnd(*e);
            const std::optional<FileEnd> reread = again ? parseFileEnd(*again) : std::nullopt;
            if (!reread || reread->id != e->id || reread->done != e->done || reread->sha256 != e->sha256)
                fail("an end does not survive being written again");
        }
        break;
    case FrameType::FileData:
        if (const std::optional<FileData> d = parseFileData(f.payload); d && formatFileData(d->id, d->offset, d->bytes) != f.payload)
            fail("file data does not survive being written again");
        break;
    case FrameType::AccountRegister:
        if (const auto r = parseAccountRegister(f.payload); r && parseAccountRegister(formatAccountRegister(*r).value_or("")) != r)
            fail("a registration does not survive being written again");
        break;
    case FrameType::AccountLogin:
        if (const auto l = parseAccountLogin(f.payload)) {
            const auto again = formatAccountLogin(*l);
            if (again && parseAccountLogin(*again) != l)
                fail("a log-in does not survive being written again");
        }
        break;
    case FrameType::AccountAnswer:
        if (const auto a = parseAccountAnswer(f.payload)) {
            const auto reread = parseAccountAnswer(formatAccountAnswer(*a));
            if (!reread || reread->request != a->request || reread->ok != a->ok || reread->retryMs != a->retryMs)
                fail("an account answer does not survive being written again");
        }
        break;
    case FrameType::Numbered:
        if (const auto n = parseNumbered(f.payload); n && formatNumbered(n->id, n->unit) != f.payload)
            fail("a numbered unit does not survive being written again");
        break;
    case FrameType::Missed:
        if (const auto n = parseMissed(f.payload); n && formatMissed(n->id, n->time, n->unit) != f.payload)
            fail("a missed line does not survive being written again");
        break;
    case FrameType::Replay:
        if (const auto r = parseReplay(f.payload); r && formatReplay(*r) != f.payload)
            fail("a replay does not survive being written again");
        break;
    case FrameType::MissedEnd:
        if (const auto e = parseMissedEnd(f.payload); e && formatMissedEnd(*e) != f.payload)
            fail("a missed end does not survive being written again");
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const bool fromClient = (data[0] & 1) == 0;
    const int sizeClass = (data[0] >> 1) & 3;
    quint32 seed = 0;
    std::memcpy(&seed, data + 1, 4);
    seed |= 1;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 5), qsizetype(size - 5));
    const Direction way = fromClient ? Direction::ClientToServer : Direction::ServerToClient;

    const Model model = readWhole(stream, fromClient);

    FrameReader reader(way);
    std::vector<Frame> frames;
    std::optional<FrameViolation> violation;
    const qsizetype maxRead[] = {1, 7, 300, stream.size() + 1};
    qsizetype pos = 0;
    while (pos < stream.size() && !violation) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const qsizetype n = std::min<qsizetype>(stream.size() - pos, qsizetype(seed % quint32(maxRead[sizeClass])) + 1);
        violation = reader.feed(stream.sliced(pos, n), frames);
        pos += n;
        // What is held is at most the frame in progress, and that within its type's limit.
        if (reader.bufferedBytes() > kHeaderBytes + largestPayloadLimit(way))
            fail("the reader holds more than one frame");
    }
    if (!violation)
        violation = reader.finish();

    if (frames != model.frames)
        fail("the frames differ from the model's");
    if (violation.has_value() != model.error.has_value())
        fail("the reader and the model disagree on a violation");
    if (violation && (violation->error != *model.error || violation->streamOffset != model.errorOffset))
        fail("the violation differs from the model's");
    if (violation && reader.feed(QByteArrayView("\0\0\0\x02\x02x", 6), frames) != violation)
        fail("the reader read on after a violation");

    QByteArray again;
    for (const Frame &f : frames) {
        appendFrame(again, f.type, f.payload);
        checkPayloads(f);
    }
    if (again != model.known)
        fail("the frames written again are not the stream");
    return 0;
}
