// Private messages in the window: what the user sends is in the pane and in the history
// like what they receive, and "Не беспокоить" keeps the window, the tray and the desktop
// quiet.
#include "ClientFixture.h"

#include "conversation/HistoryName.h"
#include "platform/ProgramFolder.h"
#include "ui/ConversationLog.h"
#include "ui/TrayIcon.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kUsers = u"#UАнна|Онлайн|Нет|127.0.0.1|1.7.7|0 мин|0|;Боб|Онлайн|Нет|127.0.0.2|1.7.7|0 мин|0|;"_s;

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

} // namespace

class TestPrivateMessagesWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownMessageIsInThePaneAndTheHistory();
    void doNotDisturbShowsNoPopupNoNotificationNoSound();
};

void TestPrivateMessagesWindow::ownMessageIsInThePaneAndTheHistory()
{
    const QString nick = u"Анна%1"_s.arg(QCoreApplication::applicationPid());
    const QString file = platform::writableFile(u"History/"_s + historyFileName(nick));
    QFile::remove(file);
    const QString users = QString(kUsers).replace(u"Анна|"_s, nick + u'|');
    {
        ClientFixture f;
        ScriptedChat chat;
        QVERIFY(chat.listen(u"127.0.96.1"_s, 24601));
        QVERIFY(f.options->checkBox(&Options::History)->isChecked());
        f.connectTo(u"127.0.96.1"_s, u"24601"_s, nick);
        QVERIFY(chat.main.waitForUnits(0, 1));
        chat.main.send(0, users);
        auto *list = control<RosterView>(*f.w, "ListView1");
        QTRY_COMPARE(list->model()->rowCount(), 2);
        list->setCurrentIndex(list->model()->index(1, 0));
        control<QCheckBox>(*f.w, "CheckBox1")->setChecked(true);
        control<InputBox>(*f.w, "Edit1")->setPlainText(u"привет, Боб"_s);
        QTest::mouseClick(control<QPushButton>(*f.w, "Button1"), Qt::LeftButton);
        QVERIFY(chat.main.waitForUnits(0, 2));
        QVERIFY(chat.main.peer(0).units.last().startsWith(codec::encode(u"#PБоб;"_s + nick + u";привет, Боб"_s)));
        chat.main.send(0, u"#P%1;Боб;и тебе привет"_s.arg(nick));
        const auto pane = [&f] { return f.w->publicPane()->document()->toPlainText(); };
        QTRY_VERIFY(pane().contains(u"и тебе привет"_s));
        QVERIFY2(pane().contains(u"(личное для Боб) > привет, Боб"_s), qPrintable(pane()));
        QVERIFY(pane().indexOf(u"привет, Боб"_s) < pane().indexOf(u"и тебе привет"_s));
        f.w->disconnectFromServer();
        QTRY_VERIFY(QFile::exists(file));
    }
    // The next connect under the nick reads both back.
    ClientFixture g;
    ScriptedChat chat;
    QVERIFY(chat.listen(u"127.0.96.1"_s, 24602));
    g.connectTo(u"127.0.96.1"_s, u"24602"_s, nick);
    const QString loaded = g.w->publicPane()->document()->toPlainText();
    QVERIFY2(loaded.contains(u"(личное для Боб) > привет, Боб"_s), qPrintable(loaded));
    QVERIFY(loaded.contains(u"Боб ["_s));
    QVERIFY(loaded.contains(u"и тебе привет"_s));
    g.w->disconnectFromServer();
    QFile::remove(file);
}

void TestPrivateMessagesWindow::doNotDisturbShowsNoPopupNoNotificationNoSound()
{
    ClientFixture f;
    QList<DesktopNote> notes;
    TrayIcon *tray = f.w->trayIcon();
    tray->notifyHook = [&](const DesktopNote &n) { notes << n; };
    ScriptedChat chat;
    QVERIFY(chat.listen(u"127.0.96.2"_s, 24603));
    QVERIFY(logIn(f, chat, u"127.0.96.2"_s, 24603, u"Анна"_s));
    QTRY_VERIFY(f.w->session().mainConnection()->isOpen());
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    f.w->session().applyStatus(u"Не беспокоить"_s, 5);
    QVERIFY(leaveTheProgram());
    f.sounds.clear();

    chat.main.send(0, u"#PАнна;Боб;срочно!"_s);
    const auto pane = [&f] { return f.w->publicPane()->document()->toPlainText(); };
    QTRY_VERIFY(pane().contains(u"срочно!"_s));
    QVERIFY(tray->state().unread());
    QVERIFY(notes.isEmpty());
    QVERIFY(!f.popup->isVisible());
    QVERIFY2(!f.sounds.contains(u"Message.wav"_s), qPrintable(f.sounds.join(u' ')));

    // Another status: everything calls the user again.
    f.w->session().applyStatus(u"Онлайн"_s, 0);
    QVERIFY(leaveTheProgram());
    chat.main.send(0, u"#PАнна;Боб;теперь слышно?"_s);
    QTRY_VERIFY(f.popup->isVisible());
    QCOMPARE(notes.size(), 1);
    QVERIFY(f.sounds.contains(u"Message.wav"_s));
    f.w->disconnectFromServer();
}

QTEST_MAIN(TestPrivateMessagesWindow)
#include "tst_privatemessages.moc"
