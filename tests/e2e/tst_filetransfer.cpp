// Files sent from one headless client to another through zarnik-server's relay, each client
// on a loopback address of its own so that the server lists and relays by real addresses.
#include "FakeSessionView.h"
#include "LinkedNetwork.h"
#include "ServerProcess.h"
#include "TransferFixture.h"

#include "filetransfer/TransferRules.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"
#include "sockets/ChatSocket.h"
#include "sockets/FileTransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace transfer;

namespace {
const QString kServer = u"127.0.72.1"_s;
const QString kAnnaAddress = u"127.0.72.2"_s;
const QString kBobAddress = u"127.0.72.3"_s;
constexpr quint16 kChatPort = 24140;
constexpr quint16 kAdminPort = 24141;
// The relay's port, every client's data port and "Порт для отправки файлов:"; the next one is
// every client's acknowledgement port and "Порт для принятия файлов:".
constexpr quint16 kFilePort = 25000;
// The relay's idle time, shorter than its default, so that an answer can come after it.
constexpr int kRelayIdleSeconds = 3;

const QString kAnna = u"Анна"_s;
const QString kBob = u"Боб"_s;
const QString kAnnounced = u"service|Zarnik Client> Пользователь \"Анна\" отправил файл пользователю \"Боб\""_s;

// A file of pseudo-random bytes, written a megabyte at a time; returns its SHA-256.
QByteArray writeFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QRandomGenerator g(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        g.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 n = qMin<qint64>(chunk.size(), size - done);
        f.write(chunk.constData(), n);
        hash.addData(QByteArrayView(chunk.constData(), n));
        done += n;
    }
    return hash.result();
}

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return "<unreadable>";
    return hash.result();
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// One client without a window: the session, its view, and the transfer panel as a record.
// Its options are as they come, but for the ports.
struct Client {
    FakeSessionView view;
    RecordingTransferView panel;
    Options options;
    ChatSession session{view, options};

    explicit Client(const QString &address)
    {
        options.History = false;
        options.PortFS = kFilePort;
        options.PortFC = kFilePort + 1;
        session.setLocalAddress(address);
        session.setTransferPanel(&panel);
        session.setTransferPorts(kFilePort, kFilePort + 1);
    }
    FileTransfer &core() { return *fileTransferOf(session.fileTransfer()); }
    void connectTo(const QString &nick)
    {
        view.answer = {true, kServer, QString::number(kChatPort), nick};
        session.connectToServer();
    }
    // The user list's selection, as the user makes it.
    void select(const QString &nick) { view.selectedRow = session.roster().lastRowWithNick(nick, false); }
    qsizetype noticesOf(const QString &line) const { return view.notices.count(line); }
};
} // namespace

class TestFileTransferEndToEnd : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<Client> m_anna, m_bob;
    QTemporaryDir m_files;
    qint64 m_chosen = 0; // bytes of every file Anna chose so far

    // How long the relay's one live transfer has carried nothing, as its admin port tells;
    // -1 while it tells of none.
    qint64 relayIdleMs()
    {
        const QByteArray answer = m_server->admin("transfers");
        for (const QByteArray &line : answer.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 6)
                return fields.last().toLongLong();
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911;
        m_server = std::make_unique<ServerProcess>(
            kServer, kChatPort, ChatSession::sideConnectionPort, kAdminPort,
            QStringList{u"--file-port"_s, QString::number(kFilePort), u"--file-recipient-port"_s,
                        QString::number(kFilePort), u"--file-idle-timeout"_s, QString::number(kRelayIdleSeconds)});
        QVERIFY2(m_server->waitReady(), m_server->output().constData());
        m_anna = std::make_unique<Client>(kAnnaAddress);
        m_bob = std::make_unique<Client>(kBobAddress);
        m_anna->connectTo(kAnna);
        QTRY_COMPARE_WITH_TIMEOUT(m_anna->session.roster().rowCount(), 1, 5000);
        m_bob->connectTo(kBob);
        QTRY_COMPARE_WITH_TIMEOUT(m_anna->session.roster().rowCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->session.roster().rowCount(), 2, 5000);
        // The server lists each one under the address its connection comes from.
        const RosterModel &list = m_anna->session.roster();
        QCOMPARE(list.entry(list.lastRowWithNick(kBob, false)).Address, kBobAddress);
        QCOMPARE(list.entry(list.lastRowWithNick(kAnna, false)).Address, kAnnaAddress);
        for (Client *c : {m_anna.get(), m_bob.get()}) {
            QVERIFY2(c->view.notices.isEmpty(), qPrintable(c->view.notices.join(u'\n')));
            QVERIFY(c->core().endpoints().dataActive() && c->core().endpoints().ackActive());
            QCOMPARE(c->core().endpoints().dataEndpoint()->localAddress().toString(),
                     c == m_anna.get() ? kAnnaAddress : kBobAddress);
        }
    }

    void cleanupTestCase()
    {
        m_bob.reset();
        m_anna.reset();
        m_server.reset();
    }

    // Whole files, byte for byte, with what each side shows on the way. Before "Принять"
    // the recipient sees who sends and how big the file is, and nothing is acknowledged: the
    // send waits after its first block. Once accepted, the send completes by itself. The
    // 100 MB file takes a few seconds here.
    void fileArrivesWhole_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("acceptFirst");
        QTest::newRow("0 bytes") << qint64(0) << true;
        QTest::newRow("1 byte") << qint64(1) << false;
        QTest::newRow("40000 bytes") << qint64(40000) << true;
        QTest::newRow("40001 bytes") << qint64(40001) << false;
        QTest::newRow("100 MB, accepted after the first block") << qint64(100) * 1024 * 1024 << false;
    }
    void fileArrivesWhole()
    {
        QFETCH(qint64, size);
        QFETCH(bool, acceptFirst);
        Client &anna = *m_anna, &bob = *m_bob;
        const qint64 packets = packetCount(size);
        QTemporaryDir inbox;
        bob.core().setReceiveFolder(inbox.path());
        const QString name = u"файл-%1.bin"_s.arg(size);
        const QString path = m_files.filePath(name);
        const QByteArray digest = writeFile(path, size, quint32(size));
        bob.panel.mode = PanelMode::Hidden;
        const qsizetype announcedToAnna = anna.noticesOf(kAnnounced), announcedToBob = bob.noticesOf(kAnnounced);
        const qsizetype bobBoxes = bob.view.boxes.size();

        anna.select(kBob);
        anna.core().openPanelForSelectedUser();
        QCOMPARE(anna.panel.mode, PanelMode::Sender);
        anna.core().chooseFile(path);
        m_chosen += size;
        QCOMPARE(anna.panel.fileLabel, name);
        QCOMPARE(anna.panel.sizeLabel, sizeLabel(size));
        QCOMPARE(anna.panel.sizeHint, sizeHint(size, localDecimalPoint()));
        QCOMPARE(anna.panel.transferred, packetsText(packetMillionths(m_chosen), localDecimalPoint()));

        bob.select(kAnna); // whom the completion notice names
        anna.core().send();
        QTRY_COMPARE_WITH_TIMEOUT(bob.panel.mode, PanelMode::Recipient, 5000);
        QCOMPARE(bob.panel.offerText, u"Анна хочет передать Вам файл. Принять?"_s);
        QCOMPARE(bob.panel.fileLabel, u"от Анна"_s);
        if (acceptFirst) {
            bob.core().accept();
        } else {
            // The header tells the size; the first block waits at the recipient's, unacknowledged.
            QTRY_COMPARE_WITH_TIMEOUT(bob.panel.sizeLabel, packets == 1 ? sizeLabel(size) : announcedSizeLabel(packets),
                                      10000);
            QCOMPARE(bob.panel.sizeHint, packetCountHint(packets));
            QTRY_VERIFY_WITH_TIMEOUT(bob.core().receiver().heldBytes() > 0, 10000);
            QCOMPARE(bob.panel.mode, PanelMode::Recipient);
            QVERIFY(filesIn(inbox.path()).isEmpty());
            QVERIFY(!bob.view.strip.visible);
            QVERIFY(anna.core().sending());
            QCOMPARE(anna.core().sender().sent(), 1);
            QCOMPARE(anna.core().sender().phase(), FileSender::Phase::Waiting);
            QCOMPARE(anna.view.strip.text, packetStatus(1, true));
            bob.core().accept();
            QCOMPARE(bob.panel.mode, packets == 1 ? PanelMode::Received : PanelMode::Receiving);
        }
        // Stop-and-wait: the next block leaves when the last one is acknowledged, so the wait
        // must handle each datagram as it comes.
        QVERIFY2(waitHandlingEvents([&] { return bob.view.boxes.size() > bobBoxes; }, 50000),
                 qPrintable(u"%1 of %2 packets arrived"_s.arg(bob.core().receiver().receivedPackets()).arg(packets)));
        const QString landed = inbox.filePath(u"NEW_FILE.file"_s);
        QCOMPARE(bob.view.boxes.last(), u"Zarnik Client|"_s + completedMessage(landed));
        QCOMPARE(sha256Of(landed), digest);
        QCOMPARE(filesIn(inbox.path()), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(bob.view.strip.text, kCompletedStatus.toString());
        QVERIFY(!bob.view.strip.visible);
        // The panel says the file is in and shows its folder on request; nothing asks again.
        QCOMPARE(bob.panel.mode, PanelMode::Received);
        QCOMPARE(bob.panel.offerText, u"Файл получен: NEW_FILE.file"_s);
        QCOMPARE(bob.panel.sizeLabel, sizeLabel(size));
        bob.core().openReceivedFolder();
        QCOMPARE(bob.panel.foldersOpened.last(), QFileInfo(landed).absolutePath());
        if (packets > 1)
            QVERIFY(bob.view.strips.contains(receiveStatus(packets - 1, packets)));

        QTRY_VERIFY_WITH_TIMEOUT(!anna.core().sending(), 5000);
        QCOMPARE(anna.panel.gaugeMax, packets);
        QCOMPARE(anna.panel.gaugePos, packets);
        QCOMPARE(anna.view.strip.text, kSentStatus.toString());
        if (packets > 0)
            QVERIFY(anna.view.strips.contains(packetStatus(1, true)));
        if (packets > 1)
            QVERIFY(anna.view.strips.contains(packetStatus(packets, false)));
        QVERIFY(!anna.view.strip.visible);
        QVERIFY2(anna.view.boxes.isEmpty(), qPrintable(anna.view.boxes.join(u'\n')));

        // The server's own line about the transfer reaches everyone, once.
        QTRY_COMPARE_WITH_TIMEOUT(anna.noticesOf(kAnnounced), announcedToAnna + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(bob.noticesOf(kAnnounced), announcedToBob + 1, 5000);
    }

    // Nothing passes the relay while the first block waits for "Принять": an answer that
    // comes after the relay's idle time still gets the whole file.
    void lateAnswerGetsTheWholeFile()
    {
        Client &anna = *m_anna, &bob = *m_bob;
        QTemporaryDir inbox;
        bob.core().setReceiveFolder(inbox.path());
        const QString path = m_files.filePath(u"поздний ответ.bin"_s);
        const qint64 size = 3 * kPacketSize + 5;
        const QByteArray digest = writeFile(path, size, 11);
        bob.panel.mode = PanelMode::Hidden;
        const qsizetype bobBoxes = bob.view.boxes.size();
        const qsizetype announcedToAnna = anna.noticesOf(kAnnounced);
        anna.select(kBob);
        anna.core().openPanelForSelectedUser();
        anna.core().chooseFile(path);
        m_chosen += size;
        bob.select(kAnna);
        anna.core().send();
        QTRY_VERIFY_WITH_TIMEOUT(bob.core().receiver().heldBytes() > 0, 10000);
        // Past the idle time by more than the relay's look at idle offers takes.
        QVERIFY(QTest::qWaitFor([&] { return relayIdleMs() >= (kRelayIdleSeconds + 1) * 1000 + 500; }, 15000));
        QVERIFY(anna.core().sending());
        bob.core().accept();
        QVERIFY2(waitHandlingEvents([&] { return bob.view.boxes.size() > bobBoxes; }, 20000),
                 qPrintable(u"%1 of 4 packets arrived"_s.arg(bob.core().receiver().receivedPackets())));
        QCOMPARE(sha256Of(inbox.filePath(u"NEW_FILE.file"_s)), digest);
        QTRY_VERIFY_WITH_TIMEOUT(!anna.core().sending(), 5000);
        QCOMPARE(anna.view.strip.text, kSentStatus.toString());
        QTRY_COMPARE_WITH_TIMEOUT(anna.noticesOf(kAnnounced), announcedToAnna + 1, 5000);
    }

    // "Отмена" while the file travels ends the send and closes its file; the receiving side
    // notices the silence and removes what it had; nothing is left on either side.
    void senderCancelsMidway()
    {
        Client &anna = *m_anna, &bob = *m_bob;
        QTemporaryDir inbox;
        bob.core().setReceiveFolder(inbox.path());
        const QString path = m_files.filePath(u"большой.bin"_s);
        writeFile(path, 20 * 1024 * 1024, 7);
        bob.panel.mode = PanelMode::Hidden;
        const qsizetype bobBoxes = bob.view.boxes.size();
        anna.select(kBob);
        anna.core().openPanelForSelectedUser();
        anna.core().chooseFile(path);
        anna.core().send();
        QTRY_COMPARE_WITH_TIMEOUT(bob.panel.mode, PanelMode::Recipient, 5000);
        bob.core().accept();
        QVERIFY(QTest::qWaitFor([&] { return bob.core().receiver().receivedPackets() >= 3; }, 10000));
        anna.core().cancel();
        QVERIFY(!anna.core().sending());
        QVERIFY(!openFdTo(path));
        QCOMPARE(anna.view.strip.text, kSendCancelledStatus.toString());
        QVERIFY(!anna.core().endpoints().dataActive() && !anna.core().endpoints().ackActive());
        const qint64 got = bob.core().receiver().receivedPackets();
        QVERIFY(got < packetCount(20 * 1024 * 1024));
        QCOMPARE(filesIn(inbox.path()), QStringList{u"NEW_FILE.file.part"_s});

        bob.core().receiveIdleTick(); // the silence timer's tick
        QVERIFY(filesIn(inbox.path()).isEmpty());
        QCOMPARE(bob.view.strip.text, kReceiveStalledStatus.toString());
        QCOMPARE(filesIn(m_files.path()).filter(u".part"_s), QStringList{});
        QCOMPARE(bob.view.boxes.size(), bobBoxes);
    }
};

QTEST_GUILESS_MAIN(TestFileTransferEndToEnd)
#include "tst_filetransfer.moc"
