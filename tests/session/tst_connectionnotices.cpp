// What the user is told about the connection: a failure in words, a connection that is gone,
// and who comes and goes.
#include "HeadlessChat.h"

#include "roster/RosterModel.h"
#include "wire/Codec.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString userList(const QStringList &nicks)
{
    QString unit = u"#U"_s;
    for (const QString &nick : nicks)
        unit += u"%1|Онлайн|Нет|127.0.0.1|1.7.7|0 мин|0|;"_s.arg(nick);
    return unit;
}

const QString kLost = kConnectionLostNotice.toString();

} // namespace

class TestConnectionNotices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureIsToldInWords_data();
    void failureIsToldInWords();
    void lostConnectionSaysSoAndResetsTheList();
    void statusComesBackWithTheReconnection();
    void ownDisconnectIsNoLoss();
    void joinsAndLeavesFromTheListsDifferences_data();
    void joinsAndLeavesFromTheListsDifferences();
};

void TestConnectionNotices::failureIsToldInWords_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("box");
    // Nothing listens on the port of this address.
    QTest::newRow("refused") << u"127.0.94.1"_s << u"Zarnik Client|Сервер не отвечает: соединение отклонено (10061)"_s;
    // A name that never resolves.
    QTest::newRow("no such server") << u"no-such-server.invalid"_s << u"Zarnik Client|Сервер не найден (11001)"_s;
}

void TestConnectionNotices::failureIsToldInWords()
{
    QFETCH(QString, host);
    QFETCH(QString, box);
    HeadlessChat chat(u"127.0.94.1"_s, 24401);
    chat.view.answer = {true, host, u"24401"_s, u"Анна"_s};
    chat.session.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(chat.view.boxes, QStringList{box}, 20000);
    // The status strip keeps the short form with the code.
    QCOMPARE(chat.view.strips.last(), u"Ошибка подключения (%1)"_s.arg(box.section(u'(', -1).chopped(1)));
    QVERIFY(!chat.view.notices.contains(u"local|"_s + kLost));
}

void TestConnectionNotices::lostConnectionSaysSoAndResetsTheList()
{
    HeadlessChat chat(u"127.0.94.2"_s, 24402);
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    chat.main.send(0, userList({u"Анна"_s, u"Боб"_s, u"Вера"_s}));
    QTRY_COMPARE(chat.session.roster().caption(), u"В сети (3)"_s);
    QCOMPARE(chat.view.status, u"Онлайн"_s);

    chat.main.dropAll();
    QTRY_VERIFY(chat.view.notices.contains(u"local|"_s + kLost));
    QCOMPARE(chat.view.notices.count(u"local|"_s + kLost), 1);
    QCOMPARE(chat.session.roster().rowCount(), 0);
    QCOMPARE(chat.session.roster().caption(), u"В сети (0)"_s);
    QCOMPARE(chat.view.status, u"Отключен"_s);
    QCOMPARE(chat.view.statusImage, 3);
    QVERIFY(!chat.view.ui.chatting);
    QVERIFY(chat.view.ui.connectEnabled);
}

// The button shows the connection is gone; the status the user chose is theirs still, and
// the reconnection logs in with it.
void TestConnectionNotices::statusComesBackWithTheReconnection()
{
    HeadlessChat chat(u"127.0.94.3"_s, 24403);
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    chat.session.applyStatus(u"Отошёл"_s, 1);
    chat.main.dropAll();
    QTRY_COMPARE(chat.view.status, u"Отключен"_s);

    chat.session.autoConnectTick();
    QVERIFY(chat.main.waitForConnections(2));
    QVERIFY(chat.main.waitForUnits(1, 1));
    QVERIFY(chat.main.peer(1).units.first().startsWith(codec::encode(u"#NАнна|Отошёл|")));
    QTRY_COMPARE(chat.view.status, u"Отошёл"_s);
    QCOMPARE(chat.view.statusImage, 1);
}

void TestConnectionNotices::ownDisconnectIsNoLoss()
{
    HeadlessChat chat(u"127.0.94.4"_s, 24404);
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    chat.session.disconnectFromServer();
    QTRY_COMPARE(chat.view.strips.last(), u"Разьединено"_s);
    QVERIFY(!chat.view.notices.contains(u"local|"_s + kLost));
    // As it always was: the button keeps the status for the next connect.
    QCOMPARE(chat.view.status, u"Онлайн"_s);

    // Nor is a connect to another server, which closes this one first.
    QVERIFY(chat.logIn(u"Анна"_s));
    QVERIFY(chat.logIn(u"Анна"_s));
    QTRY_VERIFY(chat.main.connections() == 3);
    QVERIFY(!chat.view.notices.contains(u"local|"_s + kLost));
}

void TestConnectionNotices::joinsAndLeavesFromTheListsDifferences_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("off by default") << Options().JoinLeaveLines << QStringList{};
    QTest::newRow("on") << true
                        << QStringList{u"local|Дина входит в чат"_s, u"local|Вера покидает чат"_s,
                                       u"local|Боб покидает чат"_s};
}

void TestConnectionNotices::joinsAndLeavesFromTheListsDifferences()
{
    QFETCH(bool, option);
    QFETCH(QStringList, lines);
    HeadlessChat chat(u"127.0.94.5"_s, 24405);
    chat.options.JoinLeaveLines = option;
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    // The first list is where the comparison starts: nobody "joins" by being there.
    chat.main.send(0, userList({u"Анна"_s, u"Боб"_s, u"Вера"_s}));
    QTRY_COMPARE(chat.session.roster().caption(), u"В сети (3)"_s);
    QCOMPARE(chat.view.notices, QStringList{});
    // A status change is no join: the same nicks again.
    chat.main.send(0, userList({u"Анна"_s, u"Вера"_s, u"Боб"_s}));
    chat.main.send(0, userList({u"Анна"_s, u"Дина"_s}));
    QTRY_COMPARE(chat.session.roster().caption(), u"В сети (2)"_s);
    QCOMPARE(chat.view.notices, lines);

    // A new connection starts comparing anew.
    chat.view.notices.clear();
    chat.session.disconnectFromServer();
    QVERIFY(chat.logIn(u"Анна"_s));
    const int peer = chat.main.connections() - 1;
    chat.main.send(peer, userList({u"Анна"_s, u"Женя"_s}));
    QTRY_COMPARE(chat.session.roster().caption(), u"В сети (2)"_s);
    QTRY_VERIFY(chat.session.roster().rowCount() == 2 && chat.session.roster().entry(1).Nick == u"Женя"_s);
    QCOMPARE(chat.view.notices, QStringList{});
}

QTEST_MAIN(TestConnectionNotices)
#include "tst_connectionnotices.moc"
