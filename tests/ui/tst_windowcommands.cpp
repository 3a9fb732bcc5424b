// The input box's commands as the window offers them: tool bar, menu "Функции", the box's
// own menu and keys, the language buttons, and "Написать пользователю".
#include "ClientFixture.h"
#include "Controls.h"

#include "directory/Mirrors.h"
#include "desktop/KeyboardLayout.h"
#include "settings/SettingsStore.h"
#include "ui/ConversationLog.h"
#include "ui/InputArea.h"
#include "ui/SmilePictures.h"
#include "roster/RosterModel.h"
#include "ui/InputBox.h"
#include "ui/RosterView.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QTextBlock>
#include <QToolBar>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using platform::KeyboardLayout;

namespace {

void select(QPlainTextEdit &box, int start, int length)
{
    QTextCursor c(box.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    box.setTextCursor(c);
}

// Finds an action of the window by its control name, wherever it lives (tool bar, menu bar,
// the input box's menu).
QAction *command(MainWindow &w, const QString &name)
{
    for (QAction *a : w.findChildren<QAction *>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

} // namespace

class TestWindowCommands : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // What the desktop was asked to open.
    void handle(const QUrl &url) { m_opened << url.toString(); }

private Q_SLOTS:
    void init() { m_opened.clear(); }
    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "ftp", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void commandsChangeTheBoxOnce_data();
    void commandsChangeTheBoxOnce();
    void typedTextAndClickedCommands_data();
    void typedTextAndClickedCommands();
    void ctrlEnterAddsALineAndSendsNothing();
    void languageButtonsFollowAndSwitchTheLayout();
    void writeToUserPutsTheCaretAtTheEndOfTheFirstLine();
    void helpMenuOpensTheSitesWithPictures();
    void linksGoThroughTheLinkGate();
    void emoticonBarKeepsTheDefaultPicturesForAnUnknownSet();
    void chosenFontIsAskedForByItsFamily();
    void topPanelCaptionsReadWholeAtTheNarrowestWindow();

private:
    void catchLinks()
    {
        for (const char *scheme : {"http", "https", "ftp", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
    }

    QStringList m_opened;
};

void TestWindowCommands::commandsChangeTheBoxOnce_data()
{
    QTest::addColumn<QString>("command"); // control name of the tool button or menu item
    QTest::addColumn<QString>("layout");  // the active input language
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("result");

    const QString ru = KeyboardLayout::russian(), en = KeyboardLayout::english();
    for (const char *translit : {"ToolButton26", "translit1"}) {
        QTest::addRow("%s: Щука", translit) << QString::fromLatin1(translit) << ru << u"Щука"_s << 0 << 0 << u"Chuka\n"_s;
        QTest::addRow("%s: Объём", translit) << QString::fromLatin1(translit) << en << u"Объём"_s << 0 << 0
                                             << u"Ob'yem\n"_s;
        QTest::addRow("%s: two lines", translit) << QString::fromLatin1(translit) << ru << u"Щука\nЁж"_s << 0 << 0
                                                 << u"Chuka\nYezh\n"_s;
    }
    for (const char *recode : {"ToolButton25", "Code1"}) {
        QTest::addRow("%s: ghbdtn", recode) << QString::fromLatin1(recode) << en << u"ghbdtn"_s << 0 << 0 << u"привет\n"_s;
        QTest::addRow("%s: Ghbdtn", recode) << QString::fromLatin1(recode) << en << u"Ghbdtn"_s << 0 << 0 << u"Привет\n"_s;
        QTest::addRow("%s: руддщ", recode) << QString::fromLatin1(recode) << ru << u"руддщ"_s << 0 << 0 << u"hello\n"_s;
        QTest::addRow("%s: two lines", recode) << QString::fromLatin1(recode) << en << u"ghbdtn\nvbh"_s << 3 << 2
                                               << u"привет\nмир\n"_s;
    }
    for (const char *quote : {"ToolButton21", "Citirovat1"}) {
        QTest::addRow("%s: a selection", quote) << QString::fromLatin1(quote) << ru << u"привет мир"_s << 7 << 3
                                                << u"привет \"мир\""_s;
        QTest::addRow("%s: the whole text", quote) << QString::fromLatin1(quote) << ru << u"привет мир"_s << 2 << 0
                                                   << u"\"привет мир\""_s;
        QTest::addRow("%s: an empty box", quote) << QString::fromLatin1(quote) << ru << QString() << 0 << 0 << u"\"\""_s;
    }
    // The box's own hidden "Добавить строку" is reached by its keys (below).
    QTest::newRow("Addline1: below the caret's line") << u"Addline1"_s << ru << u"ab\ncd"_s << 1 << 0 << u"ab\n\ncd"_s;
    QTest::newRow("Addline1: on the last line") << u"Addline1"_s << ru << u"ab"_s << 1 << 0 << u"ab\n"_s;
}

// Each command is one change of the box, so its change handling runs once.
void TestWindowCommands::commandsChangeTheBoxOnce()
{
    QFETCH(QString, command);
    QFETCH(QString, layout);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, result);

    ClientFixture f;
    f.w->keyboardLayout().activate(layout);
    auto *box = control<InputBox>(*f.w, "Edit1");
    box->setPlainText(text);
    select(*box, start, length);
    QSignalSpy changes(box, &QPlainTextEdit::textChanged);
    QAction *action = ::command(*f.w, command);
    QVERIFY2(action, qPrintable(command));
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(box->toPlainText(), result);
    QCOMPARE(changes.size(), 1);
}

void TestWindowCommands::typedTextAndClickedCommands_data()
{
    QTest::addColumn<QString>("command"); // control name of the tool bar button or "Функции" item
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    const QString ru = KeyboardLayout::russian(), en = KeyboardLayout::english();
    QTest::newRow("tool bar: Транслит") << u"ToolButton26"_s << ru << u"Щука"_s << u"Chuka\n"_s;
    QTest::newRow("menu: Транслит") << u"translit1"_s << ru << u"Щука"_s << u"Chuka\n"_s;
    QTest::newRow("tool bar: Перекодировать") << u"ToolButton25"_s << en << u"ghbdtn"_s << u"привет\n"_s;
    QTest::newRow("menu: Перекодировать") << u"Code1"_s << en << u"ghbdtn"_s << u"привет\n"_s;
    QTest::newRow("tool bar: Цитировать") << u"ToolButton21"_s << ru << u"привет"_s << u"\"привет\""_s;
    QTest::newRow("menu: Цитировать") << u"Citirovat1"_s << ru << u"привет"_s << u"\"привет\""_s;
    QTest::newRow("tool bar: Добавить строку") << u"Addline1"_s << ru << u"ab"_s << u"ab\n"_s;
}

// As a user does it: the text typed into the box, the command clicked where the window shows
// it, on the tool bar or in the menu "Функции".
void TestWindowCommands::typedTextAndClickedCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, layout);
    QFETCH(QString, typed);
    QFETCH(QString, result);

    ClientFixture f;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    f.w->keyboardLayout().activate(layout);
    auto *box = control<InputBox>(*f.w, "Edit1");
    box->setFocus();
    // Key by key, each with its text, as a keyboard of that language sends it.
    for (QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(box->toPlainText(), typed);
    QSignalSpy changes(box, &QPlainTextEdit::textChanged);

    QAction *action = ::command(*f.w, command);
    QVERIFY2(action, qPrintable(command));
    QWidget *button = nullptr;
    for (QToolBar *bar : f.w->findChildren<QToolBar *>())
        if (QWidget *b = bar->widgetForAction(action))
            button = b;
    if (button) {
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        auto *functions = f.w->findChild<QMenu *>(u"Functions1"_s);
        QVERIFY(functions);
        QMenuBar *bar = f.w->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(functions->menuAction()).center());
        QTRY_VERIFY(functions->isVisible());
        QTest::mouseClick(functions, Qt::LeftButton, {}, functions->actionGeometry(action).center());
        QTRY_VERIFY(!functions->isVisible());
    }
    QCOMPARE(box->toPlainText(), result);
    QCOMPARE(changes.size(), 1);
}

void TestWindowCommands::ctrlEnterAddsALineAndSendsNothing()
{
    ClientFixture f;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    auto *box = control<InputBox>(*f.w, "Edit1");
    box->setPlainText(u"первая\nвторая"_s);
    select(*box, 2, 0);
    f.sounds.clear();
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), u"первая\n\nвторая"_s);
    QCOMPARE(box->textCursor().position(), 8); // the start of "вторая"
    // The send command plays its sound whatever becomes of the text; it never ran.
    QVERIFY(f.sounds.isEmpty());
}

// The buttons switch the layout; a switch made anywhere else (another program, the desktop's
// layout indicator) moves the buttons.
void TestWindowCommands::languageButtonsFollowAndSwitchTheLayout()
{
    ClientFixture f;
    KeyboardLayout &layout = f.w->keyboardLayout();
    auto *russian = control<QToolButton>(*f.w, "sSpeedButton8");
    auto *english = control<QToolButton>(*f.w, "sSpeedButton9");
    layout.activate(KeyboardLayout::russian());
    QVERIFY(russian->isChecked());
    QVERIFY(!english->isChecked());

    QTest::mouseClick(english, Qt::LeftButton);
    QCOMPARE(layout.activeLayout(), KeyboardLayout::english());
    QVERIFY(english->isChecked());
    QVERIFY(!russian->isChecked());
    QTest::mouseClick(russian, Qt::LeftButton);
    QCOMPARE(layout.activeLayout(), KeyboardLayout::russian());
    QVERIFY(russian->isChecked());

    layout.activate(KeyboardLayout::english());
    QVERIFY(english->isChecked());
    QVERIFY(!russian->isChecked());
    // A group that is neither language shows Russian, as any name but US English does.
    layout.activate(u"00000407"_s);
    QVERIFY(russian->isChecked());
    QVERIFY(!english->isChecked());

    // "Перекодировать" goes by the layout the buttons show.
    layout.activate(KeyboardLayout::english());
    auto *box = control<InputBox>(*f.w, "Edit1");
    box->setPlainText(u"ghbdtn"_s);
    ::command(*f.w, u"ToolButton25"_s)->trigger();
    QCOMPARE(box->toPlainText(), u"привет\n"_s);
    QTest::mouseClick(russian, Qt::LeftButton);
    box->setPlainText(u"руддщ"_s);
    ::command(*f.w, u"Code1"_s)->trigger();
    QCOMPARE(box->toPlainText(), u"hello\n"_s);
}

void TestWindowCommands::writeToUserPutsTheCaretAtTheEndOfTheFirstLine()
{
    ClientFixture f;
    f.w->show();
    f.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    f.w->session().handleMainUnit(u"#UОлег|Онлайн|Нет|10.0.0.3|1.7.7|5 мин|0|;"_s, QTime(12, 0));
    auto *list = control<RosterView>(*f.w, "ListView1");
    QTRY_COMPARE(list->roster().rowCount(), 1);
    list->setCurrentIndex(list->roster().index(0));

    auto *box = control<InputBox>(*f.w, "Edit1");
    box->setPlainText(u"привет\nвторая строка"_s);
    QSignalSpy keys(box, &InputBox::keyWentDown);
    ::command(*f.w, u"Write1"_s)->trigger();
    QCOMPARE(box->toPlainText(), u"Олег, привет\nвторая строка"_s);
    QVERIFY(box->hasFocus());
    QCOMPARE(box->textCursor().position(), 12);
    // The caret got there by an End key press, as the box's key handling sees it.
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.first().first().toInt(), int(Qt::Key_End));
}

void TestWindowCommands::helpMenuOpensTheSitesWithPictures()
{
    catchLinks();
    ClientFixture f;
    for (const char *name : {"N33", "Zarnik1"}) {
        QAction *item = ::command(*f.w, QString::fromLatin1(name));
        QVERIFY(!item->icon().isNull());
        QVERIFY(!item->icon().pixmap(QSize(16, 16)).isNull());
        item->trigger();
    }
    QCOMPARE(m_opened, (QStringList{QUrl(mirrors::developerSite()).toString(), QUrl(mirrors::homePage()).toString()}));
}

// A link in a pane or the About box reaches the desktop only as a checked web address.
void TestWindowCommands::linksGoThroughTheLinkGate()
{
    catchLinks();
    ClientFixture f;
    Q_EMIT f.w->publicPane()->linkActivated(u"www.example.org"_s);
    Q_EMIT f.w->privatePane()->linkActivated(u"file:///etc/passwd"_s);
    Q_EMIT f.w->publicPane()->linkActivated(u"www.example.org@file:/etc/passwd"_s);
    QCOMPARE(m_opened, QStringList{u"http://www.example.org"_s});

    m_opened.clear();
    AboutDialog about;
    about.homePageLink->linkActivated(AboutDialog::homePage().toString());
    about.makerSiteLink->linkActivated(u"file:///etc/passwd"_s);
    QCOMPARE(m_opened, QStringList{AboutDialog::homePage().toString()});
}

// A stored set name that matches no set (an old name, a typo) leaves the pictures of the
// default set on the emoticon buttons, never bare text buttons.
void TestWindowCommands::emoticonBarKeepsTheDefaultPicturesForAnUnknownSet()
{
    {
        SettingsStore store;
        store.writeString(kProgramSection.toString(), u"Smiles"_s, u"Mail.Ru Агент"_s);
        QVERIFY(store.close());
    }
    ClientFixture f;
    QCOMPARE(f.options->chooser(&Options::Smiles)->currentText(), u"Mail.Ru Агент"_s);
    auto *area = f.w->findChild<InputArea *>();
    QVERIFY(area->smileBar->isVisibleTo(f.w.get()));
    QCOMPARE(area->smileBar->iconSize(), SmilePictureSource::sizeOfSet(SmilePictureSource::defaultSetName()));
    SmilePictureSource agent;
    agent.choose(SmilePictureSource::defaultSetName());
    for (int i = 0; i < area->smileActions.size(); ++i) {
        const QImage shown = area->smileActions[i]->icon().pixmap(agent.pictureSize()).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), agent.picture(i).convertToFormat(QImage::Format_ARGB32));
    }
}

// The font chooser names a family of one foundry "Name [Foundry]"; the panes ask for the
// family by its name, so an upright face of any foundry serves.
void TestWindowCommands::chosenFontIsAskedForByItsFamily()
{
    ClientFixture f;
    f.w->setPaneFont(u"Nimbus Sans [URW ]"_s);
    QCOMPARE(f.w->publicPane()->font().family(), u"Nimbus Sans"_s);
    f.w->renderLine(ConversationPane::Public, u"Анна > привет\r\n"_s);
    const QTextCharFormat shown = f.w->publicPane()->document()->firstBlock().begin().fragment().charFormat();
    QCOMPARE(shown.fontFamilies().toStringList(), QStringList{u"Nimbus Sans"_s});
    f.w->setPaneFont(u"DejaVu Sans"_s);
    QCOMPARE(f.w->publicPane()->font().family(), u"DejaVu Sans"_s);
}

// The big buttons show their picture above the caption, and every caption fits its button
// even when the window is as narrow as it gets.
void TestWindowCommands::topPanelCaptionsReadWholeAtTheNarrowestWindow()
{
    ClientFixture f;
    f.options->checkBox(&Options::Panel)->setChecked(true);
    f.w->resize(100, 100); // raised to the minimum, 580 x 465
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QCOMPARE(f.w->width(), 580);
    auto *panel = control<QFrame>(*f.w, "Panel1");
    QVERIFY(panel->isVisible());
    const QList<QToolButton *> buttons = panel->findChildren<QToolButton *>();
    QCOMPARE(buttons.size(), 6);
    for (QToolButton *b : buttons) {
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(), qPrintable(b->text()));
        QVERIFY2(panel->rect().contains(b->geometry()), qPrintable(b->text()));
    }
}

QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
