// Drives both transfer state machines with arbitrary input: datagrams (header or data, up
// to the 40000 bytes an endpoint lets through) and the user's commands at the receiving
// one, permissions and stops at the sending one. Real files in a temporary folder.
// Checks: nothing is written outside the folder or beyond the announced count, nothing is
// written or acknowledged before "Принять" (one block at most waits for it), a received file
// holds exactly what was taken, the sender hands out one block per permission, each block
// as long as the file says, never more than the file.
#include "filetransfer/FileReceiver.h"
#include "filetransfer/FileSender.h"
#include "filetransfer/TransferRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, size - std::min(at, size));
        QByteArray b(reinterpret_cast<const char *>(data + at), qsizetype(n));
        at += n;
        return b;
    }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void emptyFolder()
{
    QDir d(folder().path());
    for (const QString &f : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
        d.remove(f);
}

void fuzzReceiver(Input &in)
{
    const FileReceiver::Settings settings{folder().path(), QStringLiteral("NEW_FILE.file")};
    FileReceiver r;
    QByteArray taken; // what the current transfer has written
    QByteArray held;  // the block kept until "Принять"
    int landed = 0;
    auto landedFile = [&](const FileReceiver::Outcome &o) {
        if (o.landedAt.isEmpty())
            return;
        check(QFileInfo(o.landedAt).absolutePath() == QFileInfo(folder().path()).absoluteFilePath());
        QFile f(o.landedAt);
        check(f.open(QIODevice::ReadOnly) && f.readAll() == taken);
        ++landed;
    };
    // Taken as a header while one is awaited, as data otherwise, whatever the bytes say.
    auto feed = [&](const QByteArray &d) {
        const bool data = r.receiving();
        const bool agreed = r.accepted();
        const qint64 before = r.receivedPackets();
        const FileReceiver::Outcome o = r.datagram(d, settings);
        // Nothing of a file is acknowledged before the user's answer.
        check(!o.acknowledge || agreed);
        if (o.event == FileReceiver::Event::Held) {
            check(!agreed && data && held.isEmpty());
            held = d;
        }
        if (data && o.acknowledge)
            taken += d;
        if (!data && o.event != FileReceiver::Event::Dropped) {
            taken.clear();
            held.clear();
        }
        const bool complete = o.event == FileReceiver::Event::Completed || o.event == FileReceiver::Event::NotLanded;
        check(o.acknowledge == (o.event == FileReceiver::Event::Written || (complete && data)));
        check(!o.acknowledge || r.receivedPackets() == before + 1 || complete);
        landedFile(o);
    };
    while (!in.done()) {
        const uint8_t op = in.byte();
        switch (op % 8) {
        case 0:
            r.offer();
            taken.clear();
            held.clear();
            break;
        case 1: {
            const bool wasHeld = r.heldBytes() > 0;
            const FileReceiver::Outcome o = r.accept(settings);
            // The answer writes and acknowledges the block that waited for it, and only that.
            if (o.acknowledge) {
                check(wasHeld);
                taken += std::exchange(held, {});
            }
            landedFile(o);
            break;
        }
        case 2:
            r.decline();
            taken.clear();
            held.clear();
            break;
        case 3:
            r.abandonIncomplete();
            if (!r.waitingForAccept()) {
                taken.clear();
                held.clear();
            }
            break;
        case 4: // a header with a count small enough to finish
            feed(transfer::headerDatagram(in.byte() % 4));
            break;
        default:
            feed(in.bytes(std::min<size_t>(in.word(), 40000)));
            break;
        }
        check(r.heldBytes() == held.size());
        check(r.receivedPackets() <= r.expectedPackets() || r.awaitingHeader());
        check(r.receivedPackets() == 0 || r.receiving());
        // Before the answer not even an empty partial file exists.
        if (!r.accepted() && !r.waitingForAccept())
            check(r.partialPath().isEmpty());
        if (!r.partialPath().isEmpty())
            check(r.partialPath().startsWith(folder().path() + u'/') && r.partialPath().endsWith(u".part"));
    }
    check(landed <= int(QDir(folder().path()).entryList(QDir::Files).size()));
}

void fuzzSender(Input &in)
{
    const qint64 size = in.word() % 200001;
    const QString path = folder().filePath(QStringLiteral("source.bin"));
    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char(i * 31);
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly) && f.write(content) == size);
    }
    FileSender s;
    check(s.start(path).isEmpty());
    check(s.packets() == transfer::packetCount(size));
    QByteArray sent, block;
    bool out = false; // a block is out and waits for permission
    while (!in.done()) {
        const uint8_t op = in.byte();
        switch (op % 5) {
        case 0:
        case 1: {
            const qint64 before = s.sent();
            const FileSender::Permit p = s.permit();
            check((p != FileSender::Permit::Ignored) == out);
            if (p == FileSender::Permit::Finished)
                check(before == s.packets() && !s.running());
            out = false;
            break;
        }
        case 2: {
            const bool couldGo = s.phase() == FileSender::Phase::Started && s.sent() < s.packets();
            const QString failure = s.nextBlock(block);
            check(failure.isEmpty() == couldGo);
            if (failure.isEmpty()) {
                check(!out);
                const qint64 offset = (s.sent() - 1) * transfer::kPacketSize;
                check(block.size() == std::min<qint64>(transfer::kPacketSize, size - offset));
                sent += block;
                out = true;
            }
            break;
        }
        case 3:
            if (s.sent() == 0)
                s.headerSent();
            break;
        case 4:
            if (op & 0x80) {
                s.stop();
                out = false;
            }
            break;
        }
        check(sent.size() <= size && content.startsWith(sent));
        check(s.sent() <= s.packets());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_transfer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Input in{data, size};
    if (in.byte() & 1)
        fuzzSender(in);
    else
        fuzzReceiver(in);
    emptyFolder();
    return 0;
}
