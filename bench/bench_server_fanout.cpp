// zarnik-server under a full room: N clients (default 1000) log in on loopback, each with
// its main and side connection. Figures:
//  - join: from the first connection until every client holds the complete list of N users;
//  - fan-out: one "#M" from one client, until the last client has it (several rounds);
//  - the server's resident memory once the room is full.
// Starts the zarnik-server beside this executable. Usage: bench_server_fanout [clients] [rounds] [server options...]
#include "platform/Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const QString kAddress = QStringLiteral("127.0.91.1");

struct BenchClient {
    std::unique_ptr<QTcpSocket> main = std::make_unique<QTcpSocket>();
    std::unique_ptr<QTcpSocket> side = std::make_unique<QTcpSocket>();
    QByteArray list;    // the latest "#U", put together when it came in several reads
    int listed = 0;     // users in the latest complete list
    qint64 gotMessage = -1;
};

template <typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    const int clients = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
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

    std::vector<BenchClient> room(static_cast<size_t>(clients));
    QByteArray marker;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < clients; ++i) {
        BenchClient &c = room[size_t(i)];
        QTcpSocket *socket = c.main.get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, i, &c, &marker, &clock, clients] {
            const QByteArray bytes = socket->readAll();
            if (bytes == "#N") {
                socket->write(codec::encode(
                    QStringLiteral("#Nuser%1|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(i)));
            } else if (bytes == "#V") {
                socket->write("#R1.7.7");
            } else if (bytes.startsWith("#U")) {
                c.list = bytes;
            } else if (!c.list.isEmpty() && !bytes.startsWith('#')) {
                c.list += bytes; // the rest of a long list
            } else if (!marker.isEmpty() && bytes == marker && c.gotMessage < 0) {
                c.gotMessage = clock.nsecsElapsed();
            }
            if (!c.list.isEmpty()) {
                const int entries = int(c.list.count(';'));
                if (entries == clients)
                    c.listed = entries;
            }
        });
        socket->connectToHost(kAddress, ports[0]);
        c.side->connectToHost(kAddress, ports[1]);
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
    const bool joined = runUntil([&] {
        return std::all_of(room.begin(), room.end(), [&](const BenchClient &c) { return c.listed == clients; });
    }, 120000);
    const double joinMs = clock.nsecsElapsed() / 1e6;
    if (!joined) {
        const auto full = std::count_if(room.begin(), room.end(), [&](const BenchClient &c) { return c.listed == clients; });
        std::printf("join: only %lld of %d clients had the full list after %.0f ms\n", (long long)full, clients, joinMs);
        server.kill();
        server.waitForFinished();
        return 1;
    }
    std::printf("join: %d clients logged in, each with the full list, after %.0f ms\n", clients, joinMs);
    // Whatever lists are still on their way settle before the messages.
    runUntil([] { return false; }, 3000);
    std::printf("server resident memory with %d clients: %lld KiB\n", clients, residentKiB(server.processId()));

    std::vector<double> figures, firsts;
    for (int round = 0; round < rounds; ++round) {
        const int from = (round * 7919) % clients;
        marker = "#Muser" + QByteArray::number(from) + ";round " + QByteArray::number(round);
        for (BenchClient &c : room)
            c.gotMessage = -1;
        const qint64 sentAt = clock.nsecsElapsed();
        room[size_t(from)].main->write(marker);
        room[size_t(from)].main->flush();
        const bool all = runUntil([&] {
            return std::all_of(room.begin(), room.end(), [](const BenchClient &c) { return c.gotMessage >= 0; });
        }, 30000);
        if (!all) {
            const auto have = std::count_if(room.begin(), room.end(), [](const BenchClient &c) { return c.gotMessage >= 0; });
            std::printf("fan-out round %d: only %lld of %d clients had the message\n", round, (long long)have, clients);
            server.kill();
            server.waitForFinished();
            return 1;
        }
        qint64 first = clock.nsecsElapsed(), last = 0;
        for (const BenchClient &c : room) {
            first = std::min(first, c.gotMessage);
            last = std::max(last, c.gotMessage);
        }
        figures.push_back((last - sentAt) / 1e6);
        firsts.push_back((first - sentAt) / 1e6);
        // The next message must not meet this one's pacing pause.
        runUntil([] { return false; }, 100);
    }
    std::sort(figures.begin(), figures.end());
    std::sort(firsts.begin(), firsts.end());
    std::printf("first client had it after: median %.1f ms\n", firsts[firsts.size() / 2]);
    std::printf("fan-out of one \"#M\" to %d clients, %d rounds: min %.1f ms, median %.1f ms, max %.1f ms\n", clients,
                rounds, figures.front(), figures[figures.size() / 2], figures.back());
    server.kill();
    server.waitForFinished();
    return 0;
}
