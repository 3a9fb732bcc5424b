// The transfer core over real UDP sockets on loopback: against a relay and a peer played by
// the test (exact datagrams, addresses and ports, the chat units), and two cores through an
// in-test relay (whole files, byte for byte).
#include "TransferFixture.h"

#include "wire/Codec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <memory>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace transfer;

namespace {
const QString kServer = u"127.0.41.1"_s;
const QString kAnna = u"127.0.41.2"_s;
const QString kBoris = u"127.0.41.3"_s;
const QString kStranger = u"127.0.41.9"_s;
constexpr quint16 kData = 41000; // PortFS, and the relay's port ("Порт для отправки файлов:")
constexpr quint16 kAck = 41001;  // PortFC ("Порт для принятия файлов:")

QByteArray pattern(qint64 size, quint32 seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

// On loopback a datagram is queued at its destination when writeDatagram returns; once the
// socket has nothing pending, its handler has seen everything sent to it so far.
bool drained(QUdpSocket *socket)
{
    return QTest::qWaitFor([socket] { return !socket->hasPendingDatagrams(); }, 5000);
}

// Takes CAP_NET_BIND_SERVICE out of this thread's effective set, or puts it back, so that
// root sees what every other user sees on ports below 1024.
bool setBindCapability(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= 1u << CAP_NET_BIND_SERVICE;
    else
        data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    return syscall(SYS_capset, &header, data) == 0;
}

struct Side {
    FakeTransferHost host;
    RecordingTransferView view;
    FileTransfer core{host, view};

    Side(const QString &nick, const QString &address, const QString &folder)
    {
        host.nick = nick;
        host.server = kServer;
        host.options.files = true;
        host.options.dataPort = kData;
        host.options.ackPort = kAck;
        core.endpoints().setBindAddress(QHostAddress(address));
        core.endpoints().setPorts(kData, kAck);
        core.setReceiveFolder(folder);
    }
    void selects(const QString &nick, const QString &address)
    {
        host.selected = nick;
        host.selectedAddr = address;
        host.addresses[nick] = address;
    }
};
} // namespace

class TestFileTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_in;  // received files
    QString m_out; // files to send

    QString source(const QByteArray &bytes, const QString &name = u"source.bin"_s)
    {
        const QString path = m_out + u'/' + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
    QStringList received() const { return QDir(m_in).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Anna, set up to send to Boris, with a relay and Boris' data endpoint played here.
    struct SendRig {
        Side anna;
        UdpStation relay, borisData;
        SendRig(const QString &folder) : anna(u"Anna"_s, kAnna, folder)
        {
            anna.selects(u"Boris"_s, kBoris);
            relay.bind(kServer, kData);
            borisData.bind(kBoris, kData);
            anna.core.connectionEstablished();
            anna.core.openPanelForSelectedUser();
        }
        bool blocks(int n)
        {
            return QTest::qWaitFor([&] { return relay.received.size() >= 1 + n; }, 5000);
        }
        void acknowledge() { borisData.send("accept", kAnna, kAck); }
    };

    // Anna, offered a file by Boris, with the relay and Boris' acknowledgement endpoint played here.
    struct ReceiveRig {
        Side anna;
        UdpStation relay, borisAck;
        ReceiveRig(const QString &folder) : anna(u"Anna"_s, kAnna, folder)
        {
            anna.selects(u"Boris"_s, kBoris);
            relay.bind(kServer, kData);
            borisAck.bind(kBoris, kAck);
            anna.core.connectionEstablished();
        }
        void fromRelay(const QByteArray &d) { relay.send(d, kAnna, kData); }
        bool acks(int n)
        {
            return QTest::qWaitFor([&] { return borisAck.received.size() >= n; }, 5000);
        }
        QUdpSocket *dataEndpoint() { return anna.core.endpoints().dataEndpoint(); }
    };

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir(m_dir->path()).mkdir(u"in"_s);
        QDir(m_dir->path()).mkdir(u"out"_s);
        m_in = m_dir->filePath(u"in"_s);
        m_out = m_dir->filePath(u"out"_s);
    }

    // The offer, the header and every block exactly: sizes, source port, destination.
    void sendsExactDatagrams_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QList<int>>("blocks");
        QTest::newRow("0") << qint64(0) << "count_buf:0#"_ba << QList<int>{};
        QTest::newRow("1") << qint64(1) << "count_buf:1#"_ba << QList<int>{1};
        QTest::newRow("40000") << qint64(40000) << "count_buf:1#"_ba << QList<int>{40000};
        QTest::newRow("40001") << qint64(40001) << "count_buf:2#"_ba << QList<int>{40000, 1};
        QTest::newRow("100000") << qint64(100000) << "count_buf:3#"_ba << QList<int>{40000, 40000, 20000};
    }
    void sendsExactDatagrams()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, header);
        QFETCH(QList<int>, blocks);
        SendRig rig(m_in);
        Side &anna = rig.anna;
        QVERIFY(anna.view.unavailable.isEmpty());
        QCOMPARE(anna.view.mode, PanelMode::Sender);
        QCOMPARE(anna.core.peerAddress(), kBoris);

        const QByteArray content = pattern(size);
        const QString path = source(content);
        anna.core.chooseFile(path);
        QCOMPARE(anna.view.fileLabel, u"source.bin"_s);
        QCOMPARE(anna.view.sizeLabel, sizeLabel(size));
        QCOMPARE(anna.view.sizeHint, sizeHint(size, localDecimalPoint()));

        anna.core.send();
        QCOMPARE(anna.host.units, QStringList{u"#AFAnna|Boris|"_s});
        QCOMPARE(codec::encode(anna.host.units.front()), "#AFAnna|Boris|"_ba);
        QCOMPARE(anna.view.gaugeMax, blocks.size());
        QVERIFY(rig.blocks(0));
        QCOMPARE(rig.relay.received[0].bytes, header);
        QCOMPARE(rig.relay.received[0].from, QHostAddress(kAnna));
        QCOMPARE(rig.relay.received[0].fromPort, kAck);

        QByteArray sent;
        for (int k = 1; k <= blocks.size(); ++k) {
            QVERIFY(rig.blocks(k));
            const UdpStation::Datagram &d = rig.relay.received[k];
            QCOMPARE(d.bytes.size(), blocks[k - 1]);
            QCOMPARE(d.fromPort, kAck);
            sent += d.bytes;
            // The first block waits for the recipient's answer, and says so.
            QCOMPARE(anna.view.status(), packetStatus(k, k == 1));
            QCOMPARE(anna.view.gaugePos, k);
            QVERIFY(anna.core.sending());
            QVERIFY(drained(&rig.relay.socket));
            QCOMPARE(rig.relay.received.size(), 1 + k); // nothing leaves before the acknowledgement
            rig.acknowledge();
        }
        QVERIFY(QTest::qWaitFor([&] { return !anna.core.sending(); }, 5000));
        QCOMPARE(sent, content);
        QVERIFY(!openFdTo(path));
        QCOMPARE(rig.relay.received.size(), 1 + blocks.size());
        QCOMPARE(anna.view.status(), kSentStatus.toString());
        QVERIFY(anna.view.boxes.isEmpty());
    }

    // The receiving side: who offers and, from the header on, how big the file is, before
    // anything is acknowledged; then "accept" to the offering user's roster address at the
    // receive port for each block, and the file landing with "#SF" and a panel that says so.
    void receivesAndAcknowledges_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("answerAt"); // datagrams from the relay before "Принять"
        QTest::addColumn<bool>("selection");
        QTest::newRow("0, accepted first") << qint64(0) << 0 << true;
        QTest::newRow("0, accepted after the header") << qint64(0) << 1 << true;
        QTest::newRow("1, accepted first") << qint64(1) << 0 << true;
        QTest::newRow("1, accepted after its block") << qint64(1) << 2 << true;
        QTest::newRow("40001, accepted first") << qint64(40001) << 0 << true;
        QTest::newRow("40001, accepted after the header") << qint64(40001) << 1 << true;
        QTest::newRow("40001, accepted after the first block") << qint64(40001) << 2 << true;
        QTest::newRow("100000, nobody selected") << qint64(100000) << 2 << false;
    }
    void receivesAndAcknowledges()
    {
        QFETCH(qint64, size);
        QFETCH(int, answerAt);
        QFETCH(bool, selection);
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        if (!selection)
            anna.host.selected.clear();
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        QCOMPARE(anna.view.mode, PanelMode::Recipient);
        QCOMPARE(anna.view.offerText, u"Boris хочет передать Вам файл. Принять?"_s);
        QCOMPARE(anna.view.fileLabel, u"от Boris"_s);
        QCOMPARE(anna.view.sizeLabel, kUnknownSizeLabel.toString());
        QVERIFY(!anna.view.statusPanel);

        const QByteArray content = pattern(size, 7);
        const qint64 n = packetCount(size);
        QList<QByteArray> datagrams{headerDatagram(n)};
        for (qint64 k = 1; k <= n; ++k)
            datagrams << content.mid((k - 1) * kPacketSize, kPacketSize);
        qsizetype acked = 0;
        for (int i = 0; i < datagrams.size() || i == answerAt; ++i) {
            if (i == answerAt) {
                anna.core.accept();
                // The block that waited is written and acknowledged now.
                if (i > 1)
                    QVERIFY(rig.acks(int(++acked)));
            }
            if (i == datagrams.size())
                break;
            rig.fromRelay(datagrams[i]);
            if (i < answerAt || i == 0) {
                QVERIFY(drained(rig.dataEndpoint()));
            } else {
                QVERIFY(rig.acks(int(++acked)));
            }
            if (i < answerAt) {
                // Nothing of the file is kept or acknowledged before the answer...
                QVERIFY(rig.borisAck.received.isEmpty());
                QVERIFY(received().isEmpty());
                QCOMPARE(anna.view.mode, PanelMode::Recipient);
                // ... but the panel tells the size as soon as the header does.
                const QString size0 = i == 1 && n == 1 ? sizeLabel(size) : announcedSizeLabel(n);
                QCOMPARE(anna.view.sizeLabel, size0);
                QCOMPARE(anna.view.sizeHint, packetCountHint(n));
            }
        }
        for (qsizetype k = 0; k < rig.borisAck.received.size(); ++k) {
            const UdpStation::Datagram &ack = rig.borisAck.received[k];
            QCOMPARE(ack.bytes, "accept"_ba);
            QCOMPARE(ack.from, QHostAddress(kAnna));
            QCOMPARE(ack.fromPort, kData);
        }
        const QString final = m_in + u"/NEW_FILE.file"_s;
        QCOMPARE(received(), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(readAll(final), content);
        QCOMPARE(anna.view.status(), u"Файл передан"_s);
        QVERIFY(!anna.view.statusPanel);
        // The panel says it is done, names the file and can show its folder.
        QCOMPARE(anna.view.mode, PanelMode::Received);
        QCOMPARE(anna.view.offerText, u"Файл получен: NEW_FILE.file"_s);
        QCOMPARE(anna.view.sizeLabel, sizeLabel(size));
        anna.core.openReceivedFolder();
        QCOMPARE(anna.view.foldersOpened, QStringList{QFileInfo(final).absolutePath()});
        // The notice goes whether or not a row is selected: the sender takes the selection's place.
        QCOMPARE(anna.host.units, QStringList{u"#SFПользователь \"Anna\" отправил файл пользователю \"Boris\""_s});
        QCOMPARE(codec::encode(anna.host.units.front()),
                 "#SF\xcf\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xfc \"Anna\" \xee\xf2\xef\xf0\xe0\xe2\xe8\xeb "
                 "\xf4\xe0\xe9\xeb \xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xfe \"Boris\""_ba);
        QVERIFY(QTest::qWaitFor([&] { return !anna.view.boxes.isEmpty(); }, 5000));
        QCOMPARE(anna.view.boxes.front().kind, BoxKind::Plain);
        QCOMPARE(anna.view.boxes.front().text, completedMessage(final));
        QCOMPARE(rig.borisAck.received.size(), n);
        // "Принять" once more does nothing: the offer is used up.
        anna.core.accept();
        QCOMPARE(anna.view.mode, PanelMode::Received);
        QCOMPARE(rig.borisAck.received.size(), n);
    }

    // "Принимать всегда" answers every offer at once, where file transfer is allowed; alone
    // it leaves the question to the user.
    void acceptAlwaysAnswersAtOnce_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("with «Разрешить передачу файлов»") << true;
        QTest::newRow("without it") << false;
    }
    void acceptAlwaysAnswersAtOnce()
    {
        QFETCH(bool, files);
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        anna.host.options.acceptAlways = true;
        anna.host.options.files = files;
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        QCOMPARE(anna.view.mode, files ? PanelMode::Receiving : PanelMode::Recipient);
        rig.fromRelay("count_buf:1#");
        rig.fromRelay("whole");
        if (!files) {
            QVERIFY(drained(rig.dataEndpoint()));
            QVERIFY(rig.borisAck.received.isEmpty());
            anna.core.accept();
        }
        QVERIFY(rig.acks(1));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), "whole"_ba);
        QCOMPARE(anna.view.mode, PanelMode::Received);
    }

    // A third user's offer while Boris' file is on its way, at each stage of it: the file
    // still lands whole, the acknowledgements still go to Boris, and the status line says who
    // was turned away.
    void otherOfferKeepsTheIncomingFile_data()
    {
        QTest::addColumn<int>("after"); // datagrams of Boris' transfer before Clara's offer
        QTest::addColumn<bool>("acceptFirst");
        QTest::newRow("offer waiting for Принять") << 0 << false;
        QTest::newRow("offer accepted, no header yet") << 0 << true;
        QTest::newRow("after the header") << 1 << true;
        QTest::newRow("mid-transfer") << 2 << true;
        QTest::newRow("first block held, waiting for Принять") << 2 << false;
    }
    void otherOfferKeepsTheIncomingFile()
    {
        QFETCH(int, after);
        QFETCH(bool, acceptFirst);
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        anna.host.addresses[u"Clara"_s] = kStranger;
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        if (acceptFirst)
            anna.core.accept();
        const QByteArray content = pattern(40000 + 123, 11);
        const QList<QByteArray> datagrams = {headerDatagram(2), content.first(40000), content.sliced(40000)};
        int acked = 0;
        auto deliver = [&](int k) {
            rig.fromRelay(datagrams[k]);
            if (k == 0 || !anna.core.receiver().accepted())
                QVERIFY(drained(rig.dataEndpoint()));
            else
                QVERIFY(rig.acks(++acked));
        };
        for (int k = 0; k < after; ++k)
            deliver(k);

        anna.core.offerReceived(u"Clara"_s, u"Anna"_s);
        QCOMPARE(anna.view.status(), otherOfferStatus(u"Clara"_s));
        QVERIFY(anna.view.statusPanel);
        QCOMPARE(anna.view.mode, acceptFirst ? PanelMode::Receiving : PanelMode::Recipient);
        if (!acceptFirst)
            QCOMPARE(anna.view.offerText, u"Boris хочет передать Вам файл. Принять?"_s);
        QCOMPARE(anna.view.fileLabel, u"от Boris"_s);

        if (!acceptFirst) {
            anna.core.accept();
            if (after == 2)
                QVERIFY(rig.acks(++acked));
        }
        for (int k = after; k < datagrams.size(); ++k)
            deliver(k);
        QCOMPARE(received(), QStringList{u"NEW_FILE.file"_s});
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), content);
        QCOMPARE(anna.view.status(), kCompletedStatus.toString());
        QCOMPARE(rig.borisAck.received.size(), 2);
    }

    // Datagrams from anyone but the relay are dropped without a trace, at both endpoints.
    void strangersAreIgnored()
    {
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        UdpStation stranger;
        QVERIFY(stranger.bind(kStranger, kData));
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        anna.core.accept();
        const QStringList shown = anna.view.statusLines;
        stranger.send("count_buf:9#", kAnna, kData);
        stranger.send("evil", kAnna, kData);
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(anna.core.receiver().awaitingHeader());
        QCOMPARE(anna.view.statusLines, shown);
        QCOMPARE(anna.view.sizeLabel, kUnknownSizeLabel.toString());
        QVERIFY(received().isEmpty());

        rig.fromRelay("count_buf:2#");
        stranger.send(QByteArray(40000, 'x'), kAnna, kData);
        rig.fromRelay(QByteArray(40000, 'g'));
        QVERIFY(rig.acks(1));
        QCOMPARE(anna.core.receiver().expectedPackets(), 2);
        QCOMPARE(anna.core.receiver().receivedPackets(), 1);
        rig.fromRelay("ood");
        QVERIFY(rig.acks(2));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), QByteArray(40000, 'g') + "ood");
        QCOMPARE(rig.borisAck.received.size(), 2);
    }

    // More datagrams than one wake-up reads: the rest are read at the next ones, in order.
    void floodIsReadInTurns()
    {
        ReceiveRig rig(m_in);
        UdpStation stranger;
        QVERIFY(stranger.bind(kStranger, kData));
        rig.anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        for (int i = 0; i < 3 * UdpEndpoints::kMaxPerWake; ++i)
            stranger.send("flood", kAnna, kData);
        rig.fromRelay("count_buf:1#");
        rig.fromRelay("after the flood");
        QVERIFY(QTest::qWaitFor([&] { return rig.anna.core.receiver().heldBytes() == 15; }, 5000));
        QVERIFY(rig.borisAck.received.isEmpty());
        rig.anna.core.accept();
        QVERIFY(rig.acks(1));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), "after the flood"_ba);
    }

    void strangerAcknowledgementsGrantNothing()
    {
        SendRig rig(m_in);
        Side &anna = rig.anna;
        UdpStation stranger;
        QVERIFY(stranger.bind(kStranger, kAck));
        anna.core.chooseFile(source(pattern(100000)));
        anna.core.send();
        QVERIFY(rig.blocks(1));
        stranger.send("accept", kAnna, kAck);
        QVERIFY(drained(anna.core.endpoints().ackEndpoint()));
        QVERIFY(drained(&rig.relay.socket));
        QCOMPARE(rig.relay.received.size(), 2);
        // The relay's own address may acknowledge too.
        rig.relay.send("anything", kAnna, kAck);
        QVERIFY(rig.blocks(2));
        rig.acknowledge();
        QVERIFY(rig.blocks(3));
    }

    // The header that overtakes the offer on the chat connection waits for it, and so does
    // the first block; neither is acknowledged before "Принять".
    void datagramsBeforeTheOfferWaitForIt()
    {
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        rig.fromRelay("count_buf:2#");
        rig.fromRelay("first");
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(rig.borisAck.received.isEmpty());
        QVERIFY(received().isEmpty());
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        QCOMPARE(anna.core.receiver().expectedPackets(), 2);
        QCOMPARE(anna.core.receiver().heldBytes(), 5);
        QCOMPARE(anna.view.sizeLabel, announcedSizeLabel(2));
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(rig.borisAck.received.isEmpty());
        anna.core.accept();
        QVERIFY(rig.acks(1));
        QCOMPARE(anna.core.receiver().receivedPackets(), 1);
        rig.fromRelay("second");
        QVERIFY(rig.acks(2));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), "firstsecond"_ba);
    }

    // An offer to someone else shows nothing and opens nothing.
    void offerForSomeoneElse_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("recipient");
        QTest::newRow("another nick") << u"Boris"_s << u"Clara"_s;
        QTest::newRow("case differs") << u"Boris"_s << u"anna"_s;
        QTest::newRow("no fields") << QString() << QString();
    }
    void offerForSomeoneElse()
    {
        QFETCH(QString, sender);
        QFETCH(QString, recipient);
        ReceiveRig rig(m_in);
        rig.anna.core.offerReceived(sender, recipient);
        QCOMPARE(rig.anna.view.mode, PanelMode::Hidden);
        QVERIFY(rig.anna.view.offerText.isEmpty());
        rig.fromRelay("count_buf:1#");
        rig.fromRelay("data");
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(rig.borisAck.received.isEmpty());
        QVERIFY(received().isEmpty());
    }

    // A datagram longer than 40000 bytes never arrives; the transfer goes on.
    void oversizedDatagramIsNotReceived()
    {
        ReceiveRig rig(m_in);
        rig.anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        rig.anna.core.accept();
        rig.fromRelay("count_buf:1#");
        rig.fromRelay(QByteArray(40001, 'o'));
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(rig.borisAck.received.isEmpty());
        rig.fromRelay(QByteArray(40000, 'k'));
        QVERIFY(rig.acks(1));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), QByteArray(40000, 'k'));
    }

    // The send goes on by the recipient's acknowledgements alone, with the options as they
    // come: the first block waits for the answer (and says so), each acknowledgement lets one
    // more go, and "Принять" of this program's own panel lets nothing go.
    void sendGoesOnByAcknowledgements()
    {
        SendRig rig(m_in);
        Side &anna = rig.anna;
        QCOMPARE(anna.host.options.acceptAlways, false);
        anna.core.chooseFile(source(pattern(100000)));
        anna.core.send();
        QVERIFY(rig.blocks(1));
        QCOMPARE(anna.view.status(), packetStatus(1, true));
        anna.core.accept();
        QVERIFY(drained(&rig.relay.socket));
        QCOMPARE(rig.relay.received.size(), 2);
        rig.acknowledge();
        QVERIFY(rig.blocks(2));
        QCOMPARE(anna.view.status(), packetStatus(2, false));
        QVERIFY(drained(&rig.relay.socket));
        QCOMPARE(rig.relay.received.size(), 3);
        rig.acknowledge();
        QVERIFY(rig.blocks(3));
        QVERIFY(anna.core.sending()); // the last block waits for its acknowledgement too
        rig.acknowledge();
        QVERIFY(QTest::qWaitFor([&] { return !anna.core.sending(); }, 5000));
        QCOMPARE(anna.view.status(), kSentStatus.toString());
        QVERIFY(drained(&rig.relay.socket));
        QCOMPARE(rig.relay.received.size(), 4);
    }

    // A waiting send ends on cancel, on closing the panel, on disconnect and on shutdown,
    // and closes its file; a new send starts afresh.
    void waitingSendEnds_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Отмена") << 0;
        QTest::newRow("x") << 1;
        QTest::newRow("disconnect") << 2;
        QTest::newRow("shutdown") << 3;
    }
    void waitingSendEnds()
    {
        QFETCH(int, how);
        SendRig rig(m_in);
        Side &anna = rig.anna;
        const QString path = source(pattern(100000));
        anna.core.chooseFile(path);
        anna.core.send();
        QVERIFY(rig.blocks(1));
        QVERIFY(openFdTo(path));
        switch (how) {
        case 0: anna.core.cancel(); break;
        case 1: anna.core.closePanel(); break;
        case 2: anna.core.connectionClosed(); break;
        case 3: anna.core.shutdown(); break;
        }
        QVERIFY(!anna.core.sending());
        QVERIFY(!openFdTo(path));
        QVERIFY(!anna.core.endpoints().dataActive());
        QVERIFY(!anna.core.endpoints().ackActive());
        if (how <= 1)
            QCOMPARE(anna.view.status(), kSendCancelledStatus.toString());
        QCOMPARE(anna.view.mode, how == 1 ? PanelMode::Hidden : PanelMode::Sender);
        QCOMPARE(rig.relay.received.size(), 2);

        anna.core.send();
        QCOMPARE(anna.host.units.size(), 2);
        QVERIFY(rig.blocks(2));
        QCOMPARE(rig.relay.received[2].bytes, "count_buf:3#"_ba);
    }

    // "Отправить" while a send runs does nothing: no second offer, no second header.
    void sendWhileSending()
    {
        SendRig rig(m_in);
        Side &anna = rig.anna;
        anna.core.chooseFile(source(pattern(50000)));
        anna.core.send();
        QVERIFY(rig.blocks(1));
        anna.core.send();
        QVERIFY(drained(&rig.relay.socket));
        QCOMPARE(anna.host.units.size(), 1);
        QCOMPARE(rig.relay.received.size(), 2);
        rig.acknowledge();
        QVERIFY(rig.blocks(2));
        QCOMPARE(rig.relay.received[2].bytes.size(), 10000);
    }

    // What stops "Отправить" before anything leaves.
    void nothingIsSent_data()
    {
        QTest::addColumn<int>("why");
        QTest::newRow("no file chosen") << 0;
        QTest::newRow("file gone") << 1;
        QTest::newRow("nobody selected") << 2;
        QTest::newRow("file unreadable") << 3;
        QTest::newRow("oneself selected") << 4;
    }
    void nothingIsSent()
    {
        QFETCH(int, why);
        SendRig rig(m_in);
        Side &anna = rig.anna;
        // A folder is a name that exists but cannot be opened as a file, even by root.
        const QString path = why == 3 ? m_out : source(pattern(10));
        if (why != 0)
            anna.core.chooseFile(path);
        if (why == 1)
            QFile::remove(path);
        if (why == 2)
            anna.host.selected.clear();
        if (why == 4)
            anna.selects(u"Anna"_s, kAnna);
        anna.core.endpoints().deactivate();
        anna.core.send();
        QVERIFY(anna.core.endpoints().dataActive());
        QVERIFY(anna.core.endpoints().ackActive());
        QVERIFY(!anna.core.sending());
        QVERIFY(!openFdTo(path));
        QVERIFY(drained(&rig.relay.socket));
        QVERIFY(rig.relay.received.isEmpty());
        QVERIFY(anna.host.units.isEmpty());
        QCoreApplication::processEvents();
        // A folder: once on choosing, once on sending. Otherwise the status line says why.
        QCOMPARE(anna.view.boxes.size(), why == 3 ? 2 : 0);
        if (why == 3)
            QVERIFY(anna.view.boxes.back().text.startsWith(u"Не удалось открыть файл"_s));
        const QStringView said[] = {kNoFileChosenStatus, kFileGoneStatus, kNoRecipientStatus, {}, kToSelfStatus};
        if (why != 3) {
            QCOMPARE(anna.view.status(), said[why].toString());
            QVERIFY(anna.view.statusPanel);
        }
    }

    // A file that shrinks mid-send ends the send with a message; no short block leaves.
    void fileShrinksMidSend()
    {
        SendRig rig(m_in);
        Side &anna = rig.anna;
        const QString path = source(pattern(100000));
        anna.core.chooseFile(path);
        anna.core.send();
        QVERIFY(rig.blocks(1));
        QVERIFY(QFile::resize(path, 100));
        rig.acknowledge();
        QVERIFY(QTest::qWaitFor([&] { return !anna.view.boxes.isEmpty(); }, 5000));
        QVERIFY2(anna.view.boxes.front().text.startsWith(u"Не удалось прочитать файл"_s),
                 qPrintable(anna.view.boxes.front().text));
        QCOMPARE(anna.view.boxes.front().kind, BoxKind::Error);
        QVERIFY(!anna.core.sending());
        QVERIFY(!openFdTo(path));
        QCOMPARE(rig.relay.received.size(), 2);
    }

    // A port that does not open is reported once per run with the way out, never on every
    // connect; "Отправить" then says why nothing happens.
    void failedActivationReportedOnce()
    {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress(kAnna), kData));
        Side anna(u"Anna"_s, kAnna, m_in);
        anna.selects(u"Boris"_s, kBoris);
        anna.core.connectionEstablished();
        anna.core.connectionClosed();
        anna.core.connectionEstablished();
        QCOMPARE(anna.view.unavailable.size(), 1);
        QVERIFY2(anna.view.unavailable.front().contains(u"Порт 41000 занят"_s), qPrintable(anna.view.unavailable.front()));
        QVERIFY(anna.view.unavailable.front().contains(u"занят другой программой"_s));
        QVERIFY(anna.core.endpoints().ackActive());

        anna.core.openPanelForSelectedUser();
        anna.core.chooseFile(source("x"));
        anna.core.send();
        QVERIFY(QTest::qWaitFor([&] { return !anna.view.boxes.isEmpty(); }, 5000));
        QCOMPARE(anna.view.boxes.front().kind, BoxKind::Error);
        QCOMPARE(anna.view.boxes.front().text, anna.view.unavailable.front());
        QVERIFY(anna.host.units.isEmpty());
    }

    void privilegedPortsNeedTheRight()
    {
        QFile start(u"/proc/sys/net/ipv4/ip_unprivileged_port_start"_s);
        if (!start.open(QIODevice::ReadOnly) || start.readAll().trimmed().toInt() <= 1000)
            QSKIP("ports below 1024 are open to everyone here");
        const bool root = geteuid() == 0;
        const bool dropped = root && setBindCapability(false);
        const auto restore = qScopeGuard([dropped] {
            if (dropped)
                setBindCapability(true);
        });
        if (root && !dropped)
            QSKIP("cannot drop the capability");
        Side anna(u"Anna"_s, kAnna, m_in);
        anna.core.endpoints().setPorts(1000, 1001);
        anna.core.connectionEstablished();
        anna.core.connectionEstablished();
        QCOMPARE(anna.view.unavailable.size(), 1);
        const QString text = anna.view.unavailable.front();
        QVERIFY2(text.contains(u"Порты 1000 и 1001 ниже 1024"_s), qPrintable(text));
        QVERIFY(text.contains(u"от 1024 и выше"_s));
        QVERIFY(text.contains(u"cap_net_bind_service"_s));
    }

    // A header that announces more than the disk can hold is refused with a message,
    // before anything is written or acknowledged.
    void hugeCountIsRefused()
    {
        ReceiveRig rig(m_in);
        rig.anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        rig.fromRelay("count_buf:999999999#");
        rig.fromRelay(QByteArray(40000, 'h'));
        QVERIFY(QTest::qWaitFor([&] { return !rig.anna.view.boxes.isEmpty(); }, 5000));
        QCOMPARE(rig.anna.view.boxes.front().kind, BoxKind::Warning);
        QVERIFY(rig.anna.view.boxes.front().text.startsWith(u"Файл не поместится на диске"_s));
        QCOMPARE(rig.anna.view.status(), kReceiveFailedStatus.toString());
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(rig.borisAck.received.isEmpty());
        QVERIFY(received().isEmpty());
    }

    // Random bytes from the relay: nothing starts without a header, and what follows a
    // header is data, written as it came.
    void randomBytesFromTheRelay()
    {
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        anna.core.accept();
        QRandomGenerator g(5);
        for (int i = 0; i < 50; ++i) {
            QByteArray junk = pattern(g.bounded(1, 40000), i);
            junk[0] = 'x'; // never "count_buf:"
            rig.fromRelay(junk);
        }
        QVERIFY(drained(rig.dataEndpoint()));
        QVERIFY(anna.core.receiver().awaitingHeader());
        QVERIFY(rig.borisAck.received.isEmpty());
        QByteArray expected;
        rig.fromRelay("count_buf:3#");
        for (int i = 0; i < 3; ++i) {
            const QByteArray junk = pattern(g.bounded(1, 40000), 100 + i);
            expected += junk;
            rig.fromRelay(junk);
        }
        QVERIFY(rig.acks(3));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), expected);
    }

    // A roster address that is no host name ("Нет данных") is not looked up: the send
    // goes at once, and acknowledgements from the server still count.
    void rosterAddressThatIsNoHost()
    {
        SendRig rig(m_in);
        Side &anna = rig.anna;
        anna.selects(u"Boris"_s, u"Нет данных"_s);
        anna.core.openPanelForSelectedUser();
        anna.core.chooseFile(source(pattern(50000)));
        anna.core.send();
        QCOMPARE(anna.host.units, QStringList{u"#AFAnna|Boris|"_s});
        QVERIFY(rig.blocks(1));
        rig.relay.send("accept", kAnna, kAck);
        QVERIFY(rig.blocks(2));
    }

    // Without a chat server to relay through, "Отправить" says so and offers nothing.
    void sendWithoutAServer()
    {
        SendRig rig(m_in);
        rig.anna.host.server.clear();
        rig.anna.core.chooseFile(source("x"));
        rig.anna.core.send();
        QVERIFY(rig.anna.host.units.isEmpty());
        QVERIFY(!rig.anna.core.sending());
        QVERIFY(QTest::qWaitFor([&] { return !rig.anna.view.boxes.isEmpty(); }, 5000));
        QCOMPARE(rig.anna.view.boxes.front().text, kNoServerRefusal.toString());
    }

    // An incoming transfer that falls silent is given up and its partial file removed, also
    // while a send of this program's own waits for its acknowledgement.
    void silenceEndsTheIncomingTransfer_data()
    {
        QTest::addColumn<bool>("sending");
        QTest::newRow("nothing sent") << false;
        QTest::newRow("a send of its own waits") << true;
    }
    void silenceEndsTheIncomingTransfer()
    {
        QFETCH(bool, sending);
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        rig.fromRelay("count_buf:2#");
        QVERIFY(drained(rig.dataEndpoint()));
        // The question waits for the user as long as it takes.
        QVERIFY(!anna.core.idleTimerRunning());
        anna.core.receiveIdleTick();
        QVERIFY(anna.core.receiver().offered());
        anna.core.accept();
        rig.fromRelay(QByteArray(40000, 'h'));
        QVERIFY(rig.acks(1));
        QCOMPARE(received(), QStringList{u"NEW_FILE.file.part"_s});
        if (sending) {
            anna.core.chooseFile(source(pattern(50000)));
            anna.core.send();
            QVERIFY(QTest::qWaitFor([&] { return rig.relay.received.size() >= 2; }, 5000));
            QVERIFY(anna.core.sending());
        }
        QVERIFY(anna.core.idleTimerRunning());
        QCOMPARE(anna.core.idleTimeout(), 30000);
        anna.core.receiveIdleTick();
        QVERIFY(received().isEmpty());
        QCOMPARE(anna.view.status(), kReceiveStalledStatus.toString());
        QVERIFY(anna.core.receiver().awaitingHeader());
        rig.fromRelay("late");
        QVERIFY(drained(rig.dataEndpoint()));
        QCOMPARE(rig.borisAck.received.size(), 1);
    }

    // "Отклонить" and "x" remove what came of the file, held or written; "Отклонить" closes
    // only the acknowledgement endpoint and leaves the panel open, saying the file was declined,
    // with nothing left to press.
    void declineAndCloseRemoveThePartialFile_data()
    {
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Отклонить the question") << false << false;
        QTest::newRow("x on the question") << true << false;
        QTest::newRow("x while receiving") << true << true;
    }
    void declineAndCloseRemoveThePartialFile()
    {
        QFETCH(bool, close);
        QFETCH(bool, accepted);
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        if (accepted)
            anna.core.accept();
        rig.fromRelay("count_buf:2#");
        rig.fromRelay(QByteArray(40000, 'd'));
        if (accepted)
            QVERIFY(rig.acks(1));
        else
            QVERIFY(QTest::qWaitFor([&] { return anna.core.receiver().heldBytes() == 40000; }, 5000));
        if (close)
            anna.core.closePanel();
        else
            anna.core.decline();
        QVERIFY(received().isEmpty());
        QCOMPARE(anna.core.receiver().heldBytes(), 0);
        QCOMPARE(anna.view.mode, close ? PanelMode::Hidden : PanelMode::Declined);
        QCOMPARE(anna.core.endpoints().dataActive(), !close);
        QVERIFY(!anna.core.endpoints().ackActive());
        if (!close) {
            QCOMPARE(anna.view.status(), kDeclinedStatus.toString());
            QCOMPARE(anna.view.offerText, u"Файл от Boris отклонён"_s);
            anna.core.accept(); // too late: the offer is used up
            QCOMPARE(anna.view.mode, PanelMode::Declined);
            rig.fromRelay("rest");
            QVERIFY(drained(rig.dataEndpoint()));
        }
        QCOMPARE(rig.borisAck.received.size(), accepted ? 1 : 0);
        QVERIFY(anna.host.units.isEmpty());
        QVERIFY(received().isEmpty());
    }

    // "Отмена" and "x" switch both endpoints off; a file offered afterwards still arrives.
    void offerAfterCancelStillArrives_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("Отмена") << false;
        QTest::newRow("x") << true;
    }
    void offerAfterCancelStillArrives()
    {
        QFETCH(bool, close);
        ReceiveRig rig(m_in);
        Side &anna = rig.anna;
        if (close)
            anna.core.closePanel();
        else
            anna.core.cancel();
        QVERIFY(!anna.core.endpoints().dataActive());
        anna.core.offerReceived(u"Boris"_s, u"Anna"_s);
        anna.core.accept();
        rig.fromRelay("count_buf:1#");
        rig.fromRelay("hello");
        QVERIFY(rig.acks(1));
        QVERIFY(QTest::qWaitFor([&] { return !anna.view.boxes.isEmpty(); }, 5000));
        QCOMPARE(readAll(m_in + u"/NEW_FILE.file"_s), "hello"_ba);
        QVERIFY(anna.view.unavailable.isEmpty());
    }

    // "Передано:" adds the packet count of every chosen file.
    void transferredCounts()
    {
        Side anna(u"Anna"_s, kAnna, m_in);
        anna.core.chooseFile(source(QByteArray(1536, 'a'), u"a"_s));
        anna.core.chooseFile(source(QByteArray(2560, 'b'), u"b"_s));
        QCOMPARE(anna.view.transferred, packetsText(packetMillionths(1536 + 2560), localDecimalPoint()));
        QCOMPARE(anna.core.transferredText(), anna.view.transferred);
        anna.core.chooseFile(QString()); // the dialog was cancelled
        anna.core.chooseFile(m_out + u"/missing"_s);
        QVERIFY(QTest::qWaitFor([&] { return !anna.view.boxes.isEmpty(); }, 5000));
        QCOMPARE(anna.view.transferred, packetsText(packetMillionths(1536 + 2560), localDecimalPoint()));
    }

    // Two cores through a relay that forwards from its own address, as the chat server
    // does: whole files arrive byte for byte, each side says what the other expects. With
    // the options as they come, the send waits after its first block until the recipient
    // answers, and completes by itself once it has.
    void twoCoresThroughARelay_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("answer"); // 0: at the offer; 1: after the first block; 2: "Принимать всегда"
        QTest::newRow("0") << qint64(0) << kServer << 0;
        QTest::newRow("1") << qint64(1) << kServer << 0;
        QTest::newRow("40000") << qint64(40000) << kServer << 1;
        QTest::newRow("40001") << qint64(40001) << kServer << 1;
        QTest::newRow("3 MB") << qint64(3000000) << kServer << 1;
        QTest::newRow("3 MB, «Принимать всегда»") << qint64(3000000) << kServer << 2;
        QTest::newRow("server by name") << qint64(90000) << u"localhost"_s << 0;
    }
    void twoCoresThroughARelay()
    {
        QFETCH(qint64, size);
        QFETCH(QString, server);
        QFETCH(int, answer);
        const QString relayAddress = server == u"localhost"_s ? u"127.0.0.1"_s : server;
        QDir(m_in).mkdir(u"anna"_s);
        Side anna(u"Anna"_s, kAnna, m_in + u"/anna"_s);
        Side boris(u"Boris"_s, kBoris, m_in);
        anna.host.server = boris.host.server = server;
        anna.selects(u"Boris"_s, kBoris);
        boris.selects(u"Anna"_s, kAnna);
        boris.host.options.acceptAlways = answer == 2;
        UdpStation relay;
        relay.record = false;
        QVERIFY(relay.bind(relayAddress, kData));
        relay.forwardAddress = QHostAddress(kBoris);
        relay.forwardPort = kData;
        anna.host.onUnit = [&](const QString &unit) {
            QString rest = unit.mid(3);
            const QString from = rest.section(u'|', 0, 0), to = rest.section(u'|', 1, 1);
            boris.core.offerReceived(from, to);
            if (answer == 0)
                boris.core.accept();
        };
        anna.core.connectionEstablished();
        boris.core.connectionEstablished();
        QVERIFY(anna.view.unavailable.isEmpty() && boris.view.unavailable.isEmpty());

        const QByteArray content = pattern(size, 99);
        const qint64 n = packetCount(size);
        anna.core.openPanelForSelectedUser();
        anna.core.chooseFile(source(content));
        anna.core.send();
        QVERIFY(QTest::qWaitFor([&] { return boris.view.mode != PanelMode::Hidden; }, 10000));
        if (answer == 1) {
            QVERIFY(QTest::qWaitFor([&] { return boris.core.receiver().heldBytes() > 0; }, 10000));
            QCOMPARE(boris.view.mode, PanelMode::Recipient);
            QCOMPARE(boris.view.fileLabel, u"от Anna"_s);
            QCOMPARE(boris.view.sizeLabel, n == 1 ? sizeLabel(size) : announcedSizeLabel(n));
            // The send waits for the answer: nothing was acknowledged, nothing more left.
            QVERIFY(QTest::qWaitFor([&] { return relay.count == 2; }, 5000));
            QVERIFY(drained(anna.core.endpoints().ackEndpoint()));
            QVERIFY(anna.core.sending());
            QCOMPARE(anna.core.sender().sent(), 1);
            QCOMPARE(anna.view.status(), packetStatus(1, true));
            QVERIFY(QDir(m_in).entryList(QDir::Files).isEmpty());
            boris.core.accept();
        }
        QVERIFY(QTest::qWaitFor([&] { return !boris.view.boxes.isEmpty(); }, 30000));
        const QString final = m_in + u"/NEW_FILE.file"_s;
        QCOMPARE(boris.view.boxes.front().text, completedMessage(final));
        QCOMPARE(QCryptographicHash::hash(readAll(final), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        QCOMPARE(boris.host.units,
                 QStringList{u"#SFПользователь \"Boris\" отправил файл пользователю \"Anna\""_s});
        QCOMPARE(boris.view.status(), kCompletedStatus.toString());
        QCOMPARE(boris.view.mode, PanelMode::Received);
        QVERIFY(QTest::qWaitFor([&] { return !anna.core.sending(); }, 5000));
        QCOMPARE(anna.view.gaugePos, n);
        QCOMPARE(anna.view.gaugeMax, n);
        QCOMPARE(anna.view.status(), kSentStatus.toString());
        QCOMPARE(relay.count, 1 + n);
        QVERIFY(anna.view.boxes.isEmpty());
        QCOMPARE(QDir(m_in).entryList(QDir::Files), QStringList{u"NEW_FILE.file"_s});
    }

    // The sender's "Отмена" mid-transfer: no partial file is left on either side once the
    // receiving side notices the silence.
    void cancelMidTransferLeavesNoPartialFile()
    {
        Side anna(u"Anna"_s, kAnna, m_out);
        Side boris(u"Boris"_s, kBoris, m_in);
        anna.selects(u"Boris"_s, kBoris);
        boris.selects(u"Anna"_s, kAnna);
        UdpStation relay;
        QVERIFY(relay.bind(kServer, kData));
        relay.forwardAddress = QHostAddress(kBoris);
        relay.forwardPort = kData;
        // The relay passes the header and the first block on, then loses the rest.
        relay.onDatagram = [&](const UdpStation::Datagram &) {
            if (relay.received.size() >= 2)
                relay.forwardPort = 0;
        };
        anna.host.onUnit = [&](const QString &) {
            boris.core.offerReceived(u"Anna"_s, u"Boris"_s);
            boris.core.accept();
        };
        anna.core.connectionEstablished();
        boris.core.connectionEstablished();
        anna.core.openPanelForSelectedUser();
        anna.core.chooseFile(source(pattern(200000)));
        anna.core.send();
        QVERIFY(QTest::qWaitFor([&] { return boris.core.receiver().receivedPackets() == 1; }, 5000));
        anna.core.cancel();
        QCOMPARE(QDir(m_in).entryList(QDir::Files), QStringList{u"NEW_FILE.file.part"_s});
        boris.core.receiveIdleTick();
        QVERIFY(QDir(m_in).entryList(QDir::Files).isEmpty());
        QCOMPARE(QDir(m_out).entryList(QDir::Files), QStringList{u"source.bin"_s});
    }
};

QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
