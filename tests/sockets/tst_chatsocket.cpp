#include "ScriptedServer.h"

#include "sockets/ChatSocket.h"
#include "wire/Codec.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// "#U" with `rows` rows of about 60 bytes each.
QString userList(int rows)
{
    QString list = QStringLiteral("#U");
    for (int i = 0; i < rows; ++i)
        list += QStringLiteral("пользователь%1|Онлайн|Нет|127.0.%2.%3|1.7.7|%4 мин|0|;")
                    .arg(i)
                    .arg(i / 250)
                    .arg(i % 250)
                    .arg(i % 90);
    return list;
}

// A client connected to a scripted server, with every unit it hands on recorded.
struct Link {
    ScriptedServer server;
    ChatSocket client;
    QStringList units;
    bool closed = false;
    QStringList order;      // each unit's first two characters, and "closed", as they came
    QList<qint64> refusals; // the limits of the lists refused

    bool open(const QString &address)
    {
        if (!server.listen(address, 0))
            return false;
        net::ChatLink::Events events;
        events.unitReceived = [this](const QString &u) {
            units << u;
            order << u.left(2);
        };
        events.disconnected = [this] {
            closed = true;
            order << QStringLiteral("closed");
        };
        events.listRefused = [this](qint64 limit) { refusals << limit; };
        client.setEvents(std::move(events));
        client.setEndpoint(address, server.port());
        client.open();
        return server.waitForConnections(1) && QTest::qWaitFor([&] { return client.isOpen(); });
    }
    void serverWrites(const QByteArray &bytes)
    {
        QTcpSocket *s = server.peer(0).socket;
        s->write(bytes);
        s->flush();
    }
};

} // namespace

class TestChatSocket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyUnitIsAReadOfItsOwnInOrder();
    void closeSendsWhatWasQueuedThenCloses();
    void nothingIsSentAfterClose();
    void reopeningDropsUnitsForTheOldConnection();
    void userListIsJoined_data();
    void userListIsJoined();
    void unitRightAfterAListIsItsOwn_data();
    void unitRightAfterAListIsItsOwn();
    void listPieceThatLooksLikeAWordStaysInTheList();
    void listTooLargeIsRefused();
    void listCutForGoodIsHandedOnAfterTheStall();
    void closeDuringAListHandsOnTheListFirst();
};

void TestChatSocket::everyUnitIsAReadOfItsOwnInOrder()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.1")));
    QStringList sent;
    for (int i = 0; i < 20; ++i)
        sent << QStringLiteral("#Pанна;боб;сообщение %1").arg(i) << QStringLiteral("#Yанна;боб;MSGNIL");
    QElapsedTimer clock;
    clock.start();
    for (const QString &u : sent)
        l.client.send(u);
    QVERIFY(l.server.waitForUnits(0, int(sent.size()), 15000));
    QVERIFY(clock.elapsed() >= (sent.size() - 1) * (ChatSocket::kUnitGapMs - 5));
    QList<QByteArray> expected;
    for (const QString &u : sent)
        expected << codec::encode(u);
    QCOMPARE(l.server.peer(0).units, expected);
    QTRY_VERIFY(!l.client.isSending());
}

void TestChatSocket::closeSendsWhatWasQueuedThenCloses()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.2")));
    QTcpSocket *peer = l.server.peer(0).socket;
    bool peerClosed = false;
    QObject::connect(peer, &QTcpSocket::disconnected, peer, [&] { peerClosed = true; });
    l.client.send(QStringLiteral("#Q0|анна|Отключен|Нет|0|"));
    l.client.send(QStringLiteral("#J анна;боб;MSG"));
    l.client.send(QStringLiteral("#Y анна;боб;MSGNIL"));
    l.client.close();
    QVERIFY(!l.client.isOpen());
    QVERIFY(l.client.isActive());
    QVERIFY(QTest::qWaitFor([&] { return peerClosed; }, 5000));
    QCOMPARE(l.server.peer(0).units, (QList<QByteArray>{codec::encode(u"#Q0|анна|Отключен|Нет|0|"),
                                                        codec::encode(u"#J анна;боб;MSG"),
                                                        codec::encode(u"#Y анна;боб;MSGNIL")}));
    QTRY_VERIFY(!l.client.isActive());
    QVERIFY(l.closed);
}

void TestChatSocket::nothingIsSentAfterClose()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.3")));
    l.client.send(QStringLiteral("#Mодин"));
    l.client.send(QStringLiteral("#Mдва"));
    l.client.close();
    l.client.send(QStringLiteral("#Mпосле"));
    QTRY_VERIFY(!l.client.isActive());
    QCOMPARE(l.server.peer(0).units, (QList<QByteArray>{codec::encode(u"#Mодин"), codec::encode(u"#Mдва")}));
    // Nothing the old connection read is handed on after the close.
    QVERIFY(l.units.isEmpty());
}

void TestChatSocket::reopeningDropsUnitsForTheOldConnection()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.4")));
    l.client.send(QStringLiteral("#Mпервое"));
    l.client.send(QStringLiteral("#Mстарое"));
    l.client.open();
    QVERIFY(l.server.waitForConnections(2));
    QTRY_VERIFY(l.client.isOpen());
    l.client.send(QStringLiteral("#Mновое"));
    QVERIFY(l.server.waitForUnits(1, 1));
    QCOMPARE(l.server.peer(1).units, QList<QByteArray>{codec::encode(u"#Mновое")});
    QCOMPARE(l.server.peer(0).units, QList<QByteArray>{codec::encode(u"#Mпервое")});
}

void TestChatSocket::userListIsJoined_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cutAt"); // bytes of the first read; 0: the list in one write

    QTest::newRow("short list in one read") << 3 << 0;
    QTest::newRow("cut inside a row") << 40 << 1000;
    QTest::newRow("cut inside the first row") << 40 << 5;
    QTest::newRow("room of 5000 in one write") << 5000 << 0;
    QTest::newRow("room of 5000, first read ends on a row") << 5000 << -1;
    QTest::newRow("empty list") << 0 << 0;
}

void TestChatSocket::userListIsJoined()
{
    QFETCH(int, rows);
    QFETCH(int, cutAt);
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.5")));
    const QByteArray list = codec::encode(userList(rows));
    if (cutAt == 0) {
        l.serverWrites(list);
    } else {
        // A first read that is all the client has, then the rest.
        const qsizetype first = cutAt > 0 ? cutAt : list.indexOf(';', 100 * 1000) + 1;
        l.serverWrites(list.left(first));
        QVERIFY(QTest::qWaitFor([&] { return l.client.isJoiningList() || !l.units.isEmpty(); }));
        QVERIFY(l.units.isEmpty());
        l.serverWrites(list.mid(first));
    }
    QVERIFY(QTest::qWaitFor([&] { return !l.units.isEmpty(); }, 5000));
    // A unit after the list, as long a pause later as a server keeps, is a unit of its own.
    QTest::qWait(ChatSocket::kListGapMs * 2);
    l.serverWrites("#ID7");
    QVERIFY(QTest::qWaitFor([&] { return l.units.size() >= 2; }));
    QCOMPARE(l.units.size(), 2);
    QCOMPARE(l.units.at(0).size(), list.size());
    QCOMPARE(l.units.at(0).count(u';'), rows);
    QCOMPARE(l.units.at(0), userList(rows));
    QCOMPARE(l.units.at(1), QStringLiteral("#ID7"));
}

// A server paces its units a few milliseconds apart, closer than the quiet spell that ends a
// list: a read that begins a unit of its own ends the list at once and is not taken into it.
// The same when the list ends in text after its last ";" (or its last entry lacks the ";"):
// that text is no row, and the unit after it is still a unit of its own, not more of the list.
void TestChatSocket::unitRightAfterAListIsItsOwn_data()
{
    QTest::addColumn<QString>("tail"); // after the list's last ";"
    QTest::addColumn<QByteArray>("next");
    QTest::newRow("message") << QString() << codec::encode(u"#Mбоб;привет");
    QTest::newRow("id") << QString() << QByteArray("#ID3");
    QTest::newRow("ban word") << QString() << QByteArray("UnBan");
    QTest::newRow("another list") << QString() << codec::encode(u"#Uанна|Онлайн|Нет|1|1.7.7|0|0|;");
    QTest::newRow("message after text past the last ;") << QStringLiteral("хвост") << codec::encode(u"#Mбоб;привет");
    QTest::newRow("message after an entry without ;") << QStringLiteral("вера|Онлайн|Нет|1|1.7.7|0|0|")
                                                      << codec::encode(u"#Mбоб;привет");
    QTest::newRow("ban word after text past the last ;") << QStringLiteral("x") << QByteArray("Ban");
}

void TestChatSocket::unitRightAfterAListIsItsOwn()
{
    QFETCH(QString, tail);
    QFETCH(QByteArray, next);
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.9")));
    const QString list = userList(3) + tail;
    l.serverWrites(codec::encode(list));
    QVERIFY(QTest::qWaitFor([&] { return l.client.isJoiningList(); }));
    l.serverWrites(next);
    QVERIFY(QTest::qWaitFor([&] { return l.units.size() >= 2; }, 5000));
    QCOMPARE(l.units.at(0), list);
    QCOMPARE(codec::encode(l.units.at(1)), next);
    QVERIFY(!l.client.isJoiningList());
}

// A row that merely begins like a unit's letters is still part of the list.
void TestChatSocket::listPieceThatLooksLikeAWordStaysInTheList()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.10")));
    const QByteArray first = codec::encode(u"#Uанна|Онлайн|Нет|1|1.7.7|0|0|;");
    const QByteArray second = codec::encode(u"Bandit|Онлайн|Нет|1|1.7.7|0|0|;");
    l.serverWrites(first);
    QVERIFY(QTest::qWaitFor([&] { return l.client.isJoiningList(); }));
    l.serverWrites(second);
    QVERIFY(QTest::qWaitFor([&] { return !l.units.isEmpty(); }, 5000));
    QTest::qWait(ChatSocket::kListGapMs * 2);
    QCOMPARE(l.units, QStringList{codec::decode(first + second)});
}

void TestChatSocket::listTooLargeIsRefused()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.6")));
    const QByteArray row = codec::encode(u"x|Онлайн|Нет|127.0.0.1|1.7.7|0|0|;");
    QByteArray list = "#U";
    while (list.size() <= ChatSocket::kMaxListBytes)
        list += row;
    l.serverWrites(list);
    QVERIFY(QTest::qWaitFor([&] { return !l.refusals.isEmpty(); }, 10000));
    QCOMPARE(l.refusals, QList<qint64>{ChatSocket::kMaxListBytes});
    QVERIFY(QTest::qWaitFor([&] { return !l.client.isJoiningList(); }, 5000));
    l.serverWrites("#ID3");
    QVERIFY(QTest::qWaitFor([&] { return !l.units.isEmpty(); }));
    QCOMPARE(l.units, QStringList{QStringLiteral("#ID3")});
}

void TestChatSocket::listCutForGoodIsHandedOnAfterTheStall()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.7")));
    l.serverWrites(codec::encode(u"#Uанна|Онлайн|Нет|1|1.7.7|0|0|;боб|Онл"));
    QVERIFY(QTest::qWaitFor([&] { return !l.units.isEmpty(); }, ChatSocket::kListStallMs + 3000));
    QCOMPARE(l.units, QStringList{QStringLiteral("#Uанна|Онлайн|Нет|1|1.7.7|0|0|;боб|Онл")});
}

void TestChatSocket::closeDuringAListHandsOnTheListFirst()
{
    Link l;
    QVERIFY(l.open(QStringLiteral("127.0.71.8")));
    l.serverWrites(codec::encode(u"#Uанна|Онлайн|Нет|1|1.7.7|0|0|;боб|Онл"));
    QVERIFY(QTest::qWaitFor([&] { return l.client.isJoiningList(); }));
    l.server.dropAll();
    QVERIFY(QTest::qWaitFor([&] { return l.closed; }));
    QCOMPARE(l.order, (QStringList{QStringLiteral("#U"), QStringLiteral("closed")}));
}

QTEST_MAIN(TestChatSocket)
#include "tst_chatsocket.moc"
