// The tray icon: what it shows for the session, the unread mark of private messages, the
// desktop notification, its menu and its click, and the option that switches the notification.
#include "ClientFixture.h"

#include "ui/ConversationArea.h"
#include "ui/ConversationLog.h"
#include "ui/TrayIcon.h"
#include "ui/TrayState.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Another program takes the front: no window of ours is active.
bool leaveTheProgram()
{
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    other.hide();
    return QTest::qWaitFor([] { return !QApplication::activeWindow(); });
}

bool comeBack(MainWindow &w)
{
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

QAction *statusItem(TrayIcon &tray, const QString &caption)
{
    for (QAction *a : tray.statusMenu()->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

const ConversationPane Public = ConversationPane::Public;
const ConversationPane Private = ConversationPane::Private;

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictureAndTooltipFollowTheSession_data();
    void pictureAndTooltipFollowTheSession();
    void privateMessageWaitsUntilTheUserLooks_data();
    void privateMessageWaitsUntilTheUserLooks();
    void notificationIsPlainTextOfASaneLength_data();
    void notificationIsPlainTextOfASaneLength();
    void everyTrayPictureIsShipped();

    void windowShowsTheSessionInTheTray();
    void privateMessageInTheBackgroundMarksAndNotifies();
    void noNotificationWithTheOptionOffOrWhileInTheProgram();
    void privateTabHiddenMarksUntilItIsShown();
    void menuShowsSetsTheStatusAndQuits();
    void clickSendsAWindowInFrontDownAndBringsItBack();
    void optionReadsWholeOnItsPage();
};

void TestTrayIcon::pictureAndTooltipFollowTheSession_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tip");

    QTest::newRow("start") << false << u"Отключен"_s << 3 << QString() << false << u"tray_offline"_s
                           << u"Zarnik Client — Отключен"_s;
    QTest::newRow("online") << true << u"Онлайн"_s << 0 << u"Анна"_s << false << u"tray_online"_s
                            << u"Zarnik Client — Анна: Онлайн"_s;
    QTest::newRow("away, unread") << true << u"Отошёл"_s << 1 << u"Анна"_s << true << u"tray_away_unread"_s
                                  << u"Zarnik Client — Анна: Отошёл"_s;
    QTest::newRow("not available") << true << u"Недоступен"_s << 2 << u"Анна"_s << false
                                   << u"tray_notavailable"_s << u"Zarnik Client — Анна: Недоступен"_s;
    QTest::newRow("free for chat") << true << u"Готов поболтать"_s << 4 << u"Анна"_s << false
                                   << u"tray_freeforchat"_s << u"Zarnik Client — Анна: Готов поболтать"_s;
    QTest::newRow("do not disturb, unread") << true << u"Не беспокоить"_s << 5 << u"Анна"_s << true
                                            << u"tray_donotdisturb_unread"_s
                                            << u"Zarnik Client — Анна: Не беспокоить"_s;
    // The status button keeps the last status for the next login; the tray tells the truth.
    QTest::newRow("disconnected, the button still online")
        << false << u"Онлайн"_s << 0 << u"Анна"_s << false << u"tray_offline"_s << u"Zarnik Client — Анна: Отключен"_s;
    QTest::newRow("disconnected with a message waiting")
        << false << u"Не беспокоить"_s << 5 << u"Анна"_s << true << u"tray_offline_unread"_s
        << u"Zarnik Client — Анна: Отключен"_s;
    QTest::newRow("a picture index out of range") << true << u"Онлайн"_s << 9 << u"Анна"_s << false
                                                  << u"tray_offline"_s << u"Zarnik Client — Анна: Онлайн"_s;
    QTest::newRow("a nick with a line break and tabs")
        << true << u"Онлайн"_s << 0 << u"Ан\r\nна\t1"_s << false << u"tray_online"_s
        << u"Zarnik Client — Ан на 1: Онлайн"_s;
}

void TestTrayIcon::pictureAndTooltipFollowTheSession()
{
    QFETCH(bool, connected);
    QFETCH(QString, status);
    QFETCH(int, image);
    QFETCH(QString, nick);
    QFETCH(bool, unread);
    QFETCH(QString, icon);
    QFETCH(QString, tip);
    TrayState s;
    s.setConnected(connected);
    s.setStatus(status, image);
    s.setNick(nick);
    if (unread)
        s.privateMessageArrived(Public, false, Public);
    QCOMPARE(s.unread(), unread);
    QCOMPARE(s.iconName(), icon);
    QCOMPARE(s.toolTip(), tip);
}

void TestTrayIcon::privateMessageWaitsUntilTheUserLooks_data()
{
    QTest::addColumn<ConversationPane>("pane"); // where the message went
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<ConversationPane>("shown"); // the tab in front then
    QTest::addColumn<bool>("unread");
    QTest::addColumn<ConversationPane>("looked"); // the pane the user looks at next
    QTest::addColumn<bool>("unreadAfter");

    QTest::newRow("seen at once") << Public << true << Public << false << Public << false;
    QTest::newRow("window inactive, back to it") << Public << false << Public << true << Public << false;
    QTest::newRow("private pane, private tab in front") << Private << true << Private << false << Private << false;
    QTest::newRow("private pane behind the public tab") << Private << true << Public << true << Public << true;
    QTest::newRow("private pane behind, then shown") << Private << true << Public << true << Private << false;
    QTest::newRow("window inactive, back to the public tab") << Private << false << Public << true << Public << true;
    QTest::newRow("public pane behind the private tab") << Public << true << Private << true << Private << true;
}

void TestTrayIcon::privateMessageWaitsUntilTheUserLooks()
{
    QFETCH(ConversationPane, pane);
    QFETCH(bool, windowActive);
    QFETCH(ConversationPane, shown);
    QFETCH(bool, unread);
    QFETCH(ConversationPane, looked);
    QFETCH(bool, unreadAfter);
    TrayState s;
    s.privateMessageArrived(pane, windowActive, shown);
    QCOMPARE(s.unread(), unread);
    s.paneSeen(looked);
    QCOMPARE(s.unread(), unreadAfter);
}

void TestTrayIcon::notificationIsPlainTextOfASaneLength_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");

    const QString word = u"слово "_s;
    QTest::newRow("as it came") << u"Анна"_s << u"привет :-)"_s << u"Анна"_s << u"привет :-)"_s;
    QTest::newRow("markup stays text") << u"<b>Анна</b>"_s << u"<i>x</i> & y"_s << u"<b>Анна</b>"_s
                                       << u"<i>x</i> & y"_s;
    QTest::newRow("lines and controls become blanks") << u"Анна"_s << u"раз\r\nдва\tтри\x01\x1b[31m"_s
                                                      << u"Анна"_s << u"раз два три [31m"_s;
    QTest::newRow("text ends at a NUL as in the pane") << u"Анна"_s << QString(u"видно"_s + QChar(0) + u"нет"_s)
                                                       << u"Анна"_s << u"видно"_s;
    QTest::newRow("no sender") << QString() << u"привет"_s << u"Личное сообщение"_s << u"привет"_s;
    QTest::newRow("long text cut at a word") << u"Анна"_s << word.repeated(60)
                                             << u"Анна"_s << word.repeated(33).trimmed() + u'…';
    QTest::newRow("one long word cut inside it") << u"Анна"_s << QString(500, u'ж') << u"Анна"_s
                                                 << QString(199, u'ж') + u'…';
    QTest::newRow("exactly the limit") << u"Анна"_s << QString(200, u'ж') << u"Анна"_s << QString(200, u'ж');
    QTest::newRow("long nick") << QString(100, u'Н') << u"x"_s << QString(63, u'Н') + u'…' << u"x"_s;
}

void TestTrayIcon::notificationIsPlainTextOfASaneLength()
{
    QFETCH(QString, sender);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const DesktopNote note = privateMessageNote(sender, text);
    QCOMPARE(note.title, title);
    QCOMPARE(note.body, body);
    QVERIFY(note.body.size() <= 200);
}

void TestTrayIcon::everyTrayPictureIsShipped()
{
    ClientFixture f; // the resources live with the window
    for (const QString &status : {u"online"_s, u"away"_s, u"notavailable"_s, u"offline"_s, u"freeforchat"_s,
                                  u"donotdisturb"_s}) {
        for (const QString &name : {u"tray_"_s + status, u"tray_"_s + status + u"_unread"_s}) {
            const QIcon icon = TrayIcon::trayPicture(name);
            const QList<QSize> sizes = icon.availableSizes();
            for (int size : {16, 22, 24, 32, 48})
                QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(u"%1 at %2"_s.arg(name).arg(size)));
            // Sharp on a screen of device pixel ratio 2.
            QCOMPARE(icon.pixmap(QSize(22, 22), 2.0).size(), QSize(44, 44));
        }
    }
}

void TestTrayIcon::windowShowsTheSessionInTheTray()
{
    ClientFixture f;
    TrayIcon *tray = f.w->trayIcon();
    QCOMPARE(tray->state().iconName(), u"tray_offline"_s);
    // Nothing of the tray exists until start-up puts it up.
    QVERIFY(!tray->icon());

    f.w->nickChanged(u"Анна"_s);
    f.w->connectionUiChanged({false, true, true, true});
    f.w->statusButtonChanged(u"Отошёл"_s, 1);
    // Put up once the window's first frame is painted, as are the window's icon and the
    // keyboard's own connection.
    f.w->show();
    QTRY_VERIFY(tray->icon());
    QVERIFY(!f.w->windowIcon().isNull());
    QCOMPARE(tray->icon()->toolTip(), u"Zarnik Client — Анна: Отошёл"_s);
    QVERIFY(!tray->icon()->icon().isNull());

    f.w->statusButtonChanged(u"Не беспокоить"_s, 5);
    QCOMPARE(tray->icon()->toolTip(), u"Zarnik Client — Анна: Не беспокоить"_s);
    QCOMPARE(tray->state().iconName(), u"tray_donotdisturb"_s);
    f.w->connectionUiChanged({true, false, false, false});
    QCOMPARE(tray->icon()->toolTip(), u"Zarnik Client — Анна: Отключен"_s);
    QCOMPARE(tray->state().iconName(), u"tray_offline"_s);
}

void TestTrayIcon::privateMessageInTheBackgroundMarksAndNotifies()
{
    ClientFixture f;
    QList<DesktopNote> notes;
    TrayIcon *tray = f.w->trayIcon();
    tray->notifyHook = [&](const DesktopNote &n) { notes << n; };
    f.w->session().state().Nick = u"Анна"_s;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QVERIFY(leaveTheProgram());

    f.w->session().handleMainUnit(u"#PАнна;Борис;ты здесь?\r\nответь"_s, QTime(12, 0));
    QVERIFY(tray->state().unread());
    QCOMPARE(notes, (QList<DesktopNote>{{u"Борис"_s, u"ты здесь? ответь"_s}}));
    // The spec'd pop-up shows as it always did, beside the notification.
    QVERIFY(f.popup->isVisible());

    // A message to someone else is nothing to the user.
    f.w->session().handleMainUnit(u"#PВера;Борис;не тебе"_s, QTime(12, 0));
    QCOMPARE(notes.size(), 1);

    QVERIFY(comeBack(*f.w));
    QVERIFY(!tray->state().unread());
}

void TestTrayIcon::noNotificationWithTheOptionOffOrWhileInTheProgram()
{
    ClientFixture f;
    QList<DesktopNote> notes;
    TrayIcon *tray = f.w->trayIcon();
    tray->notifyHook = [&](const DesktopNote &n) { notes << n; };
    f.w->session().state().Nick = u"Анна"_s;
    QCOMPARE(f.options->checkBox(&Options::DesktopNotifications)->isChecked(), true);
    f.options->checkBox(&Options::DesktopNotifications)->setChecked(false);
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QVERIFY(leaveTheProgram());
    f.w->session().handleMainUnit(u"#PАнна;Борис;привет"_s, QTime(12, 0));
    QVERIFY(notes.isEmpty());
    // The mark is not an option: a message is waiting all the same.
    QVERIFY(tray->state().unread());

    f.options->checkBox(&Options::DesktopNotifications)->setChecked(true);
    QVERIFY(comeBack(*f.w));
    f.w->session().handleMainUnit(u"#PАнна;Борис;ещё"_s, QTime(12, 1));
    QVERIFY(notes.isEmpty());
    QVERIFY(!tray->state().unread());
}

void TestTrayIcon::privateTabHiddenMarksUntilItIsShown()
{
    ClientFixture f;
    QList<DesktopNote> notes;
    TrayIcon *tray = f.w->trayIcon();
    tray->notifyHook = [&](const DesktopNote &n) { notes << n; };
    f.w->session().state().Nick = u"Анна"_s;
    f.options->checkBox(&Options::PrivateChat)->setChecked(true);
    control<QCheckBox>(*f.w, "CheckBox1")->setChecked(true); // messages go to the private pane
    f.w->show();
    QVERIFY(comeBack(*f.w));
    auto *tabs = f.w->findChild<ConversationArea *>()->tabs;
    QCOMPARE(tabs->currentIndex(), 0);

    f.w->session().handleMainUnit(u"#PАнна;Борис;привет"_s, QTime(12, 0));
    QVERIFY(f.w->privatePane()->document()->toPlainText().contains(u"привет"_s));
    QVERIFY(tray->state().unread());
    QVERIFY(notes.isEmpty()); // the user is in the program

    // Going away and back to the public tab does not read the private one.
    QVERIFY(leaveTheProgram());
    QVERIFY(comeBack(*f.w));
    QVERIFY(tray->state().unread());
    tabs->setCurrentIndex(1);
    QVERIFY(!tray->state().unread());

    // Behind the public tab again, and then the private tab goes away with the option.
    tabs->setCurrentIndex(0);
    f.w->session().handleMainUnit(u"#PАнна;Борис;ещё"_s, QTime(12, 1));
    QVERIFY(tray->state().unread());
    f.options->checkBox(&Options::PrivateChat)->setChecked(false);
    QVERIFY(!tray->state().unread());
}

void TestTrayIcon::menuShowsSetsTheStatusAndQuits()
{
    ClientFixture f;
    f.w->show();
    TrayIcon *tray = f.w->trayIcon();
    QTRY_VERIFY(tray->icon());
    QMenu *menu = tray->menu();
    QVERIFY(menu);
    QCOMPARE(tray->icon()->contextMenu(), menu);
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(items, (QStringList{u"Показать"_s, u"Статус"_s, u"-"_s, u"Выход"_s}));
    QStringList statuses;
    for (QAction *a : tray->statusMenu()->actions())
        statuses << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(statuses, (QStringList{u"Онлайн"_s, u"Готов поболтать"_s, u"Отошёл"_s, u"Недоступен"_s,
                                    u"Не беспокоить"_s, u"-"_s, u"Отключен"_s}));
    // Nothing to disconnect while not connected.
    QVERIFY(!statusItem(*tray, u"Отключен"_s)->isEnabled());
    f.w->connectionUiChanged({false, true, true, true});
    QVERIFY(statusItem(*tray, u"Отключен"_s)->isEnabled());
    f.w->connectionUiChanged({true, false, false, false});

    // "Показать": a minimised window comes back as it was.
    f.w->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    f.w->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(f.w->isMinimized());
    tray->showAction()->trigger();
    QTRY_VERIFY(!f.w->isMinimized());
    QVERIFY(f.w->isMaximized());

    // A status chosen in the tray is the session's status, as from the status button.
    statusItem(*tray, u"Не беспокоить"_s)->trigger();
    QCOMPARE(f.w->session().state().Status, u"Не беспокоить"_s);
    QCOMPARE(f.w->findChild<ConversationArea *>()->statusButton->text(), u"Не беспокоить"_s);
    QCOMPARE(tray->state().shownStatus(), u"Отключен"_s); // not connected
    f.w->connectionUiChanged({false, true, true, true});
    QCOMPARE(tray->icon()->toolTip(), u"Zarnik Client — Не беспокоить"_s);

    // "Выход" runs the close sequence and takes the icon away.
    tray->exitAction()->trigger();
    QVERIFY(f.w->isClosed());
    QVERIFY(!tray->isShown());
}

void TestTrayIcon::clickSendsAWindowInFrontDownAndBringsItBack()
{
    ClientFixture f;
    f.w->show();
    QTRY_VERIFY(f.w->trayIcon()->icon());
    QVERIFY(comeBack(*f.w));
    Q_EMIT f.w->trayIcon()->icon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(f.w->isMinimized());
    // Down to the task bar, never out of reach: the window stays in the window list.
    QVERIFY(f.w->isVisible());
    Q_EMIT f.w->trayIcon()->icon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!f.w->isMinimized());
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));

    // A window behind another program's comes to the front rather than going down.
    QVERIFY(leaveTheProgram());
    Q_EMIT f.w->trayIcon()->icon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    QVERIFY(!f.w->isMinimized());
    // A double click is its first click and nothing more; the other buttons do nothing.
    Q_EMIT f.w->trayIcon()->icon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT f.w->trayIcon()->icon()->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!f.w->isMinimized());
}

void TestTrayIcon::optionReadsWholeOnItsPage()
{
    ClientFixture f;
    f.options->showPage(6);
    f.options->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.options.get()));
    QCheckBox *box = f.options->checkBox(&Options::DesktopNotifications);
    QVERIFY(box->isVisible());
    QCOMPARE(box->objectName(), u"CheckBoxDesktopNotifications"_s);
    QVERIFY2(box->width() >= box->sizeHint().width(),
             qPrintable(u"%1 of %2 pixels"_s.arg(box->width()).arg(box->sizeHint().width())));
    f.options->hide();
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
