// zarnik-server as the file-transfer relay: header and data datagrams from the sender of a
// live offer go to that offer's recipient and nowhere else; acknowledgements go directly
// from the recipient to the sender.
#include "ServerFixture.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

const QString kSender = QStringLiteral("sender"), kRecipient = QStringLiteral("recipient"), kThird = QStringLiteral("third");

// A UDP endpoint of a played client: what it receives, with where it came from.
class Endpoint {
public:
    struct Datagram {
        QByteArray bytes;
        QHostAddress from;
        quint16 fromPort;
    };

    bool bind(const QString &address, quint16 port = 0)
    {
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray bytes(int(socket.pendingDatagramSize()), Qt::Uninitialized);
                QHostAddress from;
                quint16 fromPort = 0;
                bytes.resize(socket.readDatagram(bytes.data(), bytes.size(), &from, &fromPort));
                received.push_back({bytes, from, fromPort});
            }
        });
        return socket.bind(QHostAddress(address), port);
    }
    void send(const QByteArray &bytes, const QString &host, quint16 port)
    {
        socket.writeDatagram(bytes, QHostAddress(host), port);
    }
    bool waitFor(qsizetype count)
    {
        return QTest::qWaitFor([&] { return qsizetype(received.size()) >= count; }, kWaitMs);
    }
    QList<QByteArray> contents() const
    {
        QList<QByteArray> out;
        for (const Datagram &d : received)
            out << d.bytes;
        return out;
    }

    QUdpSocket socket;
    std::vector<Datagram> received;
};

} // namespace

class TestFileRelay : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> server;
    std::unique_ptr<Room> room;
    quint16 dataPort = 0; // the recipients' data port, where the relay sends
    // Data endpoints (the relay's destination) of every user, and the sender's
    // acknowledgement endpoint, from which it sends its datagrams.
    std::map<QString, std::unique_ptr<Endpoint>> data;
    std::unique_ptr<Endpoint> senderAcks;

    bool start(const QStringList &arguments = {})
    {
        room.reset();
        data.clear();
        senderAcks.reset();
        server = std::make_unique<ServerUnderTest>();
        room = std::make_unique<Room>(*server);
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return false;
        dataPort = probe.localPort();
        probe.close();
        if (!server->start(QStringList{QStringLiteral("--file-recipient-port"), QString::number(dataPort)} + arguments))
            return false;
        const std::pair<QString, QString> users[] = {{kSender, QStringLiteral("127.0.0.2")},
                                                     {kRecipient, QStringLiteral("127.0.0.3")},
                                                     {kThird, QStringLiteral("127.0.0.4")}};
        for (const auto &[nick, address] : users) {
            if (!room->join({nick}, address))
                return false;
            data[nick] = std::make_unique<Endpoint>();
            if (!data[nick]->bind(address, dataPort))
                return false;
        }
        senderAcks = std::make_unique<Endpoint>();
        return senderAcks->bind(QStringLiteral("127.0.0.2"));
    }

    PlayedClient &user(const QString &nick) { return (*room)[nick]; }

    bool offer(const QString &from, const QString &to)
    {
        const QByteArray unit = cp1251(QStringLiteral("#AF%1|%2|").arg(from, to));
        user(from).main.send(unit);
        if (!user(to).main.waitFor(unit))
            return false;
        room->sync();
        for (auto &c : room->clients)
            c->forget();
        return true;
    }

    void sendToRelay(const QByteArray &bytes, Endpoint &from) { from.send(bytes, server->address, server->fileRelayPort); }

    // What the admin port tells of the live transfers: sender, recipient, relayed, dropped,
    // waiting (idle time left out).
    QList<QByteArray> transfers()
    {
        QList<QByteArray> lines = server->admin(QStringLiteral("transfers"));
        lines.removeLast();
        for (QByteArray &line : lines)
            line = line.left(line.lastIndexOf('\t'));
        return lines;
    }

    // How long the only live transfer has been without a datagram; -1 when none is live.
    qint64 idleMs()
    {
        QList<QByteArray> lines = server->admin(QStringLiteral("transfers"));
        lines.removeLast();
        return lines.size() == 1 ? lines[0].mid(lines[0].lastIndexOf('\t') + 1).toLongLong() : -1;
    }

    // A datagram already sent is handled by the time an admin command sent after it is
    // answered: the server reads every socket that is ready before it waits again.
    void handledSoFar() { QCOMPARE(server->admin(QStringLiteral("help")).last(), QByteArray("ok")); }

private Q_SLOTS:
    void init() { QVERIFY2(start(), "zarnik-server or the played clients did not start"); }
    void cleanup()
    {
        data.clear();
        senderAcks.reset();
        room.reset();
        server.reset();
    }

    void fileArrivesByteIdentical()
    {
        QByteArray file(100 * 1000 + 123, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(file.data()), file.size() / 4);
        QVERIFY(offer(kSender, kRecipient));
        Endpoint &in = *data[kRecipient];
        const int packets = int((file.size() + 39999) / 40000);
        sendToRelay("count_buf:" + QByteArray::number(packets) + '#', *senderAcks);
        QVERIFY(in.waitFor(1));
        QCOMPARE(in.received[0].bytes, "count_buf:" + QByteArray::number(packets) + '#');
        // The relay speaks from its own port, the one the clients send to.
        QCOMPARE(in.received[0].from, QHostAddress(server->address));
        QCOMPARE(in.received[0].fromPort, server->fileRelayPort);
        QByteArray written;
        for (int k = 0; k < packets; ++k) {
            sendToRelay(file.mid(k * 40000, 40000), *senderAcks);
            QVERIFY(in.waitFor(k + 2));
            written += in.received[size_t(k) + 1].bytes;
            // Stop-and-wait: the acknowledgement goes straight to the sender's address.
            in.send("accept", QStringLiteral("127.0.0.2"), senderAcks->socket.localPort());
            QVERIFY(senderAcks->waitFor(k + 1));
        }
        QCOMPARE(written, file);
        QCOMPARE(transfers(), (QList<QByteArray>{"sender\trecipient\t4\t0\t0"}));

        // The completion line is the server's own, whatever the recipient wrote.
        user(kRecipient).main.send(cp1251(QStringLiteral("#SFBanAllTime")));
        const QByteArray line = cp1251(QStringLiteral("#HПользователь \"sender\" отправил файл пользователю \"recipient\""));
        room->verify({{kSender, Conn::Main, line}, {kRecipient, Conn::Main, line}, {kThird, Conn::Main, line}});
        QCOMPARE(transfers(), QList<QByteArray>{});
        // Nothing went anywhere else: not back to the sender, not to the third user.
        QCOMPARE(data[kSender]->received.size(), size_t(0));
        QCOMPARE(data[kThird]->received.size(), size_t(0));
        // The transfer is over: a second completion says nothing.
        user(kRecipient).main.send(cp1251(QStringLiteral("#SF")));
        room->verify({});
    }

    // The recipient's client takes every datagram from the relay for the file it is receiving:
    // while one arrives, a second sender's offer is turned away and its datagrams go nowhere.
    void secondSenderWaitsForTheFirstFile()
    {
        QVERIFY(offer(kSender, kRecipient));
        sendToRelay("count_buf:2#", *senderAcks);
        QVERIFY(data[kRecipient]->waitFor(1));

        Endpoint thirdOut;
        QVERIFY(thirdOut.bind(QStringLiteral("127.0.0.4")));
        user(kThird).main.send("#AFthird|recipient|");
        const QByteArray refusal = cp1251(QStringLiteral("#WФайл не предложен: «recipient» сейчас принимает другой файл. Попробуйте позже."));
        room->verify({{kThird, Conn::Main, refusal}});
        sendToRelay("count_buf:1#", thirdOut);
        handledSoFar();
        sendToRelay(QByteArray(40000, 'a'), *senderAcks);
        QVERIFY(data[kRecipient]->waitFor(2));
        QCOMPARE(data[kRecipient]->contents(), (QList<QByteArray>{"count_buf:2#", QByteArray(40000, 'a')}));
        QCOMPARE(transfers(), (QList<QByteArray>{"sender\trecipient\t2\t0\t0"}));

        // Once the first file is complete, the second sender may offer.
        user(kRecipient).main.send("#SF");
        room->sync();
        for (auto &c : room->clients)
            c->forget();
        QVERIFY(offer(kThird, kRecipient));
    }

    void completionOnlyFromTheRecipientOfALiveTransfer()
    {
        QVERIFY(offer(kSender, kRecipient));
        // Before any datagram went through, there is nothing to announce. (The unit in the
        // client's own words is complete when it arrives; a shorter one would wait for the
        // client to fall quiet, and might be handled after the datagram below.)
        user(kRecipient).main.send(cp1251(QStringLiteral("#SFПользователь \"recipient\" отправил файл пользователю \"sender\"")));
        room->verify({});
        sendToRelay("count_buf:0#", *senderAcks);
        QVERIFY(data[kRecipient]->waitFor(1));
        for (const QString &nick : {kSender, kThird}) {
            user(nick).main.send(cp1251(QStringLiteral("#SFПользователь \"recipient\" отправил файл пользователю \"sender\"")));
            room->verify({});
        }
        user(kRecipient).main.send(cp1251(QStringLiteral("#SF")));
        const QByteArray line = cp1251(QStringLiteral("#HПользователь \"sender\" отправил файл пользователю \"recipient\""));
        room->verify({{kSender, Conn::Main, line}, {kRecipient, Conn::Main, line}, {kThird, Conn::Main, line}});
    }

    // Each row does something whose datagram must not be passed on; then a datagram that must
    // be follows, so that once it has arrived the first one was handled before it.
    void datagramsNotPassedOn_data()
    {
        QTest::addColumn<QString>("attack");
        for (const char *attack : {"stranger", "user without an offer", "recipient to the relay", "longer than 40000",
                                   "offer to oneself", "offer to nobody", "offer in another's name", "recipient left",
                                   "idle past the time-out"})
            QTest::newRow(attack) << QString::fromLatin1(attack);
    }
    void datagramsNotPassedOn()
    {
        QFETCH(QString, attack);
        if (attack == u"idle past the time-out")
            QVERIFY(start({QStringLiteral("--file-idle-timeout"), QStringLiteral("1")}));
        Endpoint stranger;
        QVERIFY(stranger.bind(QStringLiteral("127.0.0.9")));
        Endpoint thirdOut;
        QVERIFY(thirdOut.bind(QStringLiteral("127.0.0.4")));
        const QByteArray bad = "count_buf:1#";
        QString witness = kRecipient; // who receives the datagram that must be passed on

        if (attack == u"stranger") {
            QVERIFY(offer(kSender, kRecipient));
            sendToRelay(bad, stranger);
        } else if (attack == u"user without an offer") {
            QVERIFY(offer(kSender, kRecipient));
            sendToRelay(bad, thirdOut);
        } else if (attack == u"recipient to the relay") {
            QVERIFY(offer(kSender, kRecipient));
            Endpoint back;
            QVERIFY(back.bind(QStringLiteral("127.0.0.3")));
            sendToRelay(bad, back);
        } else if (attack == u"longer than 40000") {
            QVERIFY(offer(kSender, kRecipient));
            sendToRelay(QByteArray(40001, 'x'), *senderAcks);
        } else if (attack == u"offer to oneself" || attack == u"offer to nobody" || attack == u"offer in another's name") {
            const QByteArray unit = attack == u"offer to oneself"  ? "#AFsender|sender|"
                                    : attack == u"offer to nobody" ? "#AFsender|nobody|"
                                                                   : "#AFthird|recipient|";
            user(kSender).main.send(unit);
            room->sync();
            sendToRelay(bad, *senderAcks);
            handledSoFar();
            QVERIFY(offer(kSender, kRecipient));
        } else if (attack == u"recipient left") {
            QVERIFY(offer(kSender, kRecipient));
            user(kRecipient).main.socket->abort();
            user(kRecipient).side.socket->abort();
            QVERIFY(QTest::qWaitFor([&] { return server->admin(QStringLiteral("users")).size() == 3; }, kWaitMs));
            room->remove(kRecipient);
            QCOMPARE(transfers(), QList<QByteArray>{});
            sendToRelay(bad, *senderAcks);
            handledSoFar();
            QVERIFY(offer(kSender, kThird));
            witness = kThird;
        } else {
            QVERIFY(offer(kSender, kRecipient));
            QVERIFY(QTest::qWaitFor([&] { return transfers().isEmpty(); }, kWaitMs));
            sendToRelay(bad, *senderAcks);
            handledSoFar();
            QVERIFY(offer(kSender, kThird));
            witness = kThird;
        }
        const QByteArray good(40000, 'g');
        sendToRelay(good, *senderAcks);
        QVERIFY(data[witness]->waitFor(1));
        QCOMPARE(data[witness]->contents(), QList<QByteArray>{good});
        for (const auto &[nick, endpoint] : data)
            if (nick != witness)
                QCOMPARE(endpoint->received.size(), size_t(0));
        QCOMPARE(stranger.received.size(), size_t(0));
        QCOMPARE(thirdOut.received.size(), size_t(0));
        QCOMPARE(senderAcks->received.size(), size_t(0));
    }

    // The sender sends the header and its first block at once and then waits for the
    // recipient's "Принять", which the relay does not see: such an offer outlives the idle time
    // (1 s here) up to the answer time; once the answer has come, the idle time holds again.
    void offerWaitsForTheAnswer_data()
    {
        QTest::addColumn<int>("answerSeconds");
        QTest::addColumn<int>("packets");  // the header's count
        QTest::addColumn<int>("before");   // blocks sent before the wait
        QTest::addColumn<bool>("expires"); // the offer ends during the wait
        QTest::newRow("answered after the idle time") << 30 << 3 << 1 << false;
        QTest::newRow("a file of one block, complete after the idle time") << 30 << 1 << 1 << false;
        QTest::newRow("no answer within the answer time") << 2 << 3 << 1 << true;
        QTest::newRow("under way: the idle time again") << 30 << 3 << 2 << true;
    }
    void offerWaitsForTheAnswer()
    {
        QFETCH(int, answerSeconds);
        QFETCH(int, packets);
        QFETCH(int, before);
        QFETCH(bool, expires);
        QVERIFY(start({QStringLiteral("--file-idle-timeout"), QStringLiteral("1"), QStringLiteral("--file-answer-timeout"),
                       QString::number(answerSeconds)}));
        QVERIFY(offer(kSender, kRecipient));
        Endpoint &in = *data[kRecipient];
        sendToRelay("count_buf:" + QByteArray::number(packets) + '#', *senderAcks);
        for (int k = 1; k <= before; ++k) {
            sendToRelay(QByteArray(40000, char('0' + k)), *senderAcks);
            QVERIFY(in.waitFor(1 + k));
        }
        if (expires) {
            QVERIFY(QTest::qWaitFor([&] { return transfers().isEmpty(); }, kWaitMs));
            sendToRelay(QByteArray(40000, 'x'), *senderAcks);
            handledSoFar();
            QCOMPARE(in.received.size(), size_t(1 + before));
            return;
        }
        // Twice the idle time and more, with the relay's look at idle offers in between.
        QVERIFY(QTest::qWaitFor([&] { return idleMs() >= 2500; }, kWaitMs));
        if (packets == 1) {
            user(kRecipient).main.send(cp1251(QStringLiteral("#SF")));
            const QByteArray line = cp1251(QStringLiteral("#HПользователь \"sender\" отправил файл пользователю \"recipient\""));
            room->verify({{kSender, Conn::Main, line}, {kRecipient, Conn::Main, line}, {kThird, Conn::Main, line}});
            return;
        }
        sendToRelay(QByteArray(40000, '2'), *senderAcks);
        QVERIFY(in.waitFor(3));
        QCOMPARE(in.received[2].bytes, QByteArray(40000, '2'));
        QCOMPARE(transfers(), (QList<QByteArray>{"sender\trecipient\t3\t0\t0"}));
    }

    // Datagrams faster than the budget wait for it, a few of them; the rest are dropped.
    void floodOverTheBudgetIsDropped()
    {
        // 64 KiB a second: 64 datagrams a second, 16 at once.
        QVERIFY(start({QStringLiteral("--file-rate"), QStringLiteral("64")}));
        QVERIFY(offer(kSender, kRecipient));
        for (int i = 0; i < 100; ++i)
            sendToRelay("datagram " + QByteArray::number(i), *senderAcks);
        // 16 go at once and 8 wait for the budget and follow; the rest are dropped (one or two
        // more may find the budget refilled if the server reads them a little later).
        QByteArray report;
        QVERIFY(QTest::qWaitFor([&] {
            report = transfers().value(0);
            const QList<QByteArray> f = report.split('\t');
            return f.size() == 5 && f[2].toInt() + f[3].toInt() == 100 && f[4] == "0";
        },
                                kWaitMs));
        const int relayed = report.split('\t')[2].toInt();
        QVERIFY2(relayed >= 24 && relayed <= 27, report.constData());
        QVERIFY(data[kRecipient]->waitFor(relayed));
        QList<QByteArray> expected;
        for (int i = 0; i < relayed; ++i)
            expected << "datagram " + QByteArray::number(i);
        QCOMPARE(data[kRecipient]->contents(), expected);
        // The chat is not touched by it.
        room->sync();
        user(kThird).main.send("#Mthird;still here");
        QVERIFY(user(kSender).main.waitFor("#Mthird;still here"));
    }
};

QTEST_GUILESS_MAIN(TestFileRelay)
#include "tst_filerelay.moc"
