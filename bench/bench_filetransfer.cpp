// Throughput of one file transfer on loopback: two transfer cores through a UDP relay that
// forwards from its own address (in this bench; zarnik-server's relay later), against a raw
// stop-and-wait ping-pong of 40000-byte datagrams over the same path with the same packet
// count, measured in the same run. Also the longest stall of the event loop during the
// transfer: typed input waits at most that long.
// Usage: bench_filetransfer [megabytes=100] [rounds=3]
#include "../tests/support/TransferFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
const QString kRelay = QStringLiteral("127.0.93.1");
const QString kAnna = QStringLiteral("127.0.93.2");
const QString kBoris = QStringLiteral("127.0.93.3");
constexpr quint16 kData = 43000, kAck = 43001;
constexpr quint16 kRawData = 43010, kRawAck = 43011, kRawRelay = 43012;

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.hasExpired(ms))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Watches the event loop: a timer due every 5 ms, and the worst lateness seen.
struct LoopWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start()
    {
        worst = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    double worstMs() const { return worst / 1e6; }
};

struct Core {
    FakeTransferHost host;
    RecordingTransferView view;
    FileTransfer core{host, view};
    Core(const QString &nick, const QString &address, const QString &folder)
    {
        host.nick = nick;
        host.server = kRelay;
        host.options.files = true;
        host.options.acceptAlways = true;
        host.options.sendPort = kData;
        host.options.receivePort = kAck;
        core.endpoints().setBindAddress(QHostAddress(address));
        core.endpoints().setPorts(kData, kAck);
        core.setReceiveFolder(folder);
        core.connectionEstablished();
    }
};

// Seconds for one transfer of `path`; -1 on failure.
double transferOnce(const QString &path, const QByteArray &digest, QTemporaryDir &dir, LoopWatch &watch)
{
    const QString in = dir.filePath(QStringLiteral("in"));
    QDir(in).removeRecursively();
    QDir().mkpath(in);
    Core anna(QStringLiteral("Anna"), kAnna, dir.path());
    Core boris(QStringLiteral("Boris"), kBoris, in);
    anna.host.selected = QStringLiteral("Boris");
    anna.host.selectedAddr = kBoris;
    anna.host.addresses[QStringLiteral("Boris")] = kBoris;
    boris.host.addresses[QStringLiteral("Anna")] = kAnna;
    UdpStation relay;
    relay.record = false;
    if (!relay.bind(kRelay, kData))
        return -1;
    relay.forwardAddress = QHostAddress(kBoris);
    relay.forwardPort = kData;
    anna.host.onUnit = [&](const QString &) {
        boris.core.offerReceived(QStringLiteral("Anna"), QStringLiteral("Boris"));
        boris.core.accept();
    };
    anna.core.openPanelForSelectedUser();
    anna.core.chooseFile(path);
    QElapsedTimer t;
    watch.start();
    t.start();
    anna.core.send();
    if (!waitFor([&] { return !boris.view.boxes.isEmpty(); }, 600000))
        return -1;
    const double seconds = t.nsecsElapsed() / 1e9;
    watch.timer.stop();
    QFile got(in + QStringLiteral("/NEW_FILE.file"));
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!got.open(QIODevice::ReadOnly) || !h.addData(&got) || h.result() != digest) {
        std::fprintf(stderr, "received file differs\n");
        return -1;
    }
    return seconds;
}

// Seconds for `packets` round trips: 40000 bytes to the relay, on to the receiver, and
// "accept" straight back, the next one leaving when it arrives.
double pingPongOnce(qint64 packets)
{
    UdpStation sender, relay, receiver;
    relay.record = sender.record = receiver.record = false;
    if (!sender.bind(kAnna, kRawAck) || !relay.bind(kRelay, kRawRelay) || !receiver.bind(kBoris, kRawData))
        return -1;
    relay.forwardAddress = QHostAddress(kBoris);
    relay.forwardPort = kRawData;
    const QByteArray block(40000, 'p');
    qint64 sent = 0;
    receiver.onDatagram = [&](const UdpStation::Datagram &) { receiver.send("accept", kAnna, kRawAck); };
    sender.onDatagram = [&](const UdpStation::Datagram &) {
        if (sent < packets) {
            ++sent;
            sender.send(block, kRelay, kRawRelay);
        }
    };
    QElapsedTimer t;
    t.start();
    ++sent;
    sender.send(block, kRelay, kRawRelay);
    if (!waitFor([&] { return sender.count == packets; }, 600000))
        return -1;
    return t.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = megabytes * 1024 * 1024;
    const qint64 packets = transfer::packetCount(size);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        QRandomGenerator g(42);
        for (qint64 done = 0; done < size; done += chunk.size()) {
            g.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk.constData(), qMin<qint64>(chunk.size(), size - done));
        }
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    const QByteArray digest = h.result();

    std::printf("file %lld MB, %lld packets, %d rounds\n", megabytes, packets, rounds);
    LoopWatch watch;
    double bestTransfer = 1e9, bestRaw = 1e9, worstStall = 0;
    for (int r = 0; r < rounds; ++r) {
        const double transferSeconds = transferOnce(path, digest, dir, watch);
        const double rawSeconds = pingPongOnce(packets);
        if (transferSeconds < 0 || rawSeconds < 0) {
            std::fprintf(stderr, "round %d failed\n", r + 1);
            return 1;
        }
        worstStall = std::max(worstStall, watch.worstMs());
        std::printf("round %d: transfer %.3f s (%.1f MB/s), raw ping-pong %.3f s (%.1f MB/s), loop stall %.2f ms\n",
                    r + 1, transferSeconds, megabytes / transferSeconds, rawSeconds, megabytes / rawSeconds,
                    watch.worstMs());
        bestTransfer = std::min(bestTransfer, transferSeconds);
        bestRaw = std::min(bestRaw, rawSeconds);
    }
    const double ratio = bestRaw / bestTransfer * 100;
    std::printf("best: transfer %.1f MB/s, raw %.1f MB/s: %.0f %% of raw (target >= 50 %%); longest loop stall %.2f ms\n",
                megabytes / bestTransfer, megabytes / bestRaw, ratio, worstStall);
    return ratio >= 50 ? 0 : 2;
}
