// The archive and the mentions as the user meets them in the windows: every line shown goes
// into the archive however few the pane keeps, "Архив" finds it and shows it among its
// neighbours and saves it as text, a line that names the user is marked, listed and calls the
// user like a private message, Ctrl+F opens find, and the history file stays what it was.
#include "ClientFixture.h"

#include "archive/ConversationArchive.h"
#include "ui/ArchiveWindow.h"
#include "ui/ConversationArea.h"
#include "ui/ConversationLog.h"
#include "ui/MentionsWindow.h"
#include "ui/PaneHighlighter.h"
#include "ui/TrayIcon.h"

#include <QAction>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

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

QAction *menuItem(QWidget &w, const char *name) { return w.findChild<QAction *>(QString::fromLatin1(name)); }

QStringList blocksMarked(ConversationLog *pane)
{
    QStringList marked;
    for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
        if (pane->isMention(b))
            marked << b.text();
    return marked;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestArchiveWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void everyShownLineIsArchived();
    void archiveWindowFindsShowsAroundAndExports();
    void mentionIsMarkedListedAndNotified();
    void mentionOutOfThePaneOpensTheArchive();
    void ctrlFOpensFindOverTheWholePane();
    void historyFileUnchangedByTheArchive();
    void cleanup();
};

void TestArchiveWindows::init() { QFile::remove(ConversationArchive::defaultPath()); }

void TestArchiveWindows::cleanup() { qunsetenv("ZARNIK_NO_ARCHIVE"); }

void TestArchiveWindows::everyShownLineIsArchived()
{
    ClientFixture f;
    f.w->session().state().Nick = u"Анна"_s;
    ConversationArchive *archive = f.client->archive();
    QVERIFY(archive);
    f.w->session().handleMainUnit(u"#MБорис;первая строка"_s, QTime(12, 0, 1));
    f.w->session().handleMainUnit(u"#MАнна;моя строка"_s, QTime(12, 0, 2));
    f.w->session().handleMainUnit(u"#PАнна;Борис;личная строка"_s, QTime(12, 0, 3));
    // Not for the user: never shown, never kept.
    f.w->session().handleMainUnit(u"#PВера;Борис;чужая строка"_s, QTime(12, 0, 4));
    f.w->session().handleMainUnit(u"#Zуведомление сервера"_s, QTime(12, 0, 5));
    QCOMPARE(archive->lineCount(), 3);
    const auto found = archive->search(u"строка"_s, 10);
    QVERIFY(found);
    QCOMPARE(found->size(), 3);
    QCOMPARE(found->at(2).line, u"Борис [12:0:1] > первая строка"_s);
    QCOMPARE(found->at(2).sender, u"Борис"_s);
    QCOMPARE(found->at(2).kind, ArchivedLine::Kind::Public);
    QCOMPARE(found->at(1).line, u"Анна [12:0:2] > моя строка"_s);
    QCOMPARE(found->at(0).line, u"Борис [12:0:3] (личное) > личная строка"_s);
    QCOMPARE(found->at(0).kind, ArchivedLine::Kind::Private);
    QCOMPARE(found->at(0).ownNick, u"Анна"_s);
    QVERIFY(qAbs(found->at(0).shownAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
}

void TestArchiveWindows::archiveWindowFindsShowsAroundAndExports()
{
    ClientFixture f;
    f.w->session().state().Nick = u"Анна"_s;
    for (int i = 0; i < 100; ++i)
        f.w->session().handleMainUnit(u"#MБорис;строка %1%2"_s.arg(i).arg(i == 50 ? u" Привет!"_s : QString()),
                                      QTime(12, 0, i % 60));
    menuItem(*f.w, "Archive1")->trigger();
    auto *window = f.w->findChild<ArchiveWindow *>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), u"Архив"_s);
    window->findChild<QLineEdit *>(u"ArchiveQuery"_s)->setText(u"ПРИВЕТ"_s);
    window->findChild<QPushButton *>(u"ArchiveFind"_s)->click();
    auto *results = window->findChild<QTreeWidget *>(u"ArchiveResults"_s);
    QCOMPARE(results->topLevelItemCount(), 1);
    QCOMPARE(results->topLevelItem(0)->text(1), u"Борис [12:0:50] > строка 50 Привет!"_s);
    // The date of the day it was shown.
    QVERIFY(results->topLevelItem(0)->text(0).startsWith(QDate::currentDate().toString(u"dd.MM.yyyy"_s)));
    QCOMPARE(window->findChild<QLabel *>(u"ArchiveStatus"_s)->text(), u"Найдено строк: 1."_s);
    // The first result is chosen: its neighbours are around it, far beyond what the pane keeps.
    const QStringList context = window->findChild<QPlainTextEdit *>(u"ArchiveContext"_s)->toPlainText().split(u'\n');
    QCOMPARE(context.size(), 2 * ArchiveWindow::kContextLines + 1);
    QVERIFY(context.first().endsWith(u"Борис [12:0:10] > строка 10"_s));
    QVERIFY(context.at(ArchiveWindow::kContextLines).endsWith(u"> строка 50 Привет!"_s));
    QVERIFY(context.last().endsWith(u"> строка 90"_s));

    window->search(u"Ничегонет"_s);
    QCOMPARE(results->topLevelItemCount(), 0);
    QCOMPARE(window->findChild<QLabel *>(u"ArchiveStatus"_s)->text(), u"Ничего не найдено."_s);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"выгрузка.txt"_s);
    window->saveFileHook = [&](QWidget *, const QString &suggested) {
        return suggested.endsWith(u"Архив.txt"_s) ? path : QString();
    };
    window->search(u"строка 5*"_s);
    window->findChild<QPushButton *>(u"ArchiveExport"_s)->click();
    const QStringList written = QString::fromUtf8(contents(path)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(written.size(), 11); // 5 and 50..59; the time of a line is not among its words
    QVERIFY(written.first().endsWith(u"  Борис [12:0:5] > строка 5"_s));
    QVERIFY(written.at(1).endsWith(u"  Борис [12:0:50] > строка 50 Привет!"_s));
    QCOMPARE(window->findChild<QLabel *>(u"ArchiveStatus"_s)->text(),
             u"Сохранено строк: 11, в файл \"%1\"."_s.arg(QDir::toNativeSeparators(path)));
}

void TestArchiveWindows::mentionIsMarkedListedAndNotified()
{
    ClientFixture f;
    QList<DesktopNote> notes;
    f.w->trayIcon()->notifyHook = [&](const DesktopNote &n) { notes << n; };
    f.w->session().state().Nick = u"Анна"_s;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QVERIFY(leaveTheProgram());

    f.w->session().handleMainUnit(u"#MБорис;анна, ты тут?"_s, QTime(12, 0, 1));
    f.w->session().handleMainUnit(u"#MБорис;Анюта пришла"_s, QTime(12, 0, 2));
    f.w->session().handleMainUnit(u"#MАнна;я Анна"_s, QTime(12, 0, 3));
    QCOMPARE(notes, (QList<DesktopNote>{{u"Борис упоминает вас"_s, u"анна, ты тут?"_s}}));
    QVERIFY(f.w->trayIcon()->state().unread());
    QCOMPARE(blocksMarked(f.w->publicPane()), QStringList{u"Борис [12:0:1] > анна, ты тут?"_s});
    auto *mentions = f.w->findChild<MentionsWindow *>();
    QVERIFY(mentions);
    QCOMPARE(mentions->count(), 1);
    QCOMPARE(menuItem(*f.w, "Mentions1")->text(), u"Упоминания (1)"_s);

    // "Не беспокоить": listed and marked, but nothing calls the user.
    f.w->session().state().Status = u"Не беспокоить"_s;
    f.w->session().handleMainUnit(u"#MВера;АННА!"_s, QTime(12, 0, 4));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(mentions->count(), 2);
    QCOMPARE(blocksMarked(f.w->publicPane()).size(), 2);

    // A click in the list selects the line in the pane.
    menuItem(*f.w, "Mentions1")->trigger();
    QVERIFY(mentions->isVisible());
    auto *list = mentions->findChild<QListWidget *>(u"MentionsList"_s);
    QCOMPARE(list->count(), 2);
    QVERIFY(list->item(0)->text().endsWith(u"  Борис [12:0:1] > анна, ты тут?"_s));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(f.w->publicPane()->textCursor().selectedText(), u"Борис [12:0:1] > анна, ты тут?"_s);
    // The marks are the pane's display only: its text holds nothing else.
    QVERIFY(!f.w->publicPane()->document()->toPlainText().contains(QChar(0xFFFC)));
}

void TestArchiveWindows::mentionOutOfThePaneOpensTheArchive()
{
    ClientFixture f;
    f.w->session().state().Nick = u"Анна"_s;
    f.w->session().handleMainUnit(u"#MБорис;Анна, привет"_s, QTime(12, 0, 0));
    for (int i = 0; i < 60; ++i)
        f.w->session().handleMainUnit(u"#MВера;строка %1"_s.arg(i), QTime(12, 1, i));
    QVERIFY(!f.w->publicPane()->document()->toPlainText().contains(u"Анна, привет"_s));
    auto *mentions = f.w->findChild<MentionsWindow *>();
    QVERIFY(mentions);
    mentions->showList();
    auto *list = mentions->findChild<QListWidget *>(u"MentionsList"_s);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    auto *archive = f.w->findChild<ArchiveWindow *>();
    QVERIFY(archive);
    QVERIFY(archive->isVisible());
    const QString context = archive->findChild<QPlainTextEdit *>(u"ArchiveContext"_s)->toPlainText();
    QVERIFY(context.section(u'\n', 0, 0).endsWith(u"Борис [12:0:0] > Анна, привет"_s));
    QVERIFY(context.contains(u"Вера [12:1:39] > строка 39"_s));
}

void TestArchiveWindows::ctrlFOpensFindOverTheWholePane()
{
    ClientFixture f;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    f.w->session().handleMainUnit(u"#MБорис;вот оно слово"_s, QTime(12, 0, 0));
    f.w->session().handleMainUnit(u"#MБорис;и ещё строка"_s, QTime(12, 0, 1));
    QStringList warnings;
    ConversationLog::notFoundHook = [&](QWidget *, const QString &t) { warnings << t; };
    f.w->publicPane()->setFocus();
    QTest::keyClick(f.w.get(), Qt::Key_F, Qt::ControlModifier);
    QDialog *find = f.w->publicPane()->findDialog();
    QVERIFY(find && find->isVisible());
    find->findChild<QLineEdit *>(u"FindText"_s)->setText(u"слово"_s);
    find->findChild<QPushButton *>(u"FindNext"_s)->click();
    ConversationLog::notFoundHook = nullptr;
    QVERIFY(warnings.isEmpty());
    QCOMPARE(f.w->publicPane()->textCursor().selectedText(), u"слово"_s);
}

// 10 000 lines with CountMessages at 30: the history file the pane writes is the same, byte
// for byte, with the archive and without it (marks of mentions included), reads back into the
// same file, and the archive still finds the very first line.
void TestArchiveWindows::historyFileUnchangedByTheArchive()
{
    QTemporaryDir dir;
    const auto run = [&](bool archived, const QString &path) -> std::optional<qint64> {
        if (!archived)
            qputenv("ZARNIK_NO_ARCHIVE", "1");
        else
            qunsetenv("ZARNIK_NO_ARCHIVE");
        ClientFixture f;
        if (archived != (f.client->archive() != nullptr))
            return std::nullopt;
        if (f.options->numberField(&Options::CountMessages)->text() != u"30"_s)
            return std::nullopt;
        f.w->session().state().Nick = u"Анна"_s;
        for (int i = 0; i < 10000; ++i) {
            const QString text = i % 97 == 0 ? u"Анна, строка %1 :-)"_s.arg(i) : u"строка номер %1 ;-) и всё"_s.arg(i);
            f.w->session().handleMainUnit(u"#MОтправитель%1;%2"_s.arg(i % 7).arg(text), QTime(12, i / 60 % 60, i % 60));
        }
        if (!f.w->saveHistory(path))
            return std::nullopt;
        if (!archived)
            return 0;
        const auto first = f.client->archive()->search(u"строка 0"_s, 5);
        return first && first->size() == 1 && first->first().line == u"Отправитель0 [12:0:0] > Анна, строка 0 :-)"_s
                   ? f.client->archive()->lineCount()
                   : -1;
    };
    const QString with = dir.filePath(u"with.txt"_s), without = dir.filePath(u"without.txt"_s);
    const std::optional<qint64> archived = run(true, with);
    QVERIFY(archived);
    QCOMPARE(*archived, 10000);
    QCOMPARE(run(false, without), std::optional<qint64>(0));
    const QByteArray bytes = contents(with);
    QVERIFY(bytes.startsWith("{\\rtf1"));
    QCOMPARE(bytes, contents(without));
    // Read as today: the file loads back and is written again unchanged.
    ClientFixture f;
    QVERIFY(f.w->loadHistory(with));
    QVERIFY(f.w->publicPane()->document()->toPlainText().contains(u"строка номер 9999"_s));
    const QString again = dir.filePath(u"again.txt"_s);
    QVERIFY(f.w->saveHistory(again));
    QCOMPARE(contents(again), bytes);
}

QTEST_MAIN(TestArchiveWindows)
#include "tst_archivewindows.moc"
