// Random and hostile datagrams, seeded, at both file-transfer endpoints: of a headless chat
// session, and of the transfer while idle, while offered a file and while sending one. No
// crash, nothing written that the user did not accept, no block leaving without the peer's
// permission, and a real transfer still goes through afterwards, byte for byte.
#include "HeadlessChat.h"
#include "LinkedNetwork.h"
#include "TransferRig.h"

#include "filetransfer/TransferRules.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

const QString kServer = QStringLiteral("127.0.97.1");
const QString kAnna = QStringLiteral("127.0.97.2");
const QString kBoris = QStringLiteral("127.0.97.3");
const QString kStranger = QStringLiteral("127.0.97.9");
constexpr quint16 kData = 42000, kAck = 42001;

QByteArray randomBytes(QRandomGenerator &random, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(random.bounded(256));
    return b;
}

// One datagram a hostile or broken peer might send: noise, headers that lie, words close to
// the acknowledgement, nothing at all, or more than an endpoint takes.
QByteArray hostileDatagram(QRandomGenerator &random)
{
    static const QList<QByteArray> counts{"0", "1", "-1", "2147483648", "99999999999999999999", "", "1e3", " 2",
                                          "3x", "0x10", "\xff"};
    switch (random.bounded(8)) {
    case 0: return "count_buf:" + counts[random.bounded(int(counts.size()))] + "#" + randomBytes(random, random.bounded(20));
    case 1: return QList<QByteArray>{"accept", "accep", "ACCEPT", "accept\0", "acceptaccept"}[random.bounded(5)];
    case 2: return QByteArray();
    case 3: return randomBytes(random, 40001 + random.bounded(20000));
    case 4: return "count_buf:";
    default: return randomBytes(random, random.bounded(40001));
    }
}

// Sends `n` hostile datagrams from `from` to both endpoints of `to`, then waits until both
// have handled everything that was not lost on the way.
bool storm(QRandomGenerator &random, UdpStation &from, const QString &to, QUdpSocket *data, QUdpSocket *ack, int n,
           bool toAck = true)
{
    for (int i = 0; i < n; ++i) {
        const QByteArray d = hostileDatagram(random);
        from.send(d, to, kData);
        if (toAck)
            from.send(d, to, kAck);
        // Now and then the endpoints catch up, so that not every datagram is lost to a full buffer.
        if (i % 16 == 15)
            QCoreApplication::processEvents();
    }
    return QTest::qWaitFor([&] { return !data->hasPendingDatagrams() && !ack->hasPendingDatagrams(); }, 5000);
}

QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 131 + 7) & 0xff);
    return b;
}

// A file of `size` bytes from Boris through the relay, as it should be: it must land whole.
void receiveGoodFile(TransferRig &rig, UdpStation &relay, UdpStation &borisAck, const QString &folder, qint64 size)
{
    using namespace transfer;
    const qsizetype boxes = rig.view.boxes.size();
    const qsizetype acks = borisAck.received.size();
    const QByteArray content = pattern(size);
    rig.core.offerReceived(QStringLiteral("Boris"), QStringLiteral("Anna"));
    rig.core.accept();
    const qint64 n = packetCount(size);
    relay.send(headerDatagram(n), kAnna, kData);
    for (qint64 k = 1; k <= n; ++k) {
        relay.send(content.mid((k - 1) * kPacketSize, kPacketSize), kAnna, kData);
        QTRY_COMPARE(borisAck.received.size(), acks + k);
    }
    QTRY_COMPARE(rig.view.boxes.size(), boxes + 1);
    QCOMPARE(rig.view.boxes.last().kind, BoxKind::Plain);
    QCOMPARE(readAll(folder + QStringLiteral("/NEW_FILE.file")), content);
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

} // namespace

class TestHostileDatagrams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionEndpointsShrugThemOff();
    void idleTransferTakesNothing();
    void offeredTransferTakesOnlyTheRelay();
    void sendingTransferWaitsForThePeer();
};

void TestHostileDatagrams::sessionEndpointsShrugThemOff()
{
    HeadlessChat chat(QStringLiteral("127.0.97.10"), 24701);
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(QStringLiteral("Анна")));
    UdpEndpoints &udp = fileTransferOf(chat.session.fileTransfer())->endpoints();
    QTRY_VERIFY(udp.dataActive() && udp.ackActive());
    UdpStation stranger, server;
    QVERIFY(stranger.bind(QStringLiteral("127.0.97.11"), 0));
    QVERIFY(server.bind(chat.address, 0));
    QRandomGenerator random(11);
    for (UdpStation *from : {&stranger, &server}) {
        for (int i = 0; i < 200; ++i) {
            const QByteArray d = hostileDatagram(random);
            from->send(d, chat.address, quint16(udp.dataPort()));
            from->send(d, chat.address, quint16(udp.ackPort()));
            if (i % 16 == 15)
                QCoreApplication::processEvents();
        }
    }
    QVERIFY(QTest::qWaitFor([&] {
        return !udp.dataEndpoint()->hasPendingDatagrams() && !udp.ackEndpoint()->hasPendingDatagrams();
    },
                            5000));
    QVERIFY(udp.dataActive() && udp.ackActive());
    QVERIFY(chat.view.boxes.isEmpty());
    chat.main.send(0, QStringLiteral("#MБоб;всё тихо"));
    QTRY_VERIFY(chat.linesContain(QStringLiteral("всё тихо")));
}

void TestHostileDatagrams::idleTransferTakesNothing()
{
    QTemporaryDir folder;
    TransferRig rig(kServer, kAnna, kBoris, kData, kAck, folder.path());
    UdpStation relay, stranger, borisAck;
    QVERIFY(relay.bind(kServer, kData));
    QVERIFY(stranger.bind(kStranger, kData));
    QVERIFY(borisAck.bind(kBoris, kAck));
    QRandomGenerator random(12);
    QUdpSocket *data = rig.core.endpoints().dataEndpoint(), *ack = rig.core.endpoints().ackEndpoint();
    QVERIFY(storm(random, stranger, kAnna, data, ack, 300));
    QVERIFY(storm(random, relay, kAnna, data, ack, 300));
    // No offer was made: nothing is written, acknowledged or shown.
    QVERIFY(filesIn(folder.path()).isEmpty());
    QVERIFY(borisAck.received.isEmpty());
    QVERIFY(rig.view.boxes.isEmpty());
    QCOMPARE(rig.view.mode, PanelMode::Hidden);
    QVERIFY(relay.received.isEmpty());
    receiveGoodFile(rig, relay, borisAck, folder.path(), 100001);
}

void TestHostileDatagrams::offeredTransferTakesOnlyTheRelay()
{
    QTemporaryDir folder;
    TransferRig rig(kServer, kAnna, kBoris, kData, kAck, folder.path());
    UdpStation relay, stranger, borisAck;
    QVERIFY(relay.bind(kServer, kData));
    QVERIFY(stranger.bind(kStranger, kData));
    QVERIFY(borisAck.bind(kBoris, kAck));
    QRandomGenerator random(13);
    QUdpSocket *data = rig.core.endpoints().dataEndpoint(), *ack = rig.core.endpoints().ackEndpoint();
    rig.core.offerReceived(QStringLiteral("Boris"), QStringLiteral("Anna"));

    // Strangers are not even looked at.
    QVERIFY(storm(random, stranger, kAnna, data, ack, 300));
    QVERIFY(filesIn(folder.path()).isEmpty());
    QVERIFY(rig.core.receiver().awaitingHeader());
    QVERIFY(borisAck.received.isEmpty());

    // The relay's garbage may start a transfer; without "Принять" nothing is written or
    // acknowledged, and the user's "Отклонить" leaves nothing behind.
    QVERIFY(storm(random, relay, kAnna, data, ack, 300));
    QVERIFY(filesIn(folder.path()).isEmpty());
    QVERIFY(borisAck.received.isEmpty());
    QVERIFY(rig.core.receiver().heldBytes() <= transfer::kPacketSize);
    rig.core.decline();
    QVERIFY(filesIn(folder.path()).isEmpty());
    receiveGoodFile(rig, relay, borisAck, folder.path(), 80000);
}

void TestHostileDatagrams::sendingTransferWaitsForThePeer()
{
    QTemporaryDir folder;
    TransferRig rig(kServer, kAnna, kBoris, kData, kAck, folder.path());
    UdpStation relay, stranger, borisData;
    QVERIFY(relay.bind(kServer, kData));
    QVERIFY(stranger.bind(kStranger, kAck));
    QVERIFY(borisData.bind(kBoris, kData));
    const QByteArray content = pattern(3 * transfer::kPacketSize);
    const QString source = folder.filePath(QStringLiteral("source.bin"));
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    f.close();
    rig.core.openPanelForSelectedUser();
    rig.core.chooseFile(source);
    rig.core.send();
    QTRY_COMPARE(relay.received.size(), 2); // the header, the first block

    // A stranger's words, acknowledgements included, grant nothing.
    QRandomGenerator random(14);
    QUdpSocket *data = rig.core.endpoints().dataEndpoint(), *ack = rig.core.endpoints().ackEndpoint();
    QVERIFY(storm(random, stranger, kAnna, data, ack, 300));
    QVERIFY(QTest::qWaitFor([&] { return !relay.socket.hasPendingDatagrams(); }, 5000));
    QCOMPARE(relay.received.size(), 2);
    QVERIFY(rig.core.sending());

    // Boris' permission moves it on, block by block, to the end.
    QByteArray sent = relay.received[1].bytes;
    for (int k = 2; k <= 3; ++k) {
        borisData.send("accept", kAnna, kAck);
        QTRY_COMPARE(relay.received.size(), 1 + k);
        sent += relay.received[k].bytes;
    }
    borisData.send("accept", kAnna, kAck);
    QTRY_VERIFY(!rig.core.sending());
    QCOMPARE(sent, content);
}

QTEST_MAIN(TestHostileDatagrams)
#include "tst_hostiledatagrams.moc"
