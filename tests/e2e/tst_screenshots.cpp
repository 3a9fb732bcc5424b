// Pictures of two clients chatting through the reference server, for a look by eye.
// Runs only when ZARNIK_SCREENSHOTS names a folder; best under Xvfb with QT_QPA_PLATFORM=xcb.
#include "../ui/ClientFixture.h"
#include "Controls.h"
#include "ServerProcess.h"

#include "roster/RosterModel.h"
#include "ui/ArchiveWindow.h"
#include "ui/ConversationLog.h"
#include "ui/MentionsWindow.h"
#include "ui/InputBox.h"
#include "ui/RosterView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString kAddress = u"127.0.71.1"_s;
constexpr quint16 kPort = 24119;

void say(MainWindow &w, const QString &text)
{
    control<InputBox>(w, "Edit1")->setPlainText(text);
    w.sendMessage();
}
} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoClients();
    void everyThemeAtTheDefaultSize();
    void archiveAndMentions();
};

void TestScreenshots::twoClients()
{
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ZARNIK_SCREENSHOTS not set");
    QDir().mkpath(folder);
    const quint16 side = geteuid() == 0 ? 911 : 24921;
    ChatSession::sideConnectionPort = side;
    ServerProcess server(kAddress, kPort, side, 24120);
    QVERIFY2(server.waitReady(), server.output().constData());
    ClientFixture anna, bob;
    bob.options->checkBox(&Options::PrivateChat)->setChecked(true); // private chat in its own tab
    anna.options->checkBox(&Options::PrivateChat)->setChecked(false);
    for (ClientFixture *f : {&anna, &bob}) {
        f->w->resize(700, 480);
        f->w->show();
    }
    anna.w->move(0, 0);
    bob.w->move(560, 380);
    anna.connectTo(kAddress, QString::number(kPort), u"Анна"_s);
    QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna.w, "ListView1")->roster().rowCount(), 1, 5000);
    bob.connectTo(kAddress, QString::number(kPort), u"Боб"_s);
    QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna.w, "ListView1")->roster().rowCount(), 2, 5000);

    say(*anna.w, u"Привет всем :-) Кто здесь? LOL"_s);
    QTRY_VERIFY(bob.w->publicPane()->document()->toPlainText().contains(u"Кто здесь"_s));
    say(*bob.w, u"Я тут ;-) смотри www.example.org 8-)"_s);
    QTRY_VERIFY(anna.w->publicPane()->document()->toPlainText().contains(u"смотри"_s));
    server.admin("line Сервер перезагрузится в 23:00");
    QTRY_VERIFY(anna.w->publicPane()->document()->toPlainText().contains(u"Server>"_s));

    // Anna writes privately to Bob; Bob sees it in his private tab.
    for (int row = 0; row < control<RosterView>(*anna.w, "ListView1")->roster().rowCount(); ++row)
        if (control<RosterView>(*anna.w, "ListView1")->roster().entry(row).Nick == u"Боб"_s)
            control<RosterView>(*anna.w, "ListView1")->setCurrentIndex(control<RosterView>(*anna.w, "ListView1")->roster().index(row));
    control<QCheckBox>(*anna.w, "CheckBox1")->setChecked(true);
    say(*anna.w, u"Только тебе :-p"_s);
    control<QCheckBox>(*anna.w, "CheckBox1")->setChecked(false);
    QTRY_VERIFY(!bob.w->privatePane()->document()->isEmpty() || bob.w->publicPane()->document()->toPlainText().contains(u"Только"_s));

    // Bob gets a timed ban; Anna starts typing to Bob.
    server.admin("ban \"Боб\" 30000");
    QTRY_VERIFY(control<QProgressBar>(*bob.w, "ProgressBarBan")->isVisible());
    QTest::qWait(1500);
    control<QCheckBox>(*bob.w, "CheckBox1")->setChecked(true);
    QTest::qWait(300);
    QVERIFY(anna.w->grab().save(folder + u"/anna.png"_s));
    QVERIFY(bob.w->grab().save(folder + u"/bob.png"_s));

    // Every emoticon set in Anna's pane.
    anna.w->publicPane()->clearLog();
    const QString all = u":-) :-( ;-) LOL :-o :,( :-p (blush) :* :-x :-\\ 8-) :-& :-@ :-$ O :-)"_s;
    for (const QString &set : {u"Kolobok"_s, u"Агент"_s, u"Zarnik"_s, u"Tiny Tango"_s, u"Классические"_s,
                               u"Объемные"_s}) {
        anna.w->chooseSmileSet(set);
        anna.w->session().renderMessage(set + u": "_s + all + u"\r\n"_s);
    }
    anna.w->publicPane()->appendColouredLine(u"Server> красная строка"_s, QColor(255, 0, 0));
    anna.w->publicPane()->appendColouredLine(u"Zarnik Client> синяя строка"_s, QColor(0, 0, 255));
    QTest::qWait(100);
    QVERIFY(anna.w->grab().save(folder + u"/smiles.png"_s));
}

// The main window at its default size under each skin, with the top panel, notices, links
// and a typing notice on screen: every caption whole, every text readable.
void TestScreenshots::everyThemeAtTheDefaultSize()
{
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ZARNIK_SCREENSHOTS not set");
    QDir().mkpath(folder);
    const quint16 side = geteuid() == 0 ? 911 : 24923;
    ChatSession::sideConnectionPort = side;
    ServerProcess server(u"127.0.71.2"_s, kPort, side, 24121);
    QVERIFY2(server.waitReady(), server.output().constData());
    ClientFixture anna, bob;
    anna.options->checkBox(&Options::Panel)->setChecked(true);
    anna.w->resize(635, 465);
    anna.w->show();
    anna.connectTo(u"127.0.71.2"_s, QString::number(kPort), u"Анна"_s);
    bob.connectTo(u"127.0.71.2"_s, QString::number(kPort), u"Боб"_s);
    QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna.w, "ListView1")->roster().rowCount(), 2, 5000);
    say(*bob.w, u"Привет :-) вот ссылка: https://zarnik-chat.ru/news"_s);
    QTRY_VERIFY(anna.w->publicPane()->document()->toPlainText().contains(u"ссылка"_s));
    server.admin("line Сервер перезагрузится в 23:00");
    QTRY_VERIFY(anna.w->publicPane()->document()->toPlainText().contains(u"Server>"_s));
    anna.w->appendNotice(NoticeKind::Service, u"Zarnik Client> Вы вошли в чат"_s);
    anna.w->typingNoticeChanged(u"Боб"_s);
    control<InputBox>(*anna.w, "Edit1")->setPlainText(u"Набираю ответ..."_s);
    for (int i = 0; i < anna.options->chooser(&Options::SkinName)->count(); ++i) {
        const QString skin = anna.options->chooser(&Options::SkinName)->itemText(i);
        anna.options->chooser(&Options::SkinName)->setEditText(skin);
        anna.w->resize(635, 465);
        QTest::qWait(200);
        QVERIFY(anna.w->grab().save(folder + u"/theme-%1.png"_s.arg(i)));
    }
    anna.options->chooser(&Options::SkinName)->setEditText(u"Blue Skin"_s);
    anna.w->resize(580, 465);
    QTest::qWait(200);
    QVERIFY(anna.w->grab().save(folder + u"/narrowest.png"_s));
}

// "Архив" with a search and the conversation around a hit, "Упоминания", and the main window
// with a marked line, under a light and a dark skin.
void TestScreenshots::archiveAndMentions()
{
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ZARNIK_SCREENSHOTS not set");
    QDir().mkpath(folder);
    ClientFixture anna;
    anna.w->session().state().Nick = u"Анна"_s;
    anna.w->resize(635, 465);
    anna.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(anna.w.get()));
    const QStringList talk{u"Привет всем :-)"_s, u"Кто идёт в кино вечером?"_s, u"Анна, ты с нами?"_s,
                           u"ПРИВЕТ! Я опоздаю"_s, u"ссылка на афишу: https://zarnik-chat.ru/news"_s,
                           u"анна, напиши, как освободишься"_s, u"до вечера ;-)"_s};
    for (int i = 0; i < 40; ++i)
        anna.w->session().handleMainUnit(u"#M%1;%2"_s.arg(i % 3 ? u"Боб"_s : u"Вера"_s, talk.at(i % talk.size())),
                                         QTime(19, i / 60, i % 60));
    for (const auto &[skin, name] : {std::pair{u"Blue Skin"_s, u"light"_s}, {u"Dark Glass"_s, u"dark"_s}}) {
        anna.options->chooser(&Options::SkinName)->setEditText(skin);
        anna.w->resize(635, 465);
        anna.w->findChild<QAction *>(u"Archive1"_s)->trigger();
        auto *archive = anna.w->findChild<ArchiveWindow *>();
        archive->search(u"привет"_s);
        QTest::qWait(200);
        QVERIFY(archive->grab().save(folder + u"/archive-%1.png"_s.arg(name)));
        anna.w->findChild<QAction *>(u"Mentions1"_s)->trigger();
        QTest::qWait(200);
        QVERIFY(anna.w->findChild<MentionsWindow *>()->grab().save(folder + u"/mentions-%1.png"_s.arg(name)));
        QVERIFY(anna.w->grab().save(folder + u"/mention-pane-%1.png"_s.arg(name)));
    }
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
