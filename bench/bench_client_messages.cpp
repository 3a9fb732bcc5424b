// CPU per message of the real client on a real X display. The zarnik-client beside this bench
// connects (from the keyboard, through its dialog) to a zarnik-server on loopback; ten
// senders in this process, each from an address of its own, send public messages with smiles
// at a steady rate; the client shows each in its pane as it comes. Figures: the client's CPU
// (all threads) per message and its resident memory before and after, and its wake-ups once
// the messages stop; then the same for the bare client (bare_client.cpp) under the same nick,
// from the same senders, in the same run: CPU is the machine's, the ratio the client's. The
// client runs with its conversation archive and without it (ZARNIK_NO_ARCHIVE=1) by turns:
// the archive may add at most 5 % to its CPU per message (exit 2 when it adds more). Needs
// DISPLAY (e.g. Xvfb) with XTEST, and port 911 (root, or CAP_NET_BIND_SERVICE), which the
// client's side connection uses. Both run on a session bus of the bench's own (PrivateBus.h).
//
//   bench_client_messages [--short] [seconds=30] [messages a second=50]
#include "archive/ConversationArchive.h"
#include "wire/Codec.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "ClientProcess.h"
#include "PrivateBus.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString kAddress = QStringLiteral("127.0.97.1");
constexpr int kSenders = 10;

struct Sender {
    QString nick;
    std::unique_ptr<QTcpSocket> main, side;
    bool loggedIn = false;
    bool seesClient = false; // the client is in the user list this sender got
};

// Runs the event loop until `done` or `ms` have passed.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(kAddress), 0);
    return probe.serverPort();
}

QString message(int i)
{
    return QStringLiteral("сообщение n%1 :-) с картинкой ;-) и текстом, как в обычном разговоре").arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::PrivateBus bus;
    if (bus.address().empty())
        std::fprintf(stderr, "bench_client_messages: no dbus-daemon of its own (apt-get install dbus-daemon): the client "
                             "runs without a session bus\n");
    QCoreApplication app(argc, argv);
    bool quick = false;
    QList<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--short") == 0)
            quick = true;
        else
            numbers << std::max(1, std::atoi(argv[i]));
    }
    const int seconds = numbers.value(0, quick ? 4 : 30);
    const int rate = numbers.value(1, 50);

    bench::Display x;
    if (!x.get() || !x.hasTest()) {
        std::fprintf(stderr, "bench_client_messages: needs an X display with XTEST (DISPLAY, e.g. Xvfb)\n");
        return 1;
    }
    const quint16 mainPort = freePort(), adminPort = freePort();
    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-server"));
    // Units to one client 5 ms apart: the server is not what paces the messages here.
    server.setArguments({QStringLiteral("--listen"), kAddress, QStringLiteral("--port"), QString::number(mainPort),
                         QStringLiteral("--side-port"), QStringLiteral("911"), QStringLiteral("--file-port"),
                         QStringLiteral("0"), QStringLiteral("--admin-port"), QString::number(adminPort),
                         QStringLiteral("--admin-token-file"), QString(), QStringLiteral("--unit-gap-ms"),
                         QStringLiteral("5"), QStringLiteral("--secure-port"), QStringLiteral("0")});
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    if (!server.waitForReadyRead(10000) || !server.readAll().contains("listening")) {
        std::fprintf(stderr, "bench_client_messages: zarnik-server did not start (port 911 needs root or "
                             "CAP_NET_BIND_SERVICE)\n");
        return 1;
    }
    const auto stopServer = [&] {
        server.kill();
        server.waitForFinished();
    };

    std::vector<Sender> senders(kSenders);
    for (int i = 0; i < kSenders; ++i) {
        Sender &s = senders[size_t(i)];
        s.nick = QStringLiteral("Отправитель%1").arg(i);
        s.main = std::make_unique<QTcpSocket>();
        s.side = std::make_unique<QTcpSocket>();
        const QHostAddress source(QStringLiteral("127.97.0.%1").arg(i + 1));
        s.main->bind(source, 0);
        s.side->bind(source, 0);
        QTcpSocket *socket = s.main.get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&s, socket] {
            const QByteArray bytes = socket->readAll();
            if (bytes == "#N") {
                socket->write(codec::encode(QStringLiteral("#N%1|Онлайн|Нет|127.0.0.1|1.7.7|0|0|ZRK1|0|0|").arg(s.nick)));
                s.loggedIn = true;
            } else if (bytes == "#V") {
                socket->write("#R1.7.7");
            } else if (bytes.contains("Bench|")) {
                s.seesClient = true;
            }
        });
        QObject::connect(s.side.get(), &QTcpSocket::readyRead, s.side.get(), [side = s.side.get()] { side->readAll(); });
        s.main->connectToHost(kAddress, mainPort);
        s.side->connectToHost(kAddress, 911);
        s.main->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    const auto everyoneSeesTheClient = [&] {
        return std::all_of(senders.begin(), senders.end(), [](const Sender &s) { return s.seesClient; });
    };
    // Messages at a steady rate, the senders in turn, each sender well within its flood budget;
    // then nothing happens: how often does the connected program wake up?
    struct Figures {
        qint64 cpuNs = 0, rssStart = 0, rssEnd = 0, idleSwitches = 0;
        int last = -1; // the number of the last message sent
    };
    const int total = seconds * rate;
    const auto measure = [&](qint64 pid) {
        // What the login started settles before anything is measured.
        waitFor([] { return false; }, 1500);
        Figures f;
        int sent = 0;
        const int warmUp = rate; // the first second: the pictures and the paint paths warm up
        QElapsedTimer clock;
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        clock.start();
        QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
            // As many as are due by now, so that a late tick does not lower the rate.
            const qint64 due = std::min<qint64>(warmUp + total, clock.nsecsElapsed() * rate / 1000000000);
            for (; sent < due; ++sent) {
                if (sent == warmUp) {
                    f.cpuNs = bench::processCpuNs(pid);
                    f.rssStart = bench::statusValue(pid, "VmRSS");
                }
                Sender &s = senders[size_t(sent % kSenders)];
                s.main->write(codec::encode(QStringLiteral("#M%1;%2").arg(s.nick, message(sent))));
            }
        });
        pace.start(5);
        waitFor([&] { return sent >= warmUp + total; }, (seconds + 30) * 1000);
        pace.stop();
        // The last messages reach the program and are shown.
        waitFor([] { return false; }, 500);
        f.cpuNs = bench::processCpuNs(pid) - f.cpuNs;
        f.rssEnd = bench::statusValue(pid, "VmRSS");
        waitFor([] { return false; }, 1000);
        const auto switches = bench::threadSwitches(pid);
        waitFor([] { return false; }, quick ? 3000 : 10000);
        f.idleSwitches = bench::wakeUpsSince(pid, switches);
        f.last = sent - 1;
        return f;
    };
    // The real client from its start to its end, with the archive or without it (the
    // environment's switch, as the benches use it).
    struct Run {
        Figures figures;
        bool shown = false;    // the last message is in the history file
        bool archived = false; // ... and in the archive
    };
    const auto runClient = [&](bool archive) -> std::optional<Run> {
        if (archive)
            unsetenv("ZARNIK_NO_ARCHIVE");
        else
            setenv("ZARNIK_NO_ARCHIVE", "1", 1);
        for (Sender &s : senders)
            s.seesClient = false;
        // A history of an earlier run must not be taken for this one's.
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/History/Bench.txt"));
        bench::Client client(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-client"));
        // The dialog remembers the server and the nick; everything else is as a new user has it.
        client.start({QStringLiteral("IP=") + kAddress, QStringLiteral("Port=%1").arg(mainPort), QStringLiteral("Nick=Bench")});
        const Window window = x.waitForWindow("Zarnik Client 1.7.7", 20000);
        if (!window) {
            std::fprintf(stderr, "bench_client_messages: the client's window did not appear\n");
            return std::nullopt;
        }
        QThread::msleep(500);
        bench::connectFromKeyboard(x, window);
        // A dialog that missed its Enter (it took the focus late) gets it again.
        for (int attempt = 0; attempt < 5 && !waitFor(everyoneSeesTheClient, 3000); ++attempt)
            bench::confirmDialog(x);
        if (!everyoneSeesTheClient()) {
            std::fprintf(stderr, "bench_client_messages: the client did not log in\n");
            return std::nullopt;
        }
        Run run;
        run.figures = measure(client.pid());
        // The client saves its public pane when it closes: the last message must be in it.
        client.terminate(10000);
        // (In the program folder when it is writable, as a build's is; else in the data folder.)
        for (const QString &folder :
             {QCoreApplication::applicationDirPath(), client.dataHome() + QStringLiteral("/Zarnik Client")}) {
            QFile history(folder + QStringLiteral("/History/Bench.txt"));
            if (history.open(QIODevice::ReadOnly)
                && history.readAll().contains(QByteArray("n") + QByteArray::number(run.figures.last) + " "))
                run.shown = true;
        }
        if (archive) {
            ConversationArchive kept(client.dataHome() + QStringLiteral("/Zarnik Client/archive.sqlite"));
            const auto found = kept.search(QStringLiteral("n%1").arg(run.figures.last), 5);
            // (Two units in one read show as one line, so the count may fall a little short.)
            run.archived = found && found->size() == 1 && kept.lineCount() > total;
            if (!run.archived)
                std::fprintf(stderr, "bench_client_messages: the archive holds %lld lines (%d sent), %s\n",
                             kept.lineCount(), total + rate,
                             found ? qPrintable(QStringLiteral("%1 with the last").arg(found->size())) : qPrintable(found.error()));
        }
        unsetenv("ZARNIK_NO_ARCHIVE");
        return run;
    };
    // With the archive and without it by turns, so that both see the machine as it is; the
    // lower of each is taken.
    std::optional<Run> ours, plain;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        // Each first in turn, so that an order of the two does not decide.
        for (bool archive : {round % 2 == 0, round % 2 != 0}) {
            const std::optional<Run> r = runClient(archive);
            if (!r) {
                stopServer();
                return 1;
            }
            std::fprintf(stderr, "bench_client_messages: round %d, %s the archive: %.3f ms a message\n", round,
                         archive ? "with" : "without", r->figures.cpuNs / 1e6 / total);
            std::optional<Run> &best = archive ? ours : plain;
            if (!best || r->figures.cpuNs < best->figures.cpuNs)
                best = r;
        }
    }
    const bool shown = ours->shown && plain->shown;

    // The bare client under the same nick, the same senders, the same messages.
    for (Sender &s : senders)
        s.seesClient = false;
    bench::Client bare(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_client"));
    bare.start({}, {kAddress, QString::number(mainPort), QStringLiteral("Bench")});
    if (!waitFor(everyoneSeesTheClient, 20000)) {
        std::fprintf(stderr, "bench_client_messages: the bare client did not log in\n");
        stopServer();
        return 1;
    }
    const Figures base = measure(bare.pid());
    bare.terminate(10000);
    stopServer();

    const auto perMessage = [&](const Figures &f) { return f.cpuNs / 1e6 / total; };
    std::printf("client CPU per message: %d messages at %d a second over %d s: %.3f ms a message (%.1f%% of one core); "
                "resident %.1f MB before, %.1f MB after; idle after: %lld wake-ups in %d s; last message %s\n",
                total, rate, seconds, perMessage(ours->figures), 100.0 * ours->figures.cpuNs / 1e9 / seconds,
                ours->figures.rssStart / 1024.0, ours->figures.rssEnd / 1024.0, ours->figures.idleSwitches, quick ? 3 : 10, shown ? "shown" : "NOT FOUND in the history");
    std::printf("bare client CPU per message: %.3f ms a message (%.1f%% of one core); resident %.1f MB before, %.1f MB "
                "after; idle after: %lld wake-ups in %d s; the client %.2fx the bare one\n",
                perMessage(base), 100.0 * base.cpuNs / 1e9 / seconds, base.rssStart / 1024.0, base.rssEnd / 1024.0,
                base.idleSwitches, quick ? 3 : 10, perMessage(ours->figures) / std::max(1e-9, perMessage(base)));
    // What the archive adds: the same client with it and without it.
    const double added = 100.0 * (perMessage(ours->figures) / std::max(1e-9, perMessage(plain->figures)) - 1);
    const bool archiveMet = added <= 5.0;
    std::printf("archive CPU per message: %.3f ms with the archive, %.3f ms without it (ZARNIK_NO_ARCHIVE=1; the same "
                "client and messages, the lower of %d runs each): %+.1f%% (target <= +5%%)%s; the last message %s\n",
                perMessage(ours->figures), perMessage(plain->figures), quick ? 1 : 3, added, archiveMet ? "" : " MISSED",
                ours->archived ? "found in the archive" : "NOT FOUND in the archive");
    if (!shown || !ours->archived)
        return 1;
    return archiveMet ? 0 : 2;
}
