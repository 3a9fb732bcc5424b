// Throughput of one file transfer between two client windows (offscreen, one process, as
// the test suite runs them) through a real zarnik-server relay, against a raw stop-and-wait
// ping-pong of 40000-byte datagrams of the same packet count over the same path (sender ->
// zarnik-server -> recipient, "accept" straight back) measured in the same run. The raw
// ping-pong through an in-process relay is shown too, for what the relay process costs.
//
// The figure with the target is the data's: from the first block's arrival to the file being
// complete, against the raw ping-pong of as many round trips. What comes before the first
// block is not datagrams but the offer's way through the chat connection: the client leaves
// its own pause after every unit it writes (so that two never share a read), and the header
// follows the offer once that pause is over. That part is the same whatever the file's size,
// so it is shown apart, with the whole send, which has no datagram baseline; a short run of a
// small file would otherwise measure little but that pause.
//
// While the file travels, a key is typed into the sender's input box every 10 ms: how long
// it takes to appear there is what the user feels; the longest stall of the event loop too.
//
// All of it runs on one processor, the server too (Pinning.h; `--unpinned`: where the scheduler
// puts it).
//
// Usage: bench_filetransfer [--unpinned] [megabytes=100] [rounds=5]
// Starts the zarnik-server beside this executable. Exit code 2: below target.
#include "../tests/support/TransferFixture.h"
#include "Pinning.h"
#include "LinkedNetwork.h"

#include "sockets/FileTransfer.h"
#include "filetransfer/TransferRules.h"
#include "wire/Codec.h"
#include "wire/Wire.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"
#include "ui/ConnectDialog.h"
#include "ui/InputBox.h"
#include "session/ChatClient.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/RosterView.h"
#include "ui/TransferPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <memory>
#include <csignal>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const QString kServer = QStringLiteral("127.0.93.1");
const QString kAnnaAddress = QStringLiteral("127.0.93.2");
const QString kBobAddress = QStringLiteral("127.0.93.3");
const QString kRawSender = QStringLiteral("127.0.93.4");
const QString kRawRecipient = QStringLiteral("127.0.93.5");
constexpr quint16 kChatPort = 43100, kAdminPort = 43101, kHighSidePort = 43102;
// The relay's port and every client's data port; the next one is the acknowledgement port.
constexpr quint16 kFilePort = 43000;
constexpr quint16 kRawAckPort = 43011, kInProcessRelay = 43012;
constexpr double kTargetPercent = 50;
constexpr double kTargetKeyMs = 50;

// Every event handled as it comes: a stop-and-wait transfer moves one packet per wake-up.
bool waitFor(const std::function<bool()> &done, int ms) { return waitHandlingEvents(done, ms); }

// Watches the event loop: a timer due every 5 ms, and the worst gap between two ticks.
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
    void stop() { timer.stop(); }
    double worstMs() const { return worst / 1e6; }
};

// Types one key into the input box every 10 ms and times its way to the screen.
struct Typist {
    InputBox *box;
    QTimer timer;
    QElapsedTimer clock;
    qint64 sentAt = -1, worst = 0, total = 0, count = 0;
    explicit Typist(InputBox *input) : box(input)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (sentAt >= 0)
                return; // the last key has not shown yet: that wait is what is measured
            sentAt = clock.nsecsElapsed();
            QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("ж")));
            QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("ж")));
        });
        QObject::connect(box, &QPlainTextEdit::textChanged, [this] {
            if (sentAt < 0)
                return;
            const qint64 took = clock.nsecsElapsed() - sentAt;
            worst = std::max(worst, took);
            total += took;
            ++count;
            sentAt = -1;
        });
    }
    void start()
    {
        box->clear();
        worst = total = count = 0;
        sentAt = -1;
        clock.start();
        timer.start();
    }
    void stop() { timer.stop(); }
    double worstMs() const { return worst / 1e6; }
    double meanMs() const { return count ? total / 1e6 / count : 0; }
};

// A client as start-up makes it, without its smaller windows.
struct Client {
    std::unique_ptr<ChatClient> client;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<OptionsDialog> options;
    QStringList boxes;

    Client(const QString &address, bool files, bool acceptAlways)
    {
        client = std::make_unique<ChatClient>();
        (void)client->load();
        window = std::make_unique<MainWindow>(*client);
        window->boxHook = [this](BoxKind, const QString &, const QString &text) { boxes << text; };
        options = std::make_unique<OptionsDialog>(window.get(), window->optionsController());
        window->attachWindows(options.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
        options->checkBox(&Options::Sounds)->setChecked(false);  // no sounds
        options->checkBox(&Options::History)->setChecked(false); // no history
        options->checkBox(&Options::Files)->setChecked(files);
        options->checkBox(&Options::AcceptAlways)->setChecked(acceptAlways);
        options->numberField(&Options::PortFS)->setText(QString::number(kFilePort));
        options->numberField(&Options::PortFC)->setText(QString::number(kFilePort + 1));
        options->findChild<QPushButton *>(QStringLiteral("ButtonOK"))->click();
        window->session().setLocalAddress(address);
    }
    ~Client()
    {
        options.reset();
        (void)client->save();
        window.reset();
        client.reset();
    }
    ChatSession &session() { return window->session(); }
    FileTransfer &transfer() { return *fileTransferOf(session().fileTransfer()); }
    RosterView *list() { return window->findChild<RosterView *>(QStringLiteral("ListView1")); }
    void connectTo(const QString &nick)
    {
        window->connectDialogHook = [nick](ConnectDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(kServer);
            d.findChild<PortEdit *>(QStringLiteral("Edit2"))->setText(QString::number(kChatPort));
            d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(nick);
            return int(QDialog::Accepted);
        };
        window->connectToServer();
    }
    void select(const QString &nick)
    {
        const int row = list()->roster().lastRowWithNick(nick, false);
        list()->setCurrentIndex(list()->roster().index(row));
    }
};

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return {};
    return h.result();
}

// This process's processor time so far, in seconds.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One transfer from Anna's window to Bob's, in seconds: the whole send, from "Отправить" to
// the file being complete, and its data, from the first block's arrival; negative on failure.
struct TransferTimes {
    double whole = -1;
    double data = -1;
};

TransferTimes transferOnce(Client &anna, Client &bob, const QString &path, const QByteArray &digest,
                           const QString &inbox, LoopWatch &watch, Typist &typist, double &cpu)
{
    QDir(inbox).removeRecursively();
    QDir().mkpath(inbox);
    bob.transfer().setReceiveFolder(inbox);
    bob.boxes.clear();
    bob.window->transferPanel()->setPanelMode(PanelMode::Hidden);
    anna.select(QStringLiteral("Боб"));
    bob.select(QStringLiteral("Анна"));
    anna.window->sendFile();
    anna.window->transferPanel()->setFileChooser([path](QWidget *) { return path; });
    anna.window->transferPanel()->chooseFile();
    QElapsedTimer t;
    watch.start();
    typist.start();
    t.start();
    const double cpuBefore = cpuSeconds();
    anna.transfer().send();
    bool accepted = false;
    qint64 firstBlockNs = -1;
    const bool done = waitFor(
        [&] {
            if (!accepted && bob.window->transferPanel()->mode() == PanelMode::Recipient) {
                accepted = true;
                bob.transfer().accept(); // "Принять" before the file is complete
            }
            if (firstBlockNs < 0 && bob.transfer().receiver().receivedPackets() > 0)
                firstBlockNs = t.nsecsElapsed();
            return !bob.boxes.isEmpty();
        },
        600000);
    const qint64 wholeNs = t.nsecsElapsed();
    cpu = cpuSeconds() - cpuBefore;
    watch.stop();
    typist.stop();
    if (!done) {
        std::fprintf(stderr, "the transfer did not end: %lld of %lld packets\n",
                     qint64(bob.transfer().receiver().receivedPackets()), qint64(bob.transfer().receiver().expectedPackets()));
        return {};
    }
    if (sha256Of(inbox + QStringLiteral("/NEW_FILE.file")) != digest) {
        std::fprintf(stderr, "received file differs: %s\n", qPrintable(bob.boxes.join(u'\n')));
        return {};
    }
    if (firstBlockNs < 0)
        firstBlockNs = wholeNs; // a file of one block: its data took no round trip of its own
    return {wholeNs / 1e9, (wholeNs - firstBlockNs) / 1e9};
}

// Seconds for `packets` round trips: 40000 bytes to `relay`, on to the receiver, and
// "accept" straight back, the next one leaving when it arrives. -1 when one was lost.
double pingPong(UdpStation &sender, UdpStation &receiver, const QString &relay, quint16 relayPort, qint64 packets,
                double &cpu)
{
    const QByteArray block(40000, 'p');
    qint64 sent = 0, acks = 0;
    const QString senderAddress = sender.socket.localAddress().toString();
    const quint16 senderPort = sender.socket.localPort();
    receiver.onDatagram = [&](const UdpStation::Datagram &) { receiver.send("accept", senderAddress, senderPort); };
    sender.onDatagram = [&](const UdpStation::Datagram &) {
        ++acks;
        if (sent < packets) {
            ++sent;
            sender.send(block, relay, relayPort);
        }
    };
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuSeconds();
    ++sent;
    sender.send(block, relay, relayPort);
    const bool done = waitFor([&] { return acks == packets; }, 60000);
    cpu = cpuSeconds() - cpuBefore;
    sender.onDatagram = nullptr;
    receiver.onDatagram = nullptr;
    return done ? t.nsecsElapsed() / 1e9 : -1;
}

// A client played with a bare socket, logged in and kept so.
bool rawLogIn(QTcpSocket &socket, const QString &address, const QString &nick)
{
    socket.bind(QHostAddress(address));
    socket.connectToHost(kServer, kChatPort);
    if (!socket.waitForConnected(5000) || !waitFor([&] { return socket.bytesAvailable() > 0; }, 5000))
        return false;
    socket.readAll();
    socket.write(codec::encode(QStringLiteral("#N%1|Онлайн|Нет|0|1.7.7|0|0|ZRK1|0|0|").arg(nick)));
    QByteArray got;
    waitFor([&] {
        got += socket.readAll();
        return got.contains("#V");
    },
            5000);
    return got.contains("#V");
}
} // namespace

int main(int argc, char **argv)
{
    const int processor = bench::pinUnlessAsked(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir homes;
    qputenv("XDG_CONFIG_HOME", homes.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", homes.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::max(1LL, QByteArray(argv[1]).toLongLong()) : 100;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    const qint64 size = megabytes * 1024 * 1024;
    const qint64 packets = transfer::packetCount(size);
    ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : kHighSidePort;

    QProcess server;
    server.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/zarnik-server"));
    // The relay's budget out of the way: the figure is the transfer's, not the budget's.
    server.setArguments({QStringLiteral("--listen"), kServer, QStringLiteral("--port"), QString::number(kChatPort),
                         QStringLiteral("--side-port"), QString::number(ChatSession::sideConnectionPort),
                         QStringLiteral("--admin-port"), QString::number(kAdminPort), QStringLiteral("--admin-token-file"),
                         QString(), QStringLiteral("--file-port"), QString::number(kFilePort),
                         QStringLiteral("--file-recipient-port"), QString::number(kFilePort),
                         QStringLiteral("--file-rate"), QString::number(16 * 1024 * 1024),
                         QStringLiteral("--secure-port"), QStringLiteral("0")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A bench that dies must not leave its server holding the ports.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server.start();
    QByteArray banner;
    if (!waitFor([&] {
            banner += server.readAllStandardOutput();
            return banner.contains("listening on") || server.state() == QProcess::NotRunning;
        },
                 10000)
        || !banner.contains("listening on")) {
        std::fprintf(stderr, "zarnik-server did not start: %s\n", banner.constData());
        return 1;
    }
    auto finish = [&](int code) {
        server.kill();
        server.waitForFinished();
        return code;
    };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.bin"));
    QByteArray digest;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return finish(1);
        QCryptographicHash h(QCryptographicHash::Sha256);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        QRandomGenerator g(42);
        for (qint64 done = 0; done < size; done += chunk.size()) {
            g.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            const qint64 n = qMin<qint64>(chunk.size(), size - done);
            f.write(chunk.constData(), n);
            h.addData(QByteArrayView(chunk.constData(), n));
        }
        digest = h.result();
    }

    Client anna(kAnnaAddress, false, false), bob(kBobAddress, true, false);
    // Shown, so that what a transfer changes on screen is drawn as it would be.
    anna.window->show();
    bob.window->show();
    anna.connectTo(QStringLiteral("Анна"));
    waitFor([&] { return anna.list()->roster().rowCount() == 1; }, 5000);
    bob.connectTo(QStringLiteral("Боб"));
    if (!waitFor([&] { return anna.list()->roster().rowCount() == 2 && bob.list()->roster().rowCount() == 2; }, 5000)) {
        std::fprintf(stderr, "the clients did not log in\n");
        return finish(1);
    }

    // The raw path through the same relay: two bare clients, an offer between them, and
    // plain sockets on their addresses.
    QTcpSocket rawSenderChat, rawRecipientChat;
    if (!rawLogIn(rawSenderChat, kRawSender, QStringLiteral("sender"))
        || !rawLogIn(rawRecipientChat, kRawRecipient, QStringLiteral("recipient"))) {
        std::fprintf(stderr, "the bare clients could not log in\n");
        return finish(1);
    }
    rawSenderChat.write("#AFsender|recipient|");
    QByteArray offer;
    waitFor([&] {
        offer += rawRecipientChat.readAll();
        return offer.contains("#AFsender|recipient|");
    },
            5000);
    UdpStation rawSender, rawRecipient, inProcessRelay;
    rawSender.record = rawRecipient.record = inProcessRelay.record = false;
    if (!rawSender.bind(kRawSender, kRawAckPort) || !rawRecipient.bind(kRawRecipient, kFilePort)
        || !inProcessRelay.bind(kServer, kInProcessRelay)) {
        std::fprintf(stderr, "the raw sockets could not bind\n");
        return finish(1);
    }
    inProcessRelay.forwardAddress = QHostAddress(kRawRecipient);
    inProcessRelay.forwardPort = kFilePort;

    std::printf("file %lld MB, %lld packets, %d rounds, %s\n", megabytes, packets, rounds,
                processor >= 0 ? qPrintable(QStringLiteral("pinned to processor %1").arg(processor)) : "unpinned");
    LoopWatch watch;
    Typist typist(anna.window->findChild<InputBox *>(QStringLiteral("Edit1")));
    double bestTransfer = 1e9, bestRaw = 1e9, bestInProcess = 1e9, worstStall = 0, worstKey = 0;
    // Of each round, where all ran under the same load: the data against the raw ping-pong, and
    // the time before the first block.
    std::vector<double> ratios, beforeData;
    for (int r = 0; r < rounds; ++r) {
        double rawCpu = 0, inProcessCpu = 0, transferCpu = 0;
        const double rawSeconds = pingPong(rawSender, rawRecipient, kServer, kFilePort, packets, rawCpu);
        const double inProcessSeconds = pingPong(rawSender, rawRecipient, kServer, kInProcessRelay, packets, inProcessCpu);
        const TransferTimes transfer =
            transferOnce(anna, bob, path, digest, dir.filePath(QStringLiteral("in")), watch, typist, transferCpu);
        if (transfer.whole < 0 || rawSeconds < 0 || inProcessSeconds < 0) {
            std::fprintf(stderr, "round %d failed (transfer %.3f, raw %.3f, in-process %.3f)\n", r + 1, transfer.whole,
                         rawSeconds, inProcessSeconds);
            return finish(1);
        }
        worstStall = std::max(worstStall, watch.worstMs());
        worstKey = std::max(worstKey, typist.worstMs());
        const double beforeMs = (transfer.whole - transfer.data) * 1e3;
        std::printf("round %d: transfer %.3f s (%.1f MB/s, processor %.3f s), of it %.1f ms before the first block; "
                    "raw through zarnik-server %.3f s (%.1f MB/s, processor %.3f s); raw through an in-process relay "
                    "%.3f s (%.1f MB/s); typed key shown after %.2f ms mean, %.2f ms worst (%lld keys); loop stall "
                    "%.2f ms\n",
                    r + 1, transfer.whole, megabytes / transfer.whole, transferCpu, beforeMs, rawSeconds,
                    megabytes / rawSeconds, rawCpu, inProcessSeconds, megabytes / inProcessSeconds,
                    typist.meanMs(), typist.worstMs(), typist.count, watch.worstMs());
        // Per round trip: the data's first block made none of its own.
        if (packets > 1 && transfer.data > 0)
            ratios.push_back(rawSeconds / packets / (transfer.data / double(packets - 1)) * 100);
        beforeData.push_back(beforeMs);
        bestTransfer = std::min(bestTransfer, transfer.whole);
        bestRaw = std::min(bestRaw, rawSeconds);
        bestInProcess = std::min(bestInProcess, inProcessSeconds);
    }
    // A shared machine's load comes and goes: the median of the rounds' ratios is the figure,
    // not one lucky round of either.
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ratio = median(ratios);
    std::printf("data: the transfer's data at %.0f %% of raw through zarnik-server, round trip for round trip (median "
                "of the rounds; target >= %.0f %%)\n",
                ratio, kTargetPercent);
    std::printf("whole send: %.1f ms before the first block, the offer and the client's pause after it (median of the "
                "rounds; no datagram baseline)\n",
                median(beforeData));
    std::printf("best: transfer %.1f MB/s, raw through zarnik-server %.1f MB/s, raw through an in-process relay "
                "%.1f MB/s\n",
                megabytes / bestTransfer, megabytes / bestRaw, megabytes / bestInProcess);
    std::printf("typed key shown within %.2f ms at worst (target < %.0f ms); longest loop stall %.2f ms\n", worstKey,
                kTargetKeyMs, worstStall);
    return finish(ratio >= kTargetPercent && worstKey < kTargetKeyMs ? 0 : 2);
}
