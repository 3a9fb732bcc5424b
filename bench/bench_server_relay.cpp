// zarnik-server as the file-transfer relay: a 100 MB file sent stop-and-wait (one 40000-byte
// datagram, then wait for the recipient's "accept") through the relay, against the same
// ping-pong in the same run through a bare relay: a process of its own that passes each
// datagram on to the recipient and does nothing else. Both carry the same three hops a round
// trip (sender, relay process, recipient, "accept" straight back) and wake the same three
// processes' worth of threads, so their ratio is the relay's own cost; the machine decides the
// rates. A raw ping-pong straight between the two endpoints (two hops, no third process) is
// shown too. The ratios are the medians of ten rounds, each path in turn in every round; all
// of it runs on one processor (Pinning.h; `--unpinned`: where the scheduler puts it).
// Starts the zarnik-server beside this executable, with its relay budget out of the way: the
// figure is the relay's, not the budget's (that one is a setting, 128 MiB/s by default). One
// case: the time is the relayed transfer's, the counters the rates and their ratios.
// `--short`: 10 MB instead of 100.
#include "BenchRun.h"
#include "Pinning.h"

#include "wire/Codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <thread>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *kServerAddress = "127.0.92.1";
const char *kSenderAddress = "127.0.92.2";
const char *kRecipientAddress = "127.0.92.3";
constexpr int kBlock = 40000;

quint16 freePort(bool udp)
{
    if (udp) {
        QUdpSocket probe;
        probe.bind(QHostAddress(QString::fromLatin1(kServerAddress)), 0);
        return probe.localPort();
    }
    QTcpServer probe;
    probe.listen(QHostAddress(QString::fromLatin1(kServerAddress)), 0);
    return probe.serverPort();
}

// A plain blocking UDP socket bound to an address and port.
struct Udp {
    int fd = -1;
    sockaddr_in self{};
    Udp(const char *address, quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        self.sin_family = AF_INET;
        self.sin_port = htons(port);
        inet_pton(AF_INET, address, &self.sin_addr);
        // Unbound, the socket shows port 0 below and nothing reaches it: the bench fails there.
        (void)::bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self);
        socklen_t size = sizeof self;
        getsockname(fd, reinterpret_cast<sockaddr *>(&self), &size);
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Udp() { ::close(fd); }
    void sendTo(const char *bytes, size_t size, const sockaddr_in &to)
    {
        ::sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    ssize_t receive(char *into, size_t size) { return ::recv(fd, into, size, 0); }
};

sockaddr_in endpoint(const char *address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// The bare relay: a process of its own that sends every datagram it gets on to `to`. It ends
// with this process, however this one ends.
pid_t startBareRelay(const char *address, quint16 port, const sockaddr_in &to)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Udp in(address, port);
    static char buffer[65536];
    for (;;) {
        const ssize_t n = in.receive(buffer, sizeof buffer);
        if (n > 0)
            in.sendTo(buffer, size_t(n), to);
        else if (getppid() == 1)
            _exit(0);
    }
}

// Stop-and-wait: the sender sends each block to `via`; the recipient, on a thread of its own
// as a client of its own would be, answers each with "accept" straight to the sender.
// Seconds for `packets` blocks; negative when a datagram was lost (stop-and-wait has no
// retransmission).
double stopAndWait(Udp &sender, Udp &recipient, const sockaddr_in &via, int packets)
{
    static char block[kBlock];
    std::atomic<bool> lost{false};
    std::thread answering([&] {
        static char buffer[65536];
        for (int k = 0; k < packets; ++k) {
            if (recipient.receive(buffer, sizeof buffer) != kBlock) {
                lost = true;
                return;
            }
            recipient.sendTo("accept", 6, sender.self);
        }
    });
    char ack[64];
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < packets && !lost; ++k) {
        sender.sendTo(block, kBlock, via);
        if (sender.receive(ack, sizeof ack) != 6)
            lost = true;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    answering.join();
    return lost ? -1 : seconds;
}

bool logIn(QTcpSocket &socket, const char *source, quint16 port, const QString &nick)
{
    socket.bind(QHostAddress(QString::fromLatin1(source)), 0);
    socket.connectToHost(QString::fromLatin1(kServerAddress), port);
    if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000))
        return false;
    socket.readAll();
    socket.write(codec::encode(QStringLiteral("#N%1|Онлайн|Нет|0|1.7.7|0|0|ZRK1|0|0|").arg(nick)));
    QElapsedTimer t;
    t.start();
    QByteArray got;
    while (!got.contains("#V") && t.elapsed() < 5000 && socket.waitForReadyRead(1000))
        got += socket.readAll();
    return got.contains("#V");
}

} // namespace

int main(int argc, char **argv)
{
    const int processor = bench::pinUnlessAsked(argc, argv);
    const bool shortRun = benchrun::takeShortFlag(argc, argv);
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const int megabytes = shortRun ? 10 : 100;
    const int packets = int((qint64(megabytes) * 1000 * 1000 + kBlock - 1) / kBlock);
    const quint16 mainPort = freePort(false), sidePort = freePort(false), adminPort = freePort(false);
    const quint16 relayPort = freePort(true), dataPort = freePort(true), bareRelayPort = freePort(true);

    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-server"));
    server.setArguments(QStringList{QStringLiteral("--listen"), QString::fromLatin1(kServerAddress), QStringLiteral("--port"),
                                    QString::number(mainPort), QStringLiteral("--side-port"), QString::number(sidePort),
                                    QStringLiteral("--admin-port"), QString::number(adminPort), QStringLiteral("--file-port"),
                                    QString::number(relayPort), QStringLiteral("--file-recipient-port"),
                                    QString::number(dataPort), QStringLiteral("--file-rate"),
                                    QString::number(16 * 1024 * 1024), QStringLiteral("--admin-token-file"), QString(),
                                    QStringLiteral("--secure-port"), QStringLiteral("0")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "zarnik-server did not start\n");
        return 1;
    }
    pid_t bareRelay = -1;
    auto finish = [&](int code) {
        server.kill();
        server.waitForFinished();
        if (bareRelay > 0) {
            ::kill(bareRelay, SIGKILL);
            ::waitpid(bareRelay, nullptr, 0);
        }
        return code;
    };

    QTcpSocket senderChat, recipientChat;
    if (!logIn(senderChat, kSenderAddress, mainPort, QStringLiteral("sender"))
        || !logIn(recipientChat, kRecipientAddress, mainPort, QStringLiteral("recipient"))) {
        std::fprintf(stderr, "the played clients could not log in\n");
        return finish(1);
    }
    senderChat.write("#AFsender|recipient|");
    senderChat.flush();
    QByteArray offer;
    while (!offer.contains("#AFsender|recipient|") && recipientChat.waitForReadyRead(5000))
        offer += recipientChat.readAll();

    Udp sender(kSenderAddress, 0);
    Udp recipient(kRecipientAddress, dataPort);
    const sockaddr_in relay = endpoint(kServerAddress, relayPort);
    const sockaddr_in direct = recipient.self;
    const sockaddr_in bare = endpoint(kServerAddress, bareRelayPort);
    bareRelay = startBareRelay(kServerAddress, bareRelayPort, direct);
    if (bareRelay < 0) {
        std::fprintf(stderr, "the bare relay could not start\n");
        return finish(1);
    }

    // Loopback ping-pongs move a lot from one run to the next (where the threads land, how
    // soon an idle processor wakes): the file goes in rounds, each path in turn in every round
    // and in a changing order, and the ratios are the medians of the rounds'.
    const int rounds = shortRun ? 4 : 10;
    benchmark::RegisterBenchmark("relay/stop_and_wait", [&](benchmark::State &state) {
        for (auto _ : state) {
            const sockaddr_in *const paths[3] = {&direct, &bare, &relay};
            for (const sockaddr_in *path : paths)
                stopAndWait(sender, recipient, *path, 200); // warm up
            const int perRound = std::max(1, packets / rounds);
            double total[3] = {0, 0, 0};
            std::vector<double> ofBare, ofRaw;
            for (int round = 0; round < rounds; ++round) {
                double seconds[3];
                for (int k = 0; k < 3; ++k) {
                    const int path = (round + k) % 3;
                    seconds[path] = stopAndWait(sender, recipient, *paths[path], perRound);
                    if (seconds[path] < 0) {
                        benchrun::fail(state, path == 0   ? "a raw datagram was lost"
                                              : path == 1 ? "a datagram through the bare relay was lost"
                                                          : "a relayed datagram was lost");
                        return;
                    }
                    total[path] += seconds[path];
                }
                ofBare.push_back(seconds[1] / seconds[2]);
                ofRaw.push_back(seconds[0] / seconds[2]);
            }
            const auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            const double mb = double(perRound) * rounds * kBlock / 1e6;
            state.SetIterationTime(total[2]);
            state.counters["MB"] = mb;
            state.counters["rounds"] = rounds;
            state.counters["raw_MBps"] = mb / total[0];
            state.counters["bare_relay_MBps"] = mb / total[1];
            state.counters["relayed_MBps"] = mb / total[2];
            state.counters["share_of_bare_relay"] = median(ofBare);
            state.counters["share_of_raw"] = median(ofRaw);
            state.counters["load_average"] = benchrun::loadAverage();
            state.counters["pinned_to"] = processor;
        }
    })->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return finish(benchrun::run(argc, argv));
}
