// zarnik-server under a full room: N clients (default 1000) log in on loopback, each with
// its main and side connection. Figures:
//  - join: from the first connection until every client holds the complete list of N users;
//  - fan-out: one "#M" from one client, until the last client has it (several rounds);
//  - the server's resident memory once the room is full.
// The clients run on several threads so that the figures are the server's, not the client
// side's. Starts the zarnik-server beside this executable. Usage: bench_server_fanout [clients] [rounds] [server options...]
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const QString kAddress = QStringLiteral("127.0.91.1");

struct Shared {
    int clients = 0;
    quint16 mainPort = 0, sidePort = 0;
    QElapsedTimer clock;
    std::atomic<int> fullLists{0};
    std::atomic<int> round{-1};
    std::atomic<int> got{0};
    std::atomic<qint64> firstGot{0}, lastGot{0};
    std::atomic<bool> stop{false};
};

void atomicMax(std::atomic<qint64> &into, qint64 value)
{
    for (qint64 seen = into.load(); value > seen && !into.compare_exchange_weak(seen, value);) {
    }
}
void atomicMin(std::atomic<qint64> &into, qint64 value)
{
    for (qint64 seen = into.load(); value < seen && !into.compare_exchange_weak(seen, value);) {
    }
}

struct BenchClient {
    int index = 0;
    std::unique_ptr<QTcpSocket> main;
    std::unique_ptr<QTcpSocket> side;
    QByteArray list; // the latest "#U", put together when it came in several reads
    bool full = false;
    int lastRound = -1;
};

// One thread's share of the room; everything here lives on that thread.
void runClients(Shared &shared, int first, int count, std::vector<QTcpSocket *> &mainSockets)
{
    std::vector<std::unique_ptr<BenchClient>> mine;
    for (int i = first; i < first + count; ++i) {
        auto c = std::make_unique<BenchClient>();
        c->index = i;
        c->main = std::make_unique<QTcpSocket>();
        c->side = std::make_unique<QTcpSocket>();
        BenchClient *raw = c.get();
        QTcpSocket *socket = raw->main.get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, raw, &shared] {
            const QByteArray bytes = socket->readAll();
            if (bytes == "#N") {
                socket->write(codec::encode(
                    QStringLiteral("#Nuser%1|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(raw->index)));
            } else if (bytes == "#V") {
                socket->write("#R1.7.7");
            } else if (bytes.startsWith("#U")) {
                raw->list = bytes;
            } else if (!raw->list.isEmpty() && !bytes.startsWith('#')) {
                raw->list += bytes; // the rest of a long list
            } else if (bytes.startsWith("#Muser")) {
                const qsizetype at = bytes.lastIndexOf(";round ");
                const int round = at < 0 ? -2 : bytes.mid(at + 7).toInt();
                if (round == shared.round.load() && raw->lastRound != round) {
                    raw->lastRound = round;
                    const qint64 now = shared.clock.nsecsElapsed();
                    atomicMin(shared.firstGot, now);
                    atomicMax(shared.lastGot, now);
                    ++shared.got;
                }
            }
            if (!raw->full && !raw->list.isEmpty() && raw->list.count(';') == shared.clients) {
                raw->full = true;
                ++shared.fullLists;
            }
        });
        // Each client from an address of its own, as on a LAN (the server limits the
        // connections one address may hold).
        const QHostAddress source(QStringLiteral("127.91.%1.%2").arg(i / 250).arg(i % 250 + 1));
        socket->bind(source, 0);
        raw->side->bind(source, 0);
        socket->connectToHost(kAddress, shared.mainPort);
        raw->side->connectToHost(kAddress, shared.sidePort);
        mainSockets[size_t(i)] = socket;
        mine.push_back(std::move(c));
        if (mine.size() % 25 == 0)
            QCoreApplication::processEvents();
    }
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (shared.stop)
            loop.quit();
    });
    watch.start(10);
    loop.exec();
}

template <typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(200);
    }
    return true;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Shared shared;
    shared.clients = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const int clients = shared.clients;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < rlim_t(2 * clients + 64)) {
        std::fprintf(stderr, "open-file limit %llu is too low for %d clients\n", (unsigned long long)lim.rlim_cur, clients);
        return 2;
    }

    quint16 ports[3];
    {
        QTcpServer probes[3];
        for (int i = 0; i < 3; ++i) {
            probes[i].listen(QHostAddress(kAddress), 0);
            ports[i] = probes[i].serverPort();
        }
    }
    shared.mainPort = ports[0];
    shared.sidePort = ports[1];
    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-server"));
    server.setArguments(QStringList{QStringLiteral("--listen"), kAddress, QStringLiteral("--port"), QString::number(ports[0]),
                         QStringLiteral("--side-port"), QString::number(ports[1]), QStringLiteral("--admin-port"),
                         QString::number(ports[2])}
                        + app.arguments().mid(3)); // anything after the rounds goes to the server
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "zarnik-server did not start\n");
        return 2;
    }
    auto finish = [&](int code) {
        shared.stop = true;
        server.kill();
        server.waitForFinished();
        return code;
    };

    const int threadCount = std::clamp(QThread::idealThreadCount() / 2, 1, 8);
    std::vector<QTcpSocket *> mainSockets(static_cast<size_t>(clients), nullptr);
    std::vector<std::unique_ptr<QThread>> threads;
    shared.clock.start();
    for (int t = 0; t < threadCount; ++t) {
        const int first = clients * t / threadCount;
        const int count = clients * (t + 1) / threadCount - first;
        threads.emplace_back(QThread::create([&shared, first, count, &mainSockets] {
            runClients(shared, first, count, mainSockets);
        }));
        threads.back()->start();
    }
    const bool joined = waitUntil([&] { return shared.fullLists.load() == clients; }, 120000);
    const double joinMs = shared.clock.nsecsElapsed() / 1e6;
    if (!joined) {
        std::printf("join: only %d of %d clients had the full list after %.0f ms\n", shared.fullLists.load(), clients, joinMs);
        const int code = finish(1);
        for (auto &t : threads)
            t->wait();
        return code;
    }
    std::printf("join: %d clients (%d client threads) logged in, each with the full list, after %.0f ms\n", clients,
                threadCount, joinMs);
    // Whatever lists are still on their way settle before the messages.
    QThread::msleep(3000);
    std::printf("server resident memory with %d clients: %lld KiB\n", clients, residentKiB(server.processId()));

    std::vector<double> lasts, firsts;
    bool allRounds = true;
    for (int round = 0; round < rounds && allRounds; ++round) {
        const int from = (round * 7919) % clients;
        const QByteArray unit = "#Muser" + QByteArray::number(from) + ";round " + QByteArray::number(round);
        shared.got = 0;
        shared.firstGot = std::numeric_limits<qint64>::max();
        shared.lastGot = 0;
        shared.round = round;
        QTcpSocket *sender = mainSockets[size_t(from)];
        const qint64 sentAt = shared.clock.nsecsElapsed();
        QMetaObject::invokeMethod(sender, [sender, unit] {
            sender->write(unit);
            sender->flush();
        }, Qt::QueuedConnection);
        allRounds = waitUntil([&] { return shared.got.load() == clients; }, 30000);
        if (!allRounds) {
            std::printf("fan-out round %d: only %d of %d clients had the message\n", round, shared.got.load(), clients);
            break;
        }
        lasts.push_back((shared.lastGot - sentAt) / 1e6);
        firsts.push_back((shared.firstGot - sentAt) / 1e6);
        // The next message must not meet this one's pause between units.
        QThread::msleep(100);
    }
    const int code = finish(allRounds ? 0 : 1);
    for (auto &t : threads)
        t->wait();
    if (!allRounds)
        return code;
    std::sort(lasts.begin(), lasts.end());
    std::sort(firsts.begin(), firsts.end());
    std::printf("fan-out of one \"#M\" to %d clients, %d rounds: last client after min %.1f ms, median %.1f ms, max %.1f ms"
                " (first client: median %.1f ms)\n",
                clients, rounds, lasts.front(), lasts[lasts.size() / 2], lasts.back(), firsts[firsts.size() / 2]);
    return 0;
}
