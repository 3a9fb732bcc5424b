#include "ui/RosterView.h"
#include "LinkedNetwork.h"
#include "Controls.h"
#include "ClientFixture.h"

#include "platform/SettingsBackend.h"
#include "roster/RosterModel.h"
#include "wire/Wire.h"

#include "ui/ConversationLog.h"
#include "ui/InputBox.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

// The connection lifecycle against a server scripted by the test.
class TestConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginExchangeAndSideConnection()
    {
        ScriptedChat chat;
        QVERIFY(chat.listen(QStringLiteral("127.0.61.1"), 24009));
        ScriptedServer &main = chat.main, &side = chat.side;
        ClientFixture f;
        f.w->session().state().Address = QStringLiteral("10.9.8.7"); // what start-up resolved
        // The ban text is filled by the first 100 ms check; no user connects faster than that.
        QTest::qWait(150);
        f.connectTo(QStringLiteral("127.0.61.1"), QStringLiteral("24009"), QStringLiteral("Анна"));
        QVERIFY(!control<QAbstractButton>(*f.w, "Button2")->isEnabled());
        QVERIFY(control<QAbstractButton>(*f.w, "Button3")->isEnabled());
        QVERIFY(main.waitForUnits(0, 1));
        QCOMPARE(main.peer(0).units.first(),
                 codec::encode(u"#NАнна|Онлайн|Нет|10.9.8.7|1.7.7|0|0|ZRK1|0|0|"));
        QVERIFY(side.waitForConnections(1));
        QCOMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), QStringLiteral("Соединение выполнено"));
        QVERIFY(!control<QFrame>(*f.w, "Panel3")->isVisibleTo(f.w.get()));
        QVERIFY(control<QToolBar>(*f.w, "ToolBar1")->isEnabled());
        QVERIFY(control<QToolButton>(*f.w, "SpeedButtonStatus")->isEnabled());
        QCOMPARE(control<QToolButton>(*f.w, "SpeedButtonStatus")->text(), QStringLiteral("Онлайн"));
        QVERIFY(f.w->session().onlineTimer().isActive());
        QVERIFY(f.sounds.contains(QStringLiteral("Complete.wav")));
        // The own nick and its change button follow the open connection.
        QTRY_VERIFY(control<QLabel>(*f.w, "LabelNick")->isVisibleTo(f.w.get()));
        QVERIFY(control<QToolButton>(*f.w, "ChangeNick")->isEnabled());

        main.send(0, QStringLiteral("#V"));
        QVERIFY(main.waitForUnits(0, 2));
        QCOMPARE(main.peer(0).units.at(1), QByteArray("#R1.7.7"));

        // The ID arrives and is sent in the next report.
        main.send(0, QStringLiteral("#ID3"));
        QTRY_COMPARE(f.w->session().state().Id, QStringLiteral("3"));
        f.w->session().onlineTick();
        QVERIFY(main.waitForUnits(0, 3));
        QCOMPARE(main.peer(0).units.at(2), QByteArray("#ON3|1|"));

        // The server goes away: "Разьединено", everything back to idle.
        main.dropAll();
        QTRY_COMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), QStringLiteral("Разьединено"));
        QVERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
        QVERIFY(!control<QAbstractButton>(*f.w, "Button3")->isEnabled());
        QVERIFY(!control<QToolBar>(*f.w, "ToolBar1")->isEnabled());
        QVERIFY(!control<QToolButton>(*f.w, "SpeedButtonStatus")->isEnabled());
        QVERIFY(!f.w->session().onlineTimer().isActive());
        QCOMPARE(f.w->session().state().OnlineMinutes, QStringLiteral("0"));
        QVERIFY(f.sounds.contains(QStringLiteral("Offline.wav")));
        QVERIFY(!control<QLabel>(*f.w, "LabelNick")->isVisibleTo(f.w.get()));
        QVERIFY(!control<QToolButton>(*f.w, "ChangeNick")->isEnabled());
        QCOMPARE(f.w->session().state().Id, QStringLiteral("3")); // kept for the next login
    }

    void autoConnectReconnectsWithTheKeptStatus()
    {
        ScriptedChat chat;
        QVERIFY(chat.listen(QStringLiteral("127.0.61.2"), 24009));
        ScriptedServer &main = chat.main;
        ClientFixture f;
        f.w->session().setAutoConnect(true);
        QCOMPARE(f.w->session().autoConnectTimer().interval(), 5000);
        f.connectTo(QStringLiteral("127.0.61.2"), QStringLiteral("24009"), QStringLiteral("Bob"));
        QVERIFY(main.waitForUnits(0, 1));
        f.w->session().applyStatus(QStringLiteral("Отошёл"), 1);
        f.w->disconnectFromServer();
        QTRY_COMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), QStringLiteral("Разьединено"));
        QCOMPARE(control<RosterView>(*f.w, "ListView1")->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("В сети (0)"));
        // The real timer reconnects within its 5 s.
        QVERIFY(main.waitForUnits(1, 1, 7000));
        QVERIFY(main.peer(1).units.first().startsWith(codec::encode(u"#NBob|Отошёл|")));
        QVERIFY(!control<QAbstractButton>(*f.w, "Button2")->isEnabled() || f.w->session().mainConnection()->isOpen());
    }

    void offlineStatusLogsInOnline()
    {
        ScriptedChat chat;
        QVERIFY(chat.listen(QStringLiteral("127.0.61.3"), 24009));
        ScriptedServer &main = chat.main;
        ClientFixture f;
        f.connectTo(QStringLiteral("127.0.61.3"), QStringLiteral("24009"), QStringLiteral("Bob"));
        QVERIFY(main.waitForUnits(0, 1));
        f.w->session().applyStatus(QStringLiteral("Отключен"), 3);
        QTRY_COMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), QStringLiteral("Разьединено"));
        QCOMPARE(control<QToolButton>(*f.w, "SpeedButtonStatus")->text(), QStringLiteral("Отключен"));
        f.w->session().autoConnectTick();
        QVERIFY(main.waitForUnits(1, 1));
        QVERIFY(main.peer(1).units.first().startsWith(codec::encode(u"#NBob|Онлайн|")));
    }

    void refusedConnectionIsAnError()
    {
        ClientFixture f;
        f.connectTo(QStringLiteral("127.0.61.4"), QStringLiteral("24009"), QStringLiteral("Bob"));
        QTRY_VERIFY(control<QLabel>(*f.w, "LabelStatus")->text().startsWith(QStringLiteral("Ошибка подключения (")));
        QCOMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), QStringLiteral("Ошибка подключения (10061)"));
        QVERIFY(f.boxes.contains(QStringLiteral("Zarnik Client|Сервер не отвечает: соединение отклонено (10061)")));
        QVERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
        QVERIFY(!control<QAbstractButton>(*f.w, "Button3")->isEnabled());
        QVERIFY(f.sounds.contains(QStringLiteral("Error.wav")));
    }

    void portThatIsNotANumberLeavesTheButtonsAlone()
    {
        QFile::remove(platform::settingsFilePath());
        ClientFixture f;
        // The refusal comes after the dialog has closed: its fields are stored by then.
        QByteArray storedWhenRefused;
        f.w->boxHook = [&](BoxKind, const QString &caption, const QString &text) {
            f.boxes << caption + u'|' + text;
            QFile file(platform::settingsFilePath());
            if (file.open(QIODevice::ReadOnly))
                storedWhenRefused = file.readAll();
        };
        f.connectTo(QStringLiteral("localhost"), QStringLiteral("20x9"), QStringLiteral("Bob"));
        QCOMPARE(f.boxes, QStringList{QStringLiteral("Zarnik Client|'20x9' is not a valid integer value")});
        QVERIFY(storedWhenRefused.contains("Port=20x9\r\n"));
        QVERIFY(storedWhenRefused.contains("Nick=Bob\r\n"));
        QVERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
        QVERIFY(!control<QAbstractButton>(*f.w, "Button3")->isEnabled());
        QVERIFY(!f.w->session().mainConnection()->isActive());
    }

    void cancelledDialogStillTakesNickAndHost()
    {
        ClientFixture f;
        f.connectTo(QStringLiteral("chat.example"), QStringLiteral("2010"), QStringLiteral("Ника"), false);
        QCOMPARE(f.w->session().state().Nick, QStringLiteral("Ника"));
        QCOMPARE(control<QLabel>(*f.w, "LabelNick")->text(), QStringLiteral("Ника"));
        QCOMPARE(f.info->findChild<QLabel *>(QStringLiteral("lhost"))->text(), QStringLiteral("chat.example"));
        QCOMPARE(f.info->findChild<QLabel *>(QStringLiteral("lport"))->text(), QStringLiteral("2010"));
        QVERIFY(!f.w->session().mainConnection()->isActive());
        QVERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
    }

    void serverThatNeverSpeaksOrClosesAtOnce()
    {
        ScriptedServer main;
        QVERIFY(main.listen(QStringLiteral("127.0.61.5"), 24009));
        ClientFixture f;
        f.connectTo(QStringLiteral("127.0.61.5"), QStringLiteral("24009"), QStringLiteral("Bob"));
        QVERIFY(main.waitForConnections(1));
        QTRY_VERIFY(f.w->session().mainConnection()->isOpen());
        // Silence: the client sends nothing of its own accord.
        QTest::qWait(200);
        QVERIFY(main.peer(0).units.isEmpty());
        main.dropAll();
        QTRY_COMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), QStringLiteral("Разьединено"));
    }

    void connectionTimers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("runsAtStart");
        QTest::newRow("online minutes") << QStringLiteral("TimerOnline") << 60000 << false;
        QTest::newRow("reconnection") << QStringLiteral("TimerAutoConnect") << 5000 << false;
    }
    void connectionTimers()
    {
        QFETCH(QString, name);
        QFETCH(int, interval);
        QFETCH(bool, runsAtStart);
        ClientFixture f;
        auto *t = f.w->session().findChild<QTimer *>(name);
        QVERIFY(t);
        QCOMPARE(t->interval(), interval);
        QCOMPARE(t->isActive(), runsAtStart);
    }

    // Nothing polls: the window and its session, idle, run only the timers bound to time
    // (TimerOnline while connected); what the classic client checked every 100 ms follows the
    // events.
    void anIdleWindowRunsNoPollingTimer()
    {
        const auto running = [](MainWindow &w) {
            QStringList names;
            for (const QObject *root : {static_cast<QObject *>(&w), static_cast<QObject *>(&w.session())})
                for (const QTimer *t : root->findChildren<QTimer *>())
                    if (t->isActive())
                        names << (t->objectName().isEmpty() ? QStringLiteral("(unnamed)") : t->objectName());
            return names;
        };
        ScriptedChat chat;
        QVERIFY(chat.listen(QStringLiteral("127.0.61.20"), 24009));
        ClientFixture f;
        f.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        QTRY_COMPARE(running(*f.w), QStringList());
        f.connectTo(QStringLiteral("127.0.61.20"), QStringLiteral("24009"), QStringLiteral("Анна"));
        QVERIFY(chat.main.waitForUnits(0, 1));
        chat.main.send(0, QStringLiteral("#ID3"));
        chat.main.send(0, QStringLiteral("#MБоб;привет :-)"));
        QTRY_VERIFY(f.w->publicPane()->document()->toPlainText().contains(QStringLiteral("привет")));
        // The nick label follows the open connection without a tick.
        QTRY_VERIFY(control<QLabel>(*f.w, "LabelNick")->isVisibleTo(f.w.get()));
        QTRY_COMPARE(running(*f.w), QStringList{QStringLiteral("TimerOnline")});
        f.w->disconnectFromServer();
        QTRY_VERIFY(!control<QLabel>(*f.w, "LabelNick")->isVisibleTo(f.w.get()));
        QTRY_COMPARE(running(*f.w), QStringList());
    }

    void statusStripFollowsTheConnectionEvents_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("progress");
        QTest::newRow("lookup") << 0 << QStringLiteral("Поиск хоста...") << 20;
        QTest::newRow("connecting") << 1 << QStringLiteral("Соединение...") << 45;
    }
    void statusStripFollowsTheConnectionEvents()
    {
        QFETCH(int, event);
        QFETCH(QString, text);
        QFETCH(int, progress);
        ClientFixture f;
        // What the socket tells its owner as the connection goes through those states.
        const net::ChatLink::Events &said = chatSocketOf(*f.w->session().mainConnection())->events();
        if (event == 0)
            said.lookup();
        else
            said.connecting();
        QVERIFY(control<QFrame>(*f.w, "Panel3")->isVisibleTo(f.w.get()));
        QCOMPARE(control<QLabel>(*f.w, "LabelStatus")->text(), text);
        QVERIFY(control<QProgressBar>(*f.w, "ProgressBar1")->isVisibleTo(f.w.get()));
        QCOMPARE(control<QProgressBar>(*f.w, "ProgressBar1")->value(), progress);
        QCOMPARE(control<QProgressBar>(*f.w, "ProgressBar1")->maximum(), 100);
    }

    void typingNoticesGoOnTheirConnections()
    {
        ScriptedChat chat;
        QVERIFY(chat.listen(QStringLiteral("127.0.61.7"), 24009));
        ClientFixture f;
        f.connectTo(QStringLiteral("127.0.61.7"), QStringLiteral("24009"), QStringLiteral("Anna"));
        QVERIFY(chat.main.waitForUnits(0, 1));
        QVERIFY(chat.side.waitForConnections(1));
        chat.main.send(0, QStringLiteral("#UBob|Онлайн|Нет|1|1.7.7|1 мин|0|;Anna|Онлайн|Нет|2|1.7.7|1 мин|0|;"));
        QTRY_COMPARE((&f.w->session().roster())->rowCount(), 2);
        control<RosterView>(*f.w, "ListView1")->setCurrentIndex((&f.w->session().roster())->index(0));
        QCOMPARE(control<RosterView>(*f.w, "ListView1")->selectedNick(), QStringLiteral("Bob"));
        control<QCheckBox>(*f.w, "CheckBox1")->setChecked(true);
        QTRY_VERIFY(f.w->session().mainConnection()->isOpen() && f.w->session().sideConnection()->isOpen());
        control<InputBox>(*f.w, "Edit1")->setFocus();

        auto bytesOf = [](ScriptedServer::Peer &p, int from) {
            QByteArray all;
            for (int i = from; i < p.units.size(); ++i)
                all += p.units.at(i);
            return all;
        };
        auto waitFor = [&](ScriptedServer::Peer &p, int from, const QByteArray &expected) {
            return QTest::qWaitFor([&] { return bytesOf(p, from).size() >= expected.size(); }, 3000)
                   && bytesOf(p, from) == expected;
        };
        const QByteArray stopped = "#YBob;Anna;MSGNIL", typing = "#JBob;Anna;MSG";
        int mainFrom = int(chat.main.peer(0).units.size());
        int sideFrom = int(chat.side.peer(0).units.size());

        // The first character: "#Y" on the main connection while the box is still empty,
        // then "#J" on the side connection for the change.
        QTest::keyClick(control<InputBox>(*f.w, "Edit1"), 'h');
        QVERIFY(waitFor(chat.main.peer(0), mainFrom, stopped));
        QVERIFY(waitFor(chat.side.peer(0), sideFrom, typing));

        // Deleting it: "#J" and then "#Y", both on the side connection.
        mainFrom = int(chat.main.peer(0).units.size());
        sideFrom = int(chat.side.peer(0).units.size());
        QTest::keyClick(control<InputBox>(*f.w, "Edit1"), Qt::Key_Backspace);
        QVERIFY(waitFor(chat.side.peer(0), sideFrom, typing + stopped));

        // Enter sends the private message; clearing the box reports the change, the send
        // reports the stop, and the key press then finds the box empty.
        QTest::keyClick(control<InputBox>(*f.w, "Edit1"), 'x');
        QVERIFY(waitFor(chat.side.peer(0), sideFrom, typing + stopped + typing));
        sideFrom = int(chat.side.peer(0).units.size());
        QTest::keyClick(control<InputBox>(*f.w, "Edit1"), Qt::Key_Return);
        QCOMPARE(control<InputBox>(*f.w, "Edit1")->toPlainText(), QString());
        QVERIFY(waitFor(chat.main.peer(0), mainFrom, stopped + "#PBob;Anna;x" + stopped));
        QVERIFY(waitFor(chat.side.peer(0), sideFrom, typing + stopped + stopped));

        // Unticking the private box tells the recipient on the main connection.
        mainFrom = int(chat.main.peer(0).units.size());
        control<QCheckBox>(*f.w, "CheckBox1")->click();
        QVERIFY(!control<QCheckBox>(*f.w, "CheckBox1")->isChecked());
        QVERIFY(waitFor(chat.main.peer(0), mainFrom, stopped));
    }

    void randomBytesFromTheServer()
    {
        ScriptedServer main;
        QVERIFY(main.listen(QStringLiteral("127.0.61.6"), 24009));
        ClientFixture f;
        f.w->session().state().Nick = QStringLiteral("Bob");
        f.connectTo(QStringLiteral("127.0.61.6"), QStringLiteral("24009"), QStringLiteral("Bob"));
        QVERIFY(main.waitForConnections(1));
        QTRY_VERIFY(f.w->session().mainConnection()->isOpen());
        quint32 seed = 99;
        for (int i = 0; i < 200; ++i) {
            QByteArray junk;
            const int n = 1 + int((seed = seed * 1664525u + 1013904223u) % 300);
            for (int k = 0; k < n; ++k)
                junk += char((seed = seed * 1664525u + 1013904223u) >> 24);
            // Keep the client from quitting or opening dialogs the test cannot answer.
            if (junk.startsWith("#E"))
                junk[0] = 'x';
            main.peer(0).socket->write(junk);
        }
        main.peer(0).socket->flush();
        QTest::qWait(300);
        QVERIFY(f.w->session().mainConnection()->isOpen());
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
