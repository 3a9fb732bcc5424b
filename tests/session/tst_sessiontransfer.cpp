// The session's file transfer against a chat server and a peer played by the test (not
// zarnik-server): the exact units on the chat connection, the exact datagrams with their
// addresses and ports, and what the session shows.
#include "FakeSessionView.h"
#include "ScriptedServer.h"
#include "TransferFixture.h"

#include "sockets/FileTransfer.h"
#include "LinkedNetwork.h"
#include "filetransfer/TransferRules.h"
#include "wire/Codec.h"
#include "sockets/ChatSocket.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace transfer;

namespace {
const QString kServer = u"127.0.83.1"_s;
const QString kOwn = u"127.0.83.2"_s;
const QString kBob = u"127.0.83.3"_s;
constexpr quint16 kChatPort = 24150;
constexpr quint16 kData = 26000; // PortFS and "Порт для отправки файлов:"
constexpr quint16 kAck = 26001;  // PortFC and "Порт для принятия файлов:"

QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(5);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate());
    return b;
}

// One session as "Анна" on its own address, the chat server, the server's relay and Боб's
// two endpoints. The options are as they come, but for the ports.
struct Rig {
    ScriptedServer main, side;
    UdpStation relay, bobData, bobAck;
    FakeSessionView view;
    RecordingTransferView panel;
    Options options;
    ChatSession session{view, options};
    QTemporaryDir folder;

    Rig()
    {
        options.History = false;
        main.greeting = "#N";
        if (geteuid() != 0)
            ChatSession::sideConnectionPort = 24911;
        options.PortFS = kData;
        options.PortFC = kAck;
        session.setLocalAddress(kOwn);
        session.setTransferPanel(&panel);
        session.setTransferPorts(kData, kAck);
        session.fileTransfer().setReceiveFolder(folder.path());
    }
    FileTransfer &core() { return *fileTransferOf(session.fileTransfer()); }
    bool listen()
    {
        return main.listen(kServer, kChatPort) && side.listen(kServer, ChatSession::sideConnectionPort)
               && relay.bind(kServer, kData) && bobData.bind(kBob, kData) && bobAck.bind(kBob, kAck);
    }
    // Logs in as "Анна" and lists Боб beside her, Боб selected.
    bool logIn()
    {
        const int mains = main.connections();
        view.answer = {true, kServer, QString::number(kChatPort), u"Анна"_s};
        session.connectToServer();
        if (!main.waitForConnections(mains + 1) || !main.waitForUnits(mains, 1))
            return false;
        main.send(mains, u"#UАнна|Онлайн|Нет|%1|1.7.7|0 мин|0|;Боб|Онлайн|Нет|%2|1.7.7|0 мин|0|;"_s.arg(kOwn, kBob));
        if (!QTest::qWaitFor([&] { return session.roster().rowCount() == 2; }))
            return false;
        view.selectedRow = session.roster().lastRowWithNick(u"Боб"_s, false);
        return true;
    }
    QList<QByteArray> reads() { return main.last().units; }
    QString file(const QByteArray &bytes)
    {
        const QString path = folder.filePath(u"отчёт.bin"_s);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
};

bool drained(QUdpSocket &socket)
{
    return QTest::qWaitFor([&] { return !socket.hasPendingDatagrams(); }, 5000);
}
} // namespace

class TestSessionTransfer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The offer in Windows-1251 on the chat connection, then the header and the blocks from
    // the acknowledgement endpoint to the server, the next block only after Боб's "accept".
    void sendsTheOfferThenTheDatagrams()
    {
        Rig r;
        QVERIFY(r.listen());
        QVERIFY(!r.core().endpoints().dataActive());
        QVERIFY(r.logIn());
        QVERIFY(r.core().endpoints().dataActive() && r.core().endpoints().ackActive());
        QCOMPARE(r.core().endpoints().ackEndpoint()->localAddress(), QHostAddress(kOwn));

        // Whether the server had read the offer when the header reached it.
        qsizetype unitsAtHeader = -1;
        r.relay.onDatagram = [&](const UdpStation::Datagram &) {
            if (unitsAtHeader < 0)
                unitsAtHeader = r.reads().size();
        };
        r.session.fileTransfer().openPanelForSelectedUser();
        QCOMPARE(r.panel.mode, PanelMode::Sender);
        QCOMPARE(r.core().peerAddress(), kBob);
        const QByteArray content = pattern(40001);
        r.core().chooseFile(r.file(content));
        QCOMPARE(r.panel.fileLabel, u"отчёт.bin"_s);
        QCOMPARE(r.panel.sizeLabel, u"39 Кб"_s);
        QCOMPARE(r.panel.transferred, u"1"_s + localDecimalPoint() + u"000025"_s);
        const qsizetype before = r.reads().size();
        r.core().send();

        QVERIFY(QTest::qWaitFor([&] { return r.relay.received.size() == 2; }, 5000));
        QCOMPARE(r.reads().size(), before + 1);
        QCOMPARE(r.reads().last(), "#AF\xc0\xed\xed\xe0|\xc1\xee\xe1|"_ba);
        QCOMPARE(unitsAtHeader, before + 1);
        for (const UdpStation::Datagram &d : r.relay.received) {
            QCOMPARE(d.from, QHostAddress(kOwn));
            QCOMPARE(d.fromPort, kAck);
        }
        QCOMPARE(r.relay.received[0].bytes, "count_buf:2#"_ba);
        QCOMPARE(r.relay.received[1].bytes, content.first(40000));
        QCOMPARE(r.view.strip.text, u"Передача пакета № 1 — ждём согласия получателя"_s);
        QVERIFY(r.view.strip.visible);
        QVERIFY(!r.view.strip.progressVisible);
        QCOMPARE(r.panel.gaugeMax, 2);
        QCOMPARE(r.panel.gaugePos, 1);
        QVERIFY(drained(r.relay.socket));
        QCOMPARE(r.relay.received.size(), 2);

        r.bobData.send("accept", kOwn, kAck);
        QVERIFY(QTest::qWaitFor([&] { return r.relay.received.size() == 3; }, 5000));
        QCOMPARE(r.relay.received[2].bytes, content.sliced(40000));
        QCOMPARE(r.view.strip.text, u"Передача пакета № 2"_s);
        r.bobData.send("accept", kOwn, kAck);
        QVERIFY(QTest::qWaitFor([&] { return !r.core().sending(); }, 5000));
        QCOMPARE(r.view.strip.text, kSentStatus.toString());
        QVERIFY(!r.view.strip.visible);
        QCOMPARE(r.panel.gaugePos, 2);
        QVERIFY(r.view.boxes.isEmpty());
        QCOMPARE(r.view.notices, QStringList{});
    }

    // Боб's offer shows the recipient layout with who sends and, once the header is in, how
    // big the file is; nothing is written or acknowledged before "Принять". Then the blocks
    // are acknowledged straight to Боб's address, port "Порт для принятия файлов:", the file
    // lands, the panel says so, and the completion notice goes out in Windows-1251, whether
    // or not a row is selected.
    void receivesFromTheRelay_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("Боб selected") << true;
        QTest::newRow("nobody selected") << false;
    }
    void receivesFromTheRelay()
    {
        QFETCH(bool, selected);
        Rig r;
        QVERIFY(r.listen());
        QVERIFY(r.logIn());
        if (!selected)
            r.view.selectedRow = -1;
        r.main.send(0, u"#AFБоб|Анна|"_s);
        QTRY_COMPARE(r.panel.mode, PanelMode::Recipient);
        QCOMPARE(r.panel.offerText, u"Боб хочет передать Вам файл. Принять?"_s);
        QCOMPARE(r.panel.fileLabel, u"от Боб"_s);
        QCOMPARE(r.session.state().OfferSender, u"Боб"_s);

        const QByteArray content = pattern(40005);
        r.relay.send("count_buf:2#", kOwn, kData);
        QTRY_COMPARE(r.panel.sizeLabel, u"до 79 Кб"_s);
        QCOMPARE(r.panel.sizeHint, u"Пакетов: 2"_s);
        r.relay.send(content.first(40000), kOwn, kData);
        QVERIFY(QTest::qWaitFor([&] { return r.core().receiver().heldBytes() == 40000; }, 5000));
        QVERIFY(drained(*r.core().endpoints().dataEndpoint()));
        QVERIFY(r.bobAck.received.isEmpty());
        QVERIFY(QDir(r.folder.path()).entryList({u"NEW_FILE*"_s}, QDir::Files).isEmpty());
        QVERIFY(!r.view.strip.visible);
        QCOMPARE(r.panel.mode, PanelMode::Recipient);

        r.core().accept();
        QVERIFY(QTest::qWaitFor([&] { return r.bobAck.received.size() == 1; }, 5000));
        QCOMPARE(r.bobAck.received[0].bytes, "accept"_ba);
        QCOMPARE(r.bobAck.received[0].from, QHostAddress(kOwn));
        QCOMPARE(r.bobAck.received[0].fromPort, kData);
        QCOMPARE(r.panel.mode, PanelMode::Receiving);
        QCOMPARE(r.view.strip.text, receiveStatus(1, 2));
        QVERIFY(r.view.strip.visible);
        QCOMPARE(r.panel.gaugeMax, 2);
        QCOMPARE(r.panel.gaugePos, 1);
        QVERIFY(r.bobData.received.isEmpty() && r.relay.received.isEmpty());

        const qsizetype before = r.reads().size();
        r.relay.send(content.sliced(40000), kOwn, kData);
        QVERIFY(QTest::qWaitFor([&] { return r.bobAck.received.size() == 2; }, 5000));
        const QString landed = r.folder.filePath(u"NEW_FILE.file"_s);
        QTRY_COMPARE(r.view.boxes, QStringList{u"Zarnik Client|"_s + completedMessage(landed)});
        QCOMPARE(readAll(landed), content);
        QCOMPARE(r.view.strip.text, kCompletedStatus.toString());
        QVERIFY(!r.view.strip.visible);
        QCOMPARE(r.panel.mode, PanelMode::Received);
        QCOMPARE(r.panel.offerText, u"Файл получен: NEW_FILE.file"_s);
        QCOMPARE(r.panel.sizeLabel, u"39 Кб"_s);
        QVERIFY(r.main.waitForUnits(0, int(before) + 1));
        QCOMPARE(r.reads().last(), codec::encode(u"#SFПользователь \"Анна\" отправил файл пользователю \"Боб\""_s));
        QCOMPARE(r.reads().last(),
                 "#SF\xcf\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xfc \"\xc0\xed\xed\xe0\" \xee\xf2\xef\xf0\xe0\xe2\xe8\xeb "
                 "\xf4\xe0\xe9\xeb \xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xfe \"\xc1\xee\xe1\""_ba);
    }

    // Datagrams from anyone but the server (the relay) are not taken, even from the peer of
    // the offer; an offer for someone else opens nothing.
    void onlyTheRelayDelivers()
    {
        Rig r;
        QVERIFY(r.listen());
        QVERIFY(r.logIn());
        r.main.send(0, u"#AFБоб|Вера|"_s);
        r.main.send(0, u"#MБоб;привет"_s);
        QTRY_COMPARE(r.view.lines.size(), 1);
        QCOMPARE(r.session.state().OfferRecipient, u"Вера"_s);
        QCOMPARE(r.panel.mode, PanelMode::Hidden);
        r.main.send(0, u"#AFБоб|Анна|"_s);
        QTRY_COMPARE(r.panel.mode, PanelMode::Recipient);
        r.bobAck.send("count_buf:1#", kOwn, kData);
        r.bobAck.send("straight from the peer", kOwn, kData);
        QVERIFY(drained(*r.core().endpoints().dataEndpoint()));
        QVERIFY(r.core().receiver().awaitingHeader());
        QVERIFY(QDir(r.folder.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(!r.view.strip.visible);
    }

    // Connected: both endpoints on, at the ports OK last gave; closed: off, and a waiting send
    // ends with its file closed. Shutdown ends a send and removes a partial file.
    void connectionAndShutdownEndTheTransfer()
    {
        Rig r;
        QVERIFY(r.listen());
        QVERIFY(r.logIn());
        r.core().openPanelForSelectedUser();
        const QString path = r.file(pattern(100000));
        r.core().chooseFile(path);
        r.core().send();
        QVERIFY(QTest::qWaitFor([&] { return r.relay.received.size() == 2; }, 5000));
        // The send waits after its first block for the recipient's answer.
        QCOMPARE(r.view.strip.text, packetStatus(1, true));
        QVERIFY(openFdTo(path));

        // New ports from the options take effect at the next activation, not before.
        r.session.setTransferPorts(kData + 10, kAck + 10);
        QCOMPARE(r.core().endpoints().dataEndpoint()->localPort(), kData);
        r.session.disconnectFromServer();
        QTRY_COMPARE(r.view.strips.last(), u"Разьединено"_s);
        QVERIFY(!r.core().sending());
        QVERIFY(!openFdTo(path));
        QVERIFY(!r.core().endpoints().dataActive() && !r.core().endpoints().ackActive());
        QVERIFY(!r.view.strip.visible);

        QVERIFY(r.logIn());
        QCOMPARE(r.core().endpoints().dataEndpoint()->localPort(), kData + 10);
        QCOMPARE(r.core().endpoints().ackEndpoint()->localPort(), kAck + 10);
        r.session.setTransferPorts(kData, kAck);
        r.session.disconnectFromServer();
        QTRY_COMPARE(r.view.strips.last(), u"Разьединено"_s);
        QVERIFY(r.logIn());

        r.main.send(r.main.connections() - 1, u"#AFБоб|Анна|"_s);
        QTRY_COMPARE(r.panel.mode, PanelMode::Recipient);
        r.core().accept();
        r.relay.send("count_buf:3#", kOwn, kData);
        r.relay.send(QByteArray(40000, 'p'), kOwn, kData);
        QVERIFY(QTest::qWaitFor([&] { return r.bobAck.received.size() == 1; }, 5000));
        QCOMPARE(QDir(r.folder.path()).entryList({u"NEW_FILE*"_s}, QDir::Files), QStringList{u"NEW_FILE.file.part"_s});
        r.core().chooseFile(path);
        r.core().send();
        QVERIFY(QTest::qWaitFor([&] { return r.relay.received.size() == 4; }, 5000));
        QVERIFY(r.core().sending());

        r.session.closeForShutdown();
        QVERIFY(!r.core().sending());
        QVERIFY(!openFdTo(path));
        QVERIFY(QDir(r.folder.path()).entryList({u"NEW_FILE*"_s}, QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionTransfer)
#include "tst_sessiontransfer.moc"
