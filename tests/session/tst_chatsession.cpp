#include "FakeSessionView.h"
#include "ScriptedServer.h"

#include "conversation/HistoryName.h"
#include "platform/ProgramFolder.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"
#include "sockets/ChatSocket.h"
#include "wire/Codec.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <unistd.h>

namespace {

// A scripted chat server and one headless session, history off unless a test turns it on.
struct Rig {
    ScriptedServer main, side;
    FakeSessionView view;
    Options options;
    ChatSession session{view, options};
    QString address;

    explicit Rig(const QString &addr) : address(addr)
    {
        options.History = false;
        main.greeting = "#N";
        if (geteuid() != 0)
            ChatSession::sideConnectionPort = 24911;
        // File-transfer ports of this rig alone: other suites running at the same time bind
        // the default ones, and a taken port would add its notice to what a test counts.
        const int last = addr.section(u'.', 3, 3).toInt();
        session.setTransferPorts(30000 + 2 * last, 30001 + 2 * last);
    }
    bool listen() { return main.listen(address, 24009) && side.listen(address, ChatSession::sideConnectionPort); }
    void ask(const QString &nick, const QString &port = QStringLiteral("24009"), bool accept = true)
    {
        view.answer = {accept, address, port, nick};
    }
    // Connects and waits for the login reply.
    bool logIn(const QString &nick)
    {
        const int mains = main.connections(), sides = side.connections();
        ask(nick);
        session.connectToServer();
        return main.waitForConnections(mains + 1) && main.waitForUnits(mains, 1)
               && QTest::qWaitFor([&] { return side.connections() > sides && session.mainConnection()->isOpen(); });
    }
    QList<QByteArray> reads(int peer) { return main.peer(peer).units; }
};

QByteArray readHistory(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QList<QByteArray> encoded(const QStringList &units)
{
    QList<QByteArray> out;
    for (const QString &u : units)
        out << codec::encode(u);
    return out;
}

} // namespace

// The session without any window, against a server scripted by the test.
class TestChatSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginAndTheConnectionsEvents();
    void refusedConnection();
    void badPortClosesTheOpenConnectionFirst();
    void typingAndPrivateMessageTravelAsSeparateReads();
    void statusIsTheSessionsNotTheButtons();
    void privateMessageIsReportedWithItsPane_data();
    void privateMessageIsReportedWithItsPane();
    void banAndLiftAreShown();
    void theRestOfAUnitSeesWhatArrivedWhileItsBoxWasOpen_data();
    void theRestOfAUnitSeesWhatArrivedWhileItsBoxWasOpen();
    void largeUserListIsJoined();
    void unitsAfterAListWithATailAreUnits_data();
    void unitsAfterAListWithATailAreUnits();
    void newNickKeepsTheOldConversationInItsOwnFile();
    void renamedSelfSavesUnderTheNickInUse();
    void linesASaveCouldNotWriteAreNotReadOver();
    void unreadableHistoryIsKeptAside_data();
    void unreadableHistoryIsKeptAside();
    void transferUnavailableIsALocalNotice();
    void closeForShutdownSendsWhatWasQueued();
    void closeForShutdownWaitsOnlyWithAConnection_data();
    void closeForShutdownWaitsOnlyWithAConnection();
    void anIdleSessionRunsOnlyTimeBoundTimers();
    void banTextAndIconFollowTheFlagOnTheNextPass();
};

void TestChatSession::loginAndTheConnectionsEvents()
{
    Rig r(QStringLiteral("127.0.81.1"));
    QVERIFY(r.listen());
    r.session.state().Address = QStringLiteral("10.9.8.7");
    r.session.bringUpToDate(); // the ban text of the first check
    QVERIFY(r.logIn(QStringLiteral("Анна")));
    QCOMPARE(r.reads(0).first(), codec::encode(u"#NАнна|Онлайн|Нет|10.9.8.7|1.7.7|0|0|ZRK1|0|0|"));
    QCOMPARE(r.view.nick, QStringLiteral("Анна"));
    QCOMPARE(r.view.host, QStringLiteral("127.0.81.1"));
    QVERIFY(r.view.ui.chatting);
    QVERIFY(r.view.ui.open);
    QVERIFY(!r.view.ui.connectEnabled);
    QVERIFY(r.view.ui.disconnectEnabled);
    QCOMPARE(r.view.strips.last(), QStringLiteral("Соединение выполнено"));
    QVERIFY(r.view.strips.contains(QStringLiteral("Соединение...")));
    QVERIFY(!r.view.strip.visible);
    QCOMPARE(r.view.status, QStringLiteral("Онлайн"));
    QCOMPARE(r.session.state().Status, QStringLiteral("Онлайн"));
    QVERIFY(r.session.onlineTimer().isActive());
    QVERIFY(r.view.sounds.contains(QStringLiteral("Complete.wav")));

    r.main.send(0, QStringLiteral("#V"));
    QVERIFY(r.main.waitForUnits(0, 2));
    QCOMPARE(r.reads(0).at(1), QByteArray("#R1.7.7"));
    r.main.send(0, QStringLiteral("#ID3"));
    QTRY_COMPARE(r.view.id, QStringLiteral("3"));
    r.session.onlineTick();
    QVERIFY(r.main.waitForUnits(0, 3));
    QCOMPARE(r.reads(0).at(2), QByteArray("#ON3|1|"));

    r.main.dropAll();
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Разьединено"));
    QCOMPARE(r.view.ui, (ConnectionUi{true, false, false, false}));
    QVERIFY(!r.session.onlineTimer().isActive());
    QVERIFY(r.view.sounds.contains(QStringLiteral("Offline.wav")));
    QCOMPARE(r.session.state().Id, QStringLiteral("3"));
}

void TestChatSession::refusedConnection()
{
    Rig r(QStringLiteral("127.0.81.2"));
    r.ask(QStringLiteral("Bob"));
    r.session.connectToServer();
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Ошибка подключения (10061)"));
    QCOMPARE(r.view.boxes, QStringList{QStringLiteral("Zarnik Client|Сервер не отвечает: соединение отклонено (10061)")});
    QCOMPARE(r.view.ui, (ConnectionUi{true, false, false, false}));
    QCOMPARE(r.view.sounds, QStringList{QStringLiteral("Error.wav")});
}

void TestChatSession::badPortClosesTheOpenConnectionFirst()
{
    Rig r(QStringLiteral("127.0.81.3"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("Bob")));
    QTcpSocket *old = r.main.peer(0).socket;
    bool oldClosed = false;
    connect(old, &QTcpSocket::disconnected, old, [&] { oldClosed = true; });
    r.ask(QStringLiteral("Bob2"), QStringLiteral("20x9"));
    r.session.connectToServer();
    QCOMPARE(r.view.boxes, QStringList{QStringLiteral("Zarnik Client|'20x9' is not a valid integer value")});
    QVERIFY(!r.session.mainConnection()->isActive());
    QVERIFY(QTest::qWaitFor([&] { return oldClosed; }));
    QCOMPARE(r.view.ui, (ConnectionUi{true, false, false, false}));
    QCOMPARE(r.main.connections(), 1);
}

void TestChatSession::typingAndPrivateMessageTravelAsSeparateReads()
{
    Rig r(QStringLiteral("127.0.81.4"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("Анна")));
    QVERIFY(r.side.waitForConnections(1));
    r.session.setPrivateBox(true);
    const ComposeInput empty{QString(), QStringLiteral("Bob"), 1};
    r.session.inputKeyPressed(empty);
    const ComposeInput typed{QStringLiteral("ab"), QStringLiteral("Bob"), 1};
    r.session.inputChanged({QStringLiteral("a"), QStringLiteral("Bob"), 1});
    r.session.inputChanged(typed);
    r.session.sendMessage(typed);
    QCOMPARE(r.view.inputCleared, 1);
    // Every unit is a read of its own, in order, on its own connection.
    QVERIFY(r.main.waitForUnits(0, 3));
    QVERIFY(QTest::qWaitFor([&] { return !r.session.mainConnection()->isSending() && !r.session.sideConnection()->isSending(); }));
    QCOMPARE(r.reads(0).mid(1), encoded({QStringLiteral("#YBob;Анна;MSGNIL"), QStringLiteral("#PBob;Анна;ab")}));
    QVERIFY(r.side.waitForUnits(0, 3));
    QCOMPARE(r.side.peer(0).units, encoded({QStringLiteral("#JBob;Анна;MSG"), QStringLiteral("#JBob;Анна;MSG"),
                                            QStringLiteral("#YBob;Анна;MSGNIL")}));
}

void TestChatSession::privateMessageIsReportedWithItsPane_data()
{
    QTest::addColumn<bool>("privateChat");
    QTest::addColumn<bool>("privateBox");
    QTest::addColumn<QString>("reported");
    QTest::newRow("one pane") << false << false << QStringLiteral("public|Bob|hi");
    QTest::newRow("one pane, box ticked") << false << true << QStringLiteral("public|Bob|hi");
    QTest::newRow("private tab, box not ticked") << true << false << QStringLiteral("public|Bob|hi");
    QTest::newRow("private tab, box ticked") << true << true << QStringLiteral("private|Bob|hi");
}

// The view is told where the line went, so that the tray knows whether the user can see it.
void TestChatSession::privateMessageIsReportedWithItsPane()
{
    QFETCH(bool, privateChat);
    QFETCH(bool, privateBox);
    QFETCH(QString, reported);
    Rig r(QStringLiteral("127.0.81.30"));
    r.options.PrivateChat = privateChat;
    r.session.setPrivateBox(privateBox);
    r.session.state().Nick = QStringLiteral("Анна");
    r.session.handleMainUnit(QStringLiteral("#PАнна;Bob;hi"), QTime(9, 5, 3));
    QCOMPARE(r.view.privateMessages, QStringList{reported});
    QCOMPARE(r.view.lines.size(), 1);
    QVERIFY(r.view.lines.first().startsWith(reported.section(u'|', 0, 0)));
}

void TestChatSession::statusIsTheSessionsNotTheButtons()
{
    Rig r(QStringLiteral("127.0.81.5"));
    QVERIFY(r.listen());
    QCOMPARE(r.view.status, QString()); // the window starts with "Отключен" of its own
    r.session.applyStatus(QStringLiteral("Занят"), 4);
    QCOMPARE(r.view.status, QStringLiteral("Занят"));
    QVERIFY(r.logIn(QStringLiteral("Вера")));
    QVERIFY(r.reads(0).first().startsWith(codec::encode(u"#NВера|Занят|")));
    QCOMPARE(r.session.state().Status, QStringLiteral("Занят"));
    r.session.applyStatus(QStringLiteral("Отключен"), 3);
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Разьединено"));
    // Reconnecting from "Отключен" logs in as "Онлайн".
    r.session.autoConnectTick();
    QVERIFY(r.main.waitForUnits(1, 1));
    QVERIFY(r.reads(1).first().startsWith(codec::encode(u"#NВера|Онлайн|")));
}

void TestChatSession::banAndLiftAreShown()
{
    Rig r(QStringLiteral("127.0.81.6"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("Олег")));
    r.main.send(0, QStringLiteral("#B5000"));
    QTRY_VERIFY(r.view.ban.bar.visible);
    QCOMPARE(r.view.ban.bar.maximum, 5000);
    r.session.bringUpToDate();
    QVERIFY(r.view.ban.icon);
    QVERIFY(r.session.banTimer().isActive());
    r.session.banTick();
    QCOMPARE(r.view.ban.bar.position, 4900);
    r.session.sendMessage({QStringLiteral("привет"), QString(), -1});
    QCOMPARE(r.view.boxes.last(), QStringLiteral("Zarnik Client|Вы не можете отправить сообщение! Вас забанили!"));
    QCOMPARE(r.view.inputCleared, 0);
    r.main.send(0, QStringLiteral("UnBan"));
    QTRY_VERIFY(!r.view.ban.bar.visible);
    r.session.bringUpToDate();
    QVERIFY(!r.view.ban.icon);
    QVERIFY(!r.session.banTimer().isActive());
}

// "#FBan" opens a box and then counts a ban. While the box is open a new user list arrives
// and is handled inside it; the count, once the box is closed, starts from that list's
// counter, and a counter that is no number ends the unit with the top-level error instead of
// a report.
void TestChatSession::theRestOfAUnitSeesWhatArrivedWhileItsBoxWasOpen_data()
{
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("report"); // the "#Q" sent after the box, or empty for none
    QTest::addColumn<QString>("error");
    QTest::newRow("a number") << QStringLiteral("7") << QStringLiteral("#Q0|Олег|Онлайн|Нет|8|") << QString();
    QTest::newRow("no number") << QStringLiteral("x") << QString()
                               << QStringLiteral("Zarnik Client|'x' is not a valid integer value");
}

void TestChatSession::theRestOfAUnitSeesWhatArrivedWhileItsBoxWasOpen()
{
    QFETCH(QString, counter);
    QFETCH(QString, report);
    QFETCH(QString, error);
    Rig r(QStringLiteral("127.0.81.31"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("Олег")));
    QTRY_COMPARE(r.session.state().BanText, QStringLiteral("Нет"));
    bool listArrived = false;
    r.view.whileBoxOpen = [&](const QString &, const QString &text) {
        if (text != u"Ban")
            return;
        r.main.send(0, QStringLiteral("#UОлег|Онлайн|Нет|127.0.0.1|1.7.7|1 мин|%1|;").arg(counter));
        listArrived = QTest::qWaitFor([&] { return r.session.roster().rowCount() == 1; });
    };
    const int before = int(r.reads(0).size());
    r.main.send(0, QStringLiteral("#FBan"));
    QTRY_VERIFY(r.view.boxes.contains(QStringLiteral("Zarnik Client|Ban")));
    QVERIFY(listArrived);
    // The version reply comes after whatever the unit sent.
    r.session.handleMainUnit(QStringLiteral("#V"), QTime::currentTime());
    QVERIFY(r.main.waitForUnits(0, before + (report.isEmpty() ? 1 : 2)));
    const QList<QByteArray> sent = r.reads(0).mid(before);
    QCOMPARE(sent.last(), QByteArray("#R1.7.7"));
    if (!report.isEmpty())
        QCOMPARE(sent.first(), codec::encode(report));
    QCOMPARE(sent.size(), report.isEmpty() ? 1 : 2);
    QCOMPARE(r.session.state().BanCount, report.isEmpty() ? counter : QStringLiteral("8"));
    QCOMPARE(r.view.boxes.last(), error.isEmpty() ? QStringLiteral("Zarnik Client|Ban") : error);
}

void TestChatSession::largeUserListIsJoined()
{
    Rig r(QStringLiteral("127.0.81.7"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("user4999")));
    QString list = QStringLiteral("#U");
    for (int i = 0; i < 5000; ++i)
        list += QStringLiteral("user%1|Онлайн|Нет|127.0.%2.%3|1.7.7|%4 мин|0|;").arg(i).arg(i / 250).arg(i % 250).arg(i);
    QTcpSocket *s = r.main.peer(0).socket;
    s->write(codec::encode(list));
    s->flush();
    QTRY_COMPARE_WITH_TIMEOUT(r.session.roster().rowCount(), 5000, 10000);
    QCOMPARE(r.session.roster().caption(), QStringLiteral("В сети (5000)"));
    QCOMPARE(r.session.roster().lastRowWithNick(QStringLiteral("user4999"), true), 4999);
}

// A user list whose end is not a whole row: what follows its last ";" is no row, and the
// messages right after it are messages.
void TestChatSession::unitsAfterAListWithATailAreUnits_data()
{
    QTest::addColumn<QString>("tail");
    QTest::newRow("text after the last ;") << QStringLiteral("мусор в конце");
    QTest::newRow("last entry without ;") << QStringLiteral("вера|Онлайн|Нет|127.0.0.9|1.7.7|1 мин|0|");
}

void TestChatSession::unitsAfterAListWithATailAreUnits()
{
    QFETCH(QString, tail);
    Rig r(QStringLiteral("127.0.81.11"));
    QVERIFY(r.listen());
    r.options.TimeOnChat = false;
    QVERIFY(r.logIn(QStringLiteral("анна")));
    r.main.send(0, QStringLiteral("#Uанна|Онлайн|Нет|127.0.0.2|1.7.7|1 мин|0|;боб|Отошёл|Нет|127.0.0.3|1.7.7|5 мин|0|;")
                       + tail);
    r.main.send(0, QStringLiteral("#Mбоб;первое"));
    r.main.send(0, QStringLiteral("#Mанна;второе"));
    QTRY_COMPARE(r.view.lines.size(), 2);
    QCOMPARE(r.view.lines, (QStringList{QStringLiteral("public|боб> первое\r\n"), QStringLiteral("public|анна> второе\r\n")}));
    const RosterModel &list = r.session.roster();
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.entry(0).Nick, QStringLiteral("анна"));
    QCOMPARE(list.entry(1).Nick, QStringLiteral("боб"));
    QCOMPARE(list.entry(1).Online, QStringLiteral("5 мин"));
    QCOMPARE(list.caption(), QStringLiteral("В сети (2)"));
}

// Connecting under another nick while connected ends the old session first: its conversation
// goes to the file of the nick it was held under, not to the new nick's.
void TestChatSession::newNickKeepsTheOldConversationInItsOwnFile()
{
    Rig r(QStringLiteral("127.0.81.7"));
    QVERIFY(r.listen());
    r.options.History = true;
    const QString first = QStringLiteral("Первый%1").arg(QCoreApplication::applicationPid());
    const QString second = QStringLiteral("Второй%1").arg(QCoreApplication::applicationPid());
    const QString firstFile = platform::writableFile(QStringLiteral("History/") + historyFileName(first));
    const QString secondFile = platform::writableFile(QStringLiteral("History/") + historyFileName(second));
    QDir().mkpath(QFileInfo(firstFile).absolutePath());
    QFile::remove(firstFile);
    QFile::remove(secondFile);

    QVERIFY(r.logIn(first));
    r.main.send(0, QStringLiteral("#Mnick;сказано первому"));
    QTRY_VERIFY(r.view.lines.join(u'\n').contains(QStringLiteral("сказано первому")));
    QVERIFY(r.logIn(second));
    QTRY_VERIFY(QFile::exists(firstFile));
    QFile kept(firstFile);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(kept.readAll()).contains(QStringLiteral("сказано первому")));
    // The new nick's history starts from its own file, which the old session never touched.
    QVERIFY(!QFile::exists(secondFile));
    r.session.disconnectFromServer();
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Разьединено"));
    QVERIFY(QFile::exists(secondFile));
    QFile::remove(firstFile);
    QFile::remove(secondFile);
}

// A nick changed during the session: the conversation is the new nick's from then on, and is
// saved in the file of the nick in use when the connection ends.
void TestChatSession::renamedSelfSavesUnderTheNickInUse()
{
    Rig r(QStringLiteral("127.0.81.12"));
    QVERIFY(r.listen());
    r.options.History = true;
    const QString before = QStringLiteral("До%1").arg(QCoreApplication::applicationPid());
    const QString after = QStringLiteral("После%1").arg(QCoreApplication::applicationPid());
    const QString beforeFile = platform::writableFile(QStringLiteral("History/") + historyFileName(before));
    const QString afterFile = platform::writableFile(QStringLiteral("History/") + historyFileName(after));
    QDir().mkpath(QFileInfo(beforeFile).absolutePath());
    QFile::remove(beforeFile);
    QFile::remove(afterFile);

    QVERIFY(r.logIn(before));
    r.main.send(0, QStringLiteral("#Mbob;сказано до"));
    r.view.nickAnswer = after;
    r.session.changeNick();
    QCOMPARE(r.session.state().Nick, after);
    r.main.send(0, QStringLiteral("#Mbob;сказано после"));
    QTRY_COMPARE(r.view.lines.size(), 2);
    r.session.disconnectFromServer();
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Разьединено"));
    QVERIFY(!QFile::exists(beforeFile));
    QCOMPARE(readHistory(afterFile), FakeSessionView::historyBytes(r.view.lines));

    // And the next connection under that nick goes on from it.
    r.view.lines.clear();
    QVERIFY(r.logIn(after));
    const QString loaded = r.view.loaded.join(u'\n');
    QVERIFY(loaded.contains(QStringLiteral("сказано до")));
    QVERIFY(loaded.contains(QStringLiteral("сказано после")));
    r.session.disconnectFromServer();
    QTRY_VERIFY(!r.session.mainConnection()->isActive());
    QFile::remove(beforeFile);
    QFile::remove(afterFile);
}

// The old nick's file cannot be written when its session ends. The next connect, under
// another nick, would read that nick's file over the pane: the old lines are tried first, and
// while they cannot be written the pane keeps them, bound to their own file.
void TestChatSession::linesASaveCouldNotWriteAreNotReadOver()
{
    Rig r(QStringLiteral("127.0.81.8"));
    QVERIFY(r.listen());
    r.options.History = true;
    const QString first = QStringLiteral("Несохранённый%1").arg(QCoreApplication::applicationPid());
    const QString second = QStringLiteral("Другой%1").arg(QCoreApplication::applicationPid());
    const QString firstFile = platform::writableFile(QStringLiteral("History/") + historyFileName(first));
    const QString secondFile = platform::writableFile(QStringLiteral("History/") + historyFileName(second));
    const QByteArray secondBefore = FakeSessionView::historyBytes({QStringLiteral("давнее второго")});
    QDir().mkpath(QFileInfo(firstFile).absolutePath());
    QFile::remove(firstFile);
    {
        QFile f(secondFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(secondBefore);
    }
    const auto cleanUp = qScopeGuard([&] {
        QDir(firstFile).removeRecursively();
        QFile::remove(firstFile);
        QFile::remove(secondFile);
    });

    QVERIFY(r.logIn(first));
    // A folder where the first nick's file goes, once the connect has looked for the file:
    // no save can write it.
    QVERIFY(QDir().mkpath(firstFile));
    r.main.send(0, QStringLiteral("#Mnick;сказано первому"));
    QTRY_VERIFY(r.view.lines.join(u'\n').contains(QStringLiteral("сказано первому")));
    r.session.disconnectFromServer();
    QTRY_COMPARE(r.view.boxes.size(), 1);
    QVERIFY(r.view.boxes[0].contains(firstFile));
    QCOMPARE(r.view.notices.filter(QStringLiteral("История не сохранена")).size(), 1);

    QVERIFY(r.logIn(second));
    QVERIFY(r.view.loaded.isEmpty()); // the second nick's file was not read over the pane
    QCOMPARE(r.view.boxes.size(), 1); // nor told twice
    r.main.send(1, QStringLiteral("#Mnick;сказано второму"));
    QTRY_VERIFY(r.view.lines.join(u'\n').contains(QStringLiteral("сказано второму")));

    // Mended: the pane's lines go where they belong, the second file stays as it was.
    QVERIFY(QDir(firstFile).removeRecursively());
    r.session.disconnectFromServer();
    QTRY_VERIFY(QFileInfo(firstFile).isFile());
    QFile kept(firstFile);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(kept.readAll());
    QVERIFY(text.contains(QStringLiteral("сказано первому")));
    QVERIFY(text.contains(QStringLiteral("сказано второму")));
    QFile other(secondFile);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), secondBefore);
    QCOMPARE(r.view.notices.filter(QStringLiteral("История сохранена")).size(), 1);

    // From now on the second nick's file is read as ever.
    QVERIFY(r.logIn(second));
    QCOMPARE(r.view.loaded, QStringList{QStringLiteral("давнее второго")});
}

void TestChatSession::unreadableHistoryIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("random bytes") << QByteArray("\x01\x9c\xff\x00garbage\x7f", 13);
    // A history as the session writes it, its second half lost (a full disk, a copy cut short).
    const QByteArray whole = FakeSessionView::historyBytes(
        {QStringLiteral("public|nick: первая строка истории"), QStringLiteral("public|nick: вторая строка истории")});
    QTest::newRow("cut in the middle") << whole.first(whole.size() / 2);
    QTest::newRow("100 000 unclosed braces") << QByteArray(100000, '{');
}

void TestChatSession::unreadableHistoryIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    Rig r(QStringLiteral("127.0.81.8"));
    QVERIFY(r.listen());
    r.options.History = true;
    const QString nick = QStringLiteral("Damaged%1").arg(QCoreApplication::applicationPid());
    const QString file = platform::writableFile(QStringLiteral("History/") + historyFileName(nick));
    const QString aside = file + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(aside);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QVERIFY(r.logIn(nick));
    QCOMPARE(r.view.notices.size(), qsizetype(1));
    QVERIFY2(r.view.notices.first().startsWith(QStringLiteral("local|Zarnik Client> Файл истории не читается. Он сохранён как ")),
             qPrintable(r.view.notices.first()));
    QVERIFY(r.view.notices.first().contains(QFileInfo(aside).fileName()));
    QVERIFY(!QFile::exists(file));
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    kept.close();

    // The next history is a file of its own; the damaged one stays as it was.
    r.main.send(0, QStringLiteral("#Mnick;после"));
    r.session.disconnectFromServer();
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Разьединено"));
    QVERIFY(QFile::exists(file));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    kept.close();
    // A second reading of a good file tells nothing.
    QVERIFY(r.logIn(nick));
    QCOMPARE(r.view.notices.size(), qsizetype(1));
    QFile::remove(file);
    QFile::remove(aside);
}

void TestChatSession::transferUnavailableIsALocalNotice()
{
    Rig r(QStringLiteral("127.0.81.9"));
    QVERIFY(r.listen());
    QUdpSocket busy;
    if (!busy.bind(QHostAddress::AnyIPv4, quint16(r.session.transferDataPort())))
        QSKIP("the data port is taken by someone else already");
    QVERIFY(r.logIn(QStringLiteral("Анна")));
    QCOMPARE(r.view.notices.size(), qsizetype(1));
    QVERIFY(r.view.notices.first().startsWith(QStringLiteral("local|Zarnik Client> Передача файлов недоступна. ")));
    // Said once, with the way out.
    QCOMPARE(r.view.notices.first().count(QStringLiteral("недоступна")), 1);
    QVERIFY(r.view.notices.first().contains(QStringLiteral("Выберите на странице «Передача файлов»")));
    QVERIFY(r.view.boxes.isEmpty());
    r.session.disconnectFromServer();
    QTRY_COMPARE(r.view.strips.last(), QStringLiteral("Разьединено"));
    QVERIFY(r.logIn(QStringLiteral("Анна")));
    QCOMPARE(r.view.notices.size(), qsizetype(1)); // once a run
}

void TestChatSession::closeForShutdownSendsWhatWasQueued()
{
    Rig r(QStringLiteral("127.0.81.10"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("Анна")));
    const int before = int(r.reads(0).size());
    r.session.applyStatus(QStringLiteral("Отошёл"), 1);
    r.session.applyStatus(QStringLiteral("Занят"), 4);
    r.session.applyStatus(QStringLiteral("Онлайн"), 0);
    r.session.closeForShutdown();
    QVERIFY(!r.session.mainConnection()->isActive());
    QCOMPARE(r.reads(0).size(), before + 3);
    QVERIFY(r.reads(0).at(before).startsWith(codec::encode(u"#Q0|Анна|Отошёл|")));
    QVERIFY(r.reads(0).at(before + 2).startsWith(codec::encode(u"#Q0|Анна|Онлайн|")));
}

void TestChatSession::closeForShutdownWaitsOnlyWithAConnection_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("never connected") << false;
    QTest::newRow("connected") << true;
}

// The close waits, handling events, only while a connection has a disconnect to let leave:
// an event due at once runs inside that wait, and the server learns of the close before the
// program goes. Without a connection the close handles no event at all.
void TestChatSession::closeForShutdownWaitsOnlyWithAConnection()
{
    QFETCH(bool, connected);
    Rig r(QStringLiteral("127.0.81.31"));
    if (connected) {
        QVERIFY(r.listen());
        QVERIFY(r.logIn(QStringLiteral("Анна")));
    }
    bool handled = false;
    // A context object so that a timer the close never ran dies with this test's frame.
    QObject guard;
    QTimer::singleShot(0, &guard, [&] { handled = true; });
    r.session.closeForShutdown();
    QCOMPARE(handled, connected);
    QVERIFY(!r.session.mainConnection()->isActive());
    if (connected) {
        QTcpSocket *peer = r.main.peer(0).socket;
        QVERIFY(!peer || peer->state() == QAbstractSocket::UnconnectedState);
    }
}

namespace {

// The session's timers that run now, by name.
QStringList runningTimers(const QObject &session)
{
    QStringList names;
    for (const QTimer *t : session.findChildren<QTimer *>())
        if (t->isActive())
            names << (t->objectName().isEmpty() ? QStringLiteral("(unnamed)") : t->objectName());
    names.sort();
    return names;
}

} // namespace

// Nothing is polled: an idle session wakes only for what is bound to time.
void TestChatSession::anIdleSessionRunsOnlyTimeBoundTimers()
{
    Rig r(QStringLiteral("127.0.81.20"));
    QVERIFY(r.listen());
    r.session.setAutoConnect(true); // nothing to reconnect to yet
    QCoreApplication::processEvents();
    QCOMPARE(runningTimers(r.session), QStringList());
    QCOMPARE(r.session.state().BanText, QStringLiteral("Нет")); // filled without a tick

    QVERIFY(r.logIn(QStringLiteral("Анна")));
    // Connected: the online minutes alone, once the login's units have gone out.
    QTRY_COMPARE(runningTimers(r.session), QStringList{QStringLiteral("TimerOnline")});

    r.session.setAutoConnect(false);
    r.session.disconnectFromServer();
    QTRY_VERIFY(!r.session.mainConnection()->isActive());
    QTRY_COMPARE(runningTimers(r.session), QStringList());
    // With "Держать связь" the reconnect timer runs while there is something to reconnect.
    r.session.setAutoConnect(true);
    QCOMPARE(runningTimers(r.session), QStringList{QStringLiteral("TimerAutoConnect")});
    QCOMPARE(r.session.autoConnectTimer().interval(), 5000);
    r.session.autoConnectTick();
    QVERIFY(r.main.waitForConnections(2));
    QTRY_VERIFY(r.session.mainConnection()->isOpen());
    QTRY_COMPARE(runningTimers(r.session), QStringList{QStringLiteral("TimerOnline")});
}

// The ban text and the ban icon follow the flag on the next pass of the event loop: the
// report of the same unit still carries the text from before, as after the classic 100 ms
// check.
void TestChatSession::banTextAndIconFollowTheFlagOnTheNextPass()
{
    Rig r(QStringLiteral("127.0.81.21"));
    QVERIFY(r.listen());
    QVERIFY(r.logIn(QStringLiteral("Анна")));
    QTRY_COMPARE(r.session.state().BanText, QStringLiteral("Нет"));
    const int before = r.reads(0).size();
    r.main.send(0, QStringLiteral("#B5000"));
    QVERIFY(r.main.waitForUnits(0, before + 1));
    QVERIFY(r.reads(0).at(before).startsWith(codec::encode(u"#Q0|Анна|Онлайн|Нет|")));
    QTRY_COMPARE(r.session.state().BanText, QStringLiteral("Да"));
    QTRY_VERIFY(r.view.ban.icon);
    r.main.send(0, QStringLiteral("UnBan"));
    QVERIFY(r.main.waitForUnits(0, before + 2));
    QVERIFY(r.reads(0).at(before + 1).startsWith(codec::encode(u"#Q0|Анна|Онлайн|Да|")));
    QTRY_COMPARE(r.session.state().BanText, QStringLiteral("Нет"));
    QTRY_VERIFY(!r.view.ban.icon);
}

QTEST_GUILESS_MAIN(TestChatSession)
#include "tst_chatsession.moc"
