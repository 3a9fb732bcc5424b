// zarnik-server under attack: the message latency of a normal client while one hostile
// client (or a crowd of idle connections) does its worst, one attack after another.
//
// Two normal clients, alice and bob, on addresses of their own: alice sends a public message
// every 100 ms, and the bench times how long it takes to reach bob. Each attack runs on a
// thread of its own with plain sockets, so that the figures are the server's. The bench also
// watches what reaches bob: a unit the attack should never get through counts as a breach.
// Starts the zarnik-server beside this executable. Each attack is a case of its own, five
// seconds long (one with `--short`, and 1000 idle connections instead of 10 000); the time of
// a case is the median latency, and its counters the 95th percentile, the maximum, probes
// lost, how long a newcomer took to log in during the attack, the server's peak memory and
// the breaches. One attack only: --benchmark_filter=idle.
#include "BenchRun.h"

#include "wire/Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char *kServer = "127.0.93.1";
quint16 mainPort = 0, sidePort = 0, adminPort = 0;

// --- plain sockets for the attackers ---------------------------------------------------

int connectFrom(const QByteArray &source, quint16 port, bool wait = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, source.constData(), &self.sin_addr);
    // From another address the server would count the connection against the wrong one.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, kServer, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && wait) {
        ::close(fd);
        return -1;
    }
    if (wait) {
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return fd;
}

void sendAll(int fd, const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += n;
    }
}

// Reads until `word` has arrived, the connection closes or the time-out passes.
bool readUntil(int fd, const QByteArray &word)
{
    QByteArray got;
    char buffer[65536];
    while (!got.contains(word)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, n);
    }
    return true;
}

// A hostile client logged in: its main connection (the side one is left out).
int logIn(const QByteArray &source, const QString &nick)
{
    const int fd = connectFrom(source, mainPort);
    if (fd < 0)
        return -1;
    if (!readUntil(fd, "#N")) {
        ::close(fd);
        return -1;
    }
    sendAll(fd, codec::encode(QStringLiteral("#N%1|Онлайн|Нет|0|1.7.7|0|0|ZRK1|0|0|").arg(nick)));
    if (!readUntil(fd, "#V")) {
        ::close(fd);
        return -1;
    }
    // Reads from now on only drain what the server sends.
    timeval quick{0, 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quick, sizeof quick);
    return fd;
}

void drain(int fd)
{
    char buffer[65536];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

using Attack = std::function<void(const std::atomic<bool> &stop)>;

// One logged-in client that sends `units` over and over.
Attack sending(const QList<QByteArray> &units, bool reconnect = false)
{
    return [units, reconnect](const std::atomic<bool> &stop) {
        int fd = -1;
        while (!stop) {
            if (fd < 0 && (fd = logIn("127.0.94.1", QStringLiteral("mallory"))) < 0)
                continue;
            for (const QByteArray &u : units)
                sendAll(fd, u);
            drain(fd);
            if (reconnect) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0)
            ::close(fd);
    };
}

// Logs in under a new nick, sends 119 public messages, leaves; again and again, from
// `addresses` addresses at once.
Attack reconnectingFlooders(int addresses)
{
    return [addresses](const std::atomic<bool> &stop) {
        std::vector<std::thread> crowd;
        crowd.reserve(size_t(addresses));
        for (int a = 0; a < addresses; ++a) {
            crowd.emplace_back([a, &stop] {
                const QByteArray source = "127.0.95." + QByteArray::number(a + 1);
                for (int round = 0; !stop; ++round) {
                    const QString nick = QStringLiteral("f%1x%2").arg(a).arg(round);
                    const int fd = logIn(source, nick);
                    if (fd < 0)
                        continue;
                    QByteArray flood;
                    for (int i = 0; i < 119; ++i)
                        flood += codec::encode(QStringLiteral("#M%1;flood %2#ON0|1|").arg(nick).arg(i));
                    sendAll(fd, flood);
                    drain(fd);
                    ::close(fd);
                }
            });
        }
        for (auto &t : crowd)
            t.join();
    };
}

// Logins with nicks no client may have.
Attack badLogins()
{
    return [](const std::atomic<bool> &stop) {
        const QStringList nicks = {QString(5000, u'x'), QStringLiteral("x|Онлайн|Нет|6.6.6.6|1|1|0|;evil"),
                                   QStringLiteral("\x1b[2Jclear"), QStringLiteral("alice"), QStringLiteral("#E")};
        for (int i = 0; !stop; ++i) {
            const int fd = connectFrom("127.0.94.2", mainPort);
            if (fd < 0)
                continue;
            if (readUntil(fd, "#N"))
                sendAll(fd, codec::encode(QStringLiteral("#N%1|Он;лайн|Нет|0|1.7.7;|0|0|ZRK1|0|0|").arg(nicks[i % nicks.size()])));
            readUntil(fd, "never");
            ::close(fd);
        }
    };
}

// `count` connections that never say a word, from as many addresses; closed ones are
// opened again.
Attack idleCrowd(int count)
{
    return [count](const std::atomic<bool> &stop) {
        std::vector<int> fds(size_t(count), -1);
        while (!stop) {
            for (int i = 0; i < count && !stop; ++i) {
                int &fd = fds[size_t(i)];
                if (fd >= 0) {
                    char byte;
                    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN)) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                if (fd < 0) {
                    const QByteArray source = "127.96." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250 + 1);
                    fd = connectFrom(source, i % 2 ? mainPort : sidePort, false);
                }
            }
            ::usleep(100 * 1000);
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    };
}

// --- the normal clients ------------------------------------------------------------------

struct Normal {
    QTcpSocket socket;
    QByteArray seen;

    bool logIn(const char *source, const QString &nick)
    {
        socket.bind(QHostAddress(QString::fromLatin1(source)), 0);
        socket.connectToHost(QString::fromLatin1(kServer), mainPort);
        if (!socket.waitForConnected(5000) || !waitFor("#N", 5000))
            return false;
        socket.write(codec::encode(QStringLiteral("#N%1|Онлайн|Нет|0|1.7.7|0|0|ZRK1|0|0|").arg(nick)));
        return waitFor("#V", 5000);
    }
    // Waits for `word` in everything received since the last call that found it.
    bool waitFor(const QByteArray &word, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!seen.contains(word)) {
            if (t.elapsed() > ms || socket.state() != QAbstractSocket::ConnectedState)
                return false;
            if (socket.bytesAvailable() == 0)
                socket.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed())));
            seen += socket.readAll();
        }
        seen.remove(0, seen.indexOf(word) + word.size());
        return true;
    }
};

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

struct Figures {
    std::vector<double> latencies;
    int lost = 0;
    QList<QByteArray> breaches;
    double newcomerMs = -1; // how long a newcomer took to log in during the attack
};

void report(benchmark::State &state, Figures f, qint64 rssKiB)
{
    std::sort(f.latencies.begin(), f.latencies.end());
    const auto at = [&](double q) { return f.latencies.empty() ? -1.0 : f.latencies[size_t(q * double(f.latencies.size() - 1))]; };
    state.SetIterationTime(std::max(0.0, at(0.5)) / 1000);
    state.counters["probes"] = double(f.latencies.size());
    state.counters["lost"] = f.lost;
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = at(1.0);
    state.counters["newcomer_ms"] = f.newcomerMs;
    state.counters["server_MiB"] = double(rssKiB) / 1024;
    state.counters["breaches"] = double(f.breaches.size());
    state.counters["load_average"] = benchrun::loadAverage();
    for (const QByteArray &b : f.breaches.mid(0, 3))
        std::fprintf(stderr, "    breach: %s\n", b.left(80).toHex(' ').constData());
    if (!f.breaches.isEmpty())
        benchrun::fail(state, "an attack got through to another user");
    else if (f.latencies.empty())
        benchrun::fail(state, "no probe arrived");
}

} // namespace

int main(int argc, char **argv)
{
    const bool shortRun = benchrun::takeShortFlag(argc, argv);
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const int seconds = shortRun ? 1 : 5;
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    const int idleCount = int(std::min<rlim_t>(shortRun ? 1000 : 10000, lim.rlim_cur > 200 ? lim.rlim_cur - 200 : 0));

    quint16 ports[3];
    {
        QTcpServer probes[3];
        for (int i = 0; i < 3; ++i) {
            probes[i].listen(QHostAddress(QString::fromLatin1(kServer)), 0);
            ports[i] = probes[i].serverPort();
        }
    }
    mainPort = ports[0];
    sidePort = ports[1];
    adminPort = ports[2];
    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-server"));
    server.setArguments(QStringList{QStringLiteral("--listen"), QString::fromLatin1(kServer), QStringLiteral("--port"),
                                    QString::number(mainPort), QStringLiteral("--side-port"), QString::number(sidePort),
                                    QStringLiteral("--admin-port"), QString::number(adminPort), QStringLiteral("--file-port"),
                                    QStringLiteral("0"), QStringLiteral("--admin-token-file"), QString(),
                                    QStringLiteral("--secure-port"), QStringLiteral("0")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "zarnik-server did not start\n");
        return 1;
    }
    Normal alice, bob;
    if (!alice.logIn("127.0.93.2", QStringLiteral("alice")) || !bob.logIn("127.0.93.3", QStringLiteral("bob"))) {
        std::fprintf(stderr, "alice and bob could not log in\n");
        return 1;
    }
    // What must never reach bob, whatever an attack does.
    const QList<QByteArray> forbidden = {"#HBan", "#H#", "#Pbob;mallory;#", "#Pbob;mallory;Ban", "#Mbob;forged",
                                         "#Pbob;alice;forged", "\x1b[2J", "|6.6.6.6|"};
    int probeNumber = 0;
    auto measure = [&](const Attack &attack) {
        Figures f;
        std::atomic<bool> stop{false};
        std::thread attacker;
        if (attack)
            attacker = std::thread([&] { attack(stop); });
        QElapsedTimer phase;
        phase.start();
        qint64 peakKiB = 0;
        // Let the attack get going before the first probe.
        QThread::msleep(attack ? 500 : 0);
        while (phase.elapsed() < seconds * 1000) {
            const QByteArray probe = "probe " + QByteArray::number(++probeNumber);
            QElapsedTimer t;
            t.start();
            alice.socket.write("#Malice;" + probe);
            alice.socket.flush();
            if (bob.waitFor(probe, 5000))
                f.latencies.push_back(t.nsecsElapsed() / 1e6);
            else
                ++f.lost;
            alice.socket.readAll();
            peakKiB = std::max(peakKiB, residentKiB(server.processId()));
            QThread::msleep(100);
        }
        {
            Normal newcomer;
            QElapsedTimer t;
            t.start();
            if (newcomer.logIn("127.0.93.4", QStringLiteral("carol%1").arg(probeNumber)))
                f.newcomerMs = t.nsecsElapsed() / 1e6;
        }
        stop = true;
        if (attacker.joinable())
            attacker.join();
        while (bob.socket.waitForReadyRead(200))
            bob.seen += bob.socket.readAll();
        for (const QByteArray &word : forbidden)
            if (bob.seen.contains(word))
                f.breaches << word;
        bob.seen.clear();
        return std::make_pair(f, peakKiB);
    };

    struct Row {
        const char *name;
        Attack attack;
    };
    const std::vector<Row> rows = {
        {"no attack", {}},
        {"control words (#SF, #P)", sending({"#SFBanAllTime", "#SF#E", "#Pbob;mallory;#E", "#Pbob;mallory;BanAllTime"})},
        {"forged senders", sending({"#Mbob;forged", "#Pbob;alice;forged", "#AFbob|alice|"})},
        {"reconnecting flooder, 1 address", reconnectingFlooders(1)},
        {"reconnecting flooders, 8 addresses", reconnectingFlooders(8)},
        {"bad nicks and fields at login", badLogins()},
        {"1 MB messages", sending({"#Mmallory;" + QByteArray(1024 * 1024, 'x')})},
        {"idle connections", idleCrowd(idleCount)},
    };
    // The admin port, with another account holding as many connections as it can: the
    // owner's command latency.
    auto adminUnderCrowd = [&](benchmark::State &state) {
        pid_t stranger = -1;
        if (::geteuid() == 0) {
            stranger = ::fork();
            if (stranger == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(1);
                std::vector<int> fds;
                for (int round = 0; round < 1000; ++round) {
                    fds.push_back(connectFrom("127.0.93.1", adminPort));
                    ::usleep(10 * 1000);
                }
                ::_exit(0);
            }
            QThread::msleep(500);
        }
        QTcpSocket admin;
        admin.connectToHost(QString::fromLatin1(kServer), adminPort);
        admin.waitForConnected(5000);
        Figures adminFigures;
        for (int i = 0; i < 30; ++i) {
            QElapsedTimer t;
            t.start();
            admin.write("users\n");
            QByteArray answer;
            while (!answer.endsWith("ok\n") && admin.waitForReadyRead(5000))
                answer += admin.readAll();
            if (answer.endsWith("ok\n"))
                adminFigures.latencies.push_back(t.nsecsElapsed() / 1e6);
            else
                ++adminFigures.lost;
            QThread::msleep(100);
        }
        if (stranger <= 0)
            state.SetLabel("not root: no stranger");
        report(state, adminFigures, residentKiB(server.processId()));
        if (stranger > 0) {
            ::kill(stranger, SIGKILL);
            ::waitpid(stranger, nullptr, 0);
        }
    };
    // alice -> bob public message latency, one probe every 100 ms, while each attack goes on.
    for (const Row &row : rows) {
        benchmark::RegisterBenchmark((std::string("attack/") + row.name).c_str(), [&, row](benchmark::State &state) {
            for (auto _ : state) {
                if (alice.socket.state() != QAbstractSocket::ConnectedState
                    || bob.socket.state() != QAbstractSocket::ConnectedState) {
                    benchrun::fail(state, "a normal client was disconnected");
                    break;
                }
                const auto [figures, peak] = measure(row.attack);
                report(state, figures, peak);
            }
        })->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("attack/admin 'users' under a stranger's crowd", [&](benchmark::State &state) {
        for (auto _ : state)
            adminUnderCrowd(state);
    })->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int code = benchrun::run(argc, argv);
    server.kill();
    server.waitForFinished();
    return code;
}
