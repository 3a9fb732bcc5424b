#include "ClientFixture.h"
#include "Controls.h"

#include "history/HistoryFile.h"
#include "platform/ProgramFolder.h"
#include "ui/ConversationLog.h"
#include "ui/InputBox.h"
#include "ui/SmilePictures.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QDir>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// Rows as the layout has them, counted without the pane's own bookkeeping.
int laidOutRows(ConversationLog &pane)
{
    int rows = 0;
    QTextDocument *doc = pane.document();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        if (!b.next().isValid() && b.length() <= 1)
            break;
        doc->documentLayout()->blockBoundingRect(b);
        rows += b.layout()->lineCount();
    }
    return rows;
}

struct Run {
    QString text; // U+FFFC for a picture
    QTextCharFormat format;
};

QList<Run> runsOf(const QTextDocument &doc)
{
    QList<Run> runs;
    for (QTextBlock b = doc.firstBlock(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            // Neighbouring pictures of one format share a fragment: one run per picture.
            const QTextFragment fr = it.fragment();
            if (fr.charFormat().isImageFormat())
                for (QChar c : fr.text())
                    runs.append({QString(c), fr.charFormat()});
            else
                runs.append({fr.text(), fr.charFormat()});
        }
    return runs;
}

QTextCharFormat messageFont()
{
    QTextCharFormat f;
    f.setFontFamilies({u"Tahoma"_s});
    f.setFontPointSize(8);
    return f;
}

struct Pane {
    ConversationLog log;
    SmilePictureSource smiles;
    int limit = 30;
    QList<bool> switches;

    explicit Pane(int width = 400)
    {
        log.setLineLimit([this] { return limit; });
        log.resize(width, 300);
        log.show();
        smiles.choose(u"Zarnik"_s);
    }
    void render(const QString &line)
    {
        log.renderItems(line, messageFont(), smiles, [this](bool on) { switches << on; });
    }
    QString text() const { return log.document()->toPlainText(); }
};

// Connects with the dialog (history loads here when the option is on) and disconnects
// (history is saved when the connection ends).
void connectAndEnd(ClientFixture &f, const QString &port, const QString &nick)
{
    f.connectTo(u"127.0.62.1"_s, port, nick);
    QTRY_VERIFY(f.w->session().mainConnection()->isOpen());
    f.w->disconnectFromServer();
    QTRY_VERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
}

} // namespace

class TestConversationLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsExactlyTheLimitOfRows_data();
    void keepsExactlyTheLimitOfRows();
    void wrappedLineCountsOncePerRowAndLosesItsFirstRows();
    void loweredLimitAppliesAtTheNextChange();
    void codesOnlyLineGivesOnlyPictures();
    void noSetChosenShowsTheCodes();
    void colouredLineStartsOnALineOfItsOwn();
    void colouredLineAfterAPictureIsText_data();
    void colouredLineAfterAPictureIsText();
    void readOnlySwitchFlashesAndKeepsThePhrase();
    void hostileLinesNeitherHangNorGrow_data();
    void hostileLinesNeitherHangNorGrow();
    void onlyWebAddressesAreLinks_data();
    void onlyWebAddressesAreLinks();
    void clickOnLinkAsksToOpenIt();
    void clickOnLinkOpensItWhateverIsSelected_data();
    void clickOnLinkOpensItWhateverIsSelected();
    void findSelectsMatchesAndWarnsWhenNothingIsFound();
    void contextMenuOrderAndClearActsOnItsOwnPane();
    void historyRoundTripKeepsTextAndPictures();
    void fontChosenWhileEmptyReachesTheLinesAndTheFile();
    void plainTextHistoryLoadsAndBrokenOneIsIgnored();

    // Through the main window.
    void routingFollowsPrivateChatAndTheCheckBox();
    void keysOtherThanArrowsMoveFocusToTheInputBox();
    void historyIsSavedAndLoadedOnlyWithTheOption();
    void failedHistorySaveIsReported();
    void localNoticesAreShownButNotSaved_data();
    void localNoticesAreShownButNotSaved();
    void damagedHistoryIsKeptAsideByTheWindow();
};

void TestConversationLog::keepsExactlyTheLimitOfRows_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("1") << 1;
    QTest::newRow("30") << 30;
    QTest::newRow("5000") << 5000;
}

void TestConversationLog::keepsExactlyTheLimitOfRows()
{
    QFETCH(int, limit);
    Pane p;
    p.limit = limit;
    const int lines = limit + 40;
    for (int i = 0; i < lines; ++i)
        p.render(u"Анна [12:00] > строка %1 :-)\r\n"_s.arg(i));
    QCOMPARE(laidOutRows(p.log), limit);
    QCOMPARE(p.log.layoutRowCount(), limit);
    // What is kept is the end of the conversation.
    QVERIFY(p.text().endsWith(u"строка %1 \uFFFC\n"_s.arg(lines - 1)));
    QVERIFY(p.text().startsWith(u"Анна [12:00] > строка %1 "_s.arg(lines - limit)));
}

void TestConversationLog::wrappedLineCountsOncePerRowAndLosesItsFirstRows()
{
    Pane p(200);
    p.limit = 3;
    p.render(u"первая\r\n"_s);
    QString words;
    for (int i = 0; i < 40; ++i)
        words += u"слово%1 "_s.arg(i);
    p.render(words + u"\r\n"_s);
    QCOMPARE(laidOutRows(p.log), 3);
    QCOMPARE(p.log.document()->blockCount(), 2); // the long line and the empty last one
    QVERIFY(!p.text().contains(u"первая"_s));
    QVERIFY(!p.text().contains(u"слово0 "_s));
    QVERIFY(p.text().contains(u"слово39"_s));

    // A resize re-wraps; the count follows the new layout at the next change.
    p.log.resize(600, 300);
    QCoreApplication::processEvents();
    p.render(u"ещё\r\n"_s);
    QVERIFY(laidOutRows(p.log) <= 3);
    QCOMPARE(p.log.layoutRowCount(), laidOutRows(p.log));
}

void TestConversationLog::loweredLimitAppliesAtTheNextChange()
{
    Pane p;
    for (int i = 0; i < 10; ++i)
        p.render(u"l%1\r\n"_s.arg(i));
    QCOMPARE(laidOutRows(p.log), 10);
    p.limit = 4;
    QCOMPARE(laidOutRows(p.log), 10);
    p.log.appendColouredLine(u"Server> x"_s, Qt::red);
    QCOMPARE(laidOutRows(p.log), 4);
    QVERIFY(p.text().startsWith(u"l7\n"_s));
}

void TestConversationLog::codesOnlyLineGivesOnlyPictures()
{
    Pane p;
    p.render(u":-):-)LOL"_s);
    const QList<Run> runs = runsOf(*p.log.document());
    QCOMPARE(runs.size(), 3);
    for (const Run &r : runs) {
        QCOMPARE(r.text, u"\uFFFC"_s);
        QVERIFY(r.format.isImageFormat());
        const QTextImageFormat image = r.format.toImageFormat();
        QCOMPARE(QSize(int(image.width()), int(image.height())), QSize(16, 16));
        const QVariant picture = p.log.document()->resource(QTextDocument::ImageResource, QUrl(image.name()));
        QVERIFY(!picture.value<QImage>().isNull());
    }
    QCOMPARE(runs[0].format.toImageFormat().name(), p.smiles.resourceName(11));
    QCOMPARE(runs[2].format.toImageFormat().name(), p.smiles.resourceName(8));

    // Text keeps the message font; a later set change leaves shown pictures alone.
    p.render(u" и текст\r\n"_s);
    const Run text = runsOf(*p.log.document()).last();
    QCOMPARE(text.text, u" и текст"_s);
    QCOMPARE(text.format.fontPointSize(), 8.0);
    QVERIFY(!text.format.hasProperty(QTextFormat::ForegroundBrush));
    p.smiles.choose(u"Kolobok"_s);
    p.render(u":-)"_s);
    QCOMPARE(runsOf(*p.log.document()).first().format.toImageFormat().name(), u"smile:zarnik:11"_s);
    QCOMPARE(runsOf(*p.log.document()).last().format.toImageFormat().name(), u"smile:kolobok:11"_s);
    QCOMPARE(runsOf(*p.log.document()).last().format.toImageFormat().width(), 20.0);
}

void TestConversationLog::noSetChosenShowsTheCodes()
{
    ConversationLog log;
    SmilePictureSource none;
    log.renderItems(u"да :-) нет"_s, messageFont(), none, {});
    QCOMPARE(log.document()->toPlainText(), u"да :-) нет"_s);
}

void TestConversationLog::colouredLineStartsOnALineOfItsOwn()
{
    Pane p;
    p.log.appendColouredLine(u"Server> первая"_s, QColor(255, 0, 0));
    QCOMPARE(p.text(), u"Server> первая\n"_s);
    p.render(u"без конца"_s);
    p.log.appendColouredLine(u"Zarnik Client> вторая"_s, QColor(0, 0, 255));
    QCOMPARE(p.text(), u"Server> первая\nбез конца\nZarnik Client> вторая"_s);
    const QList<Run> runs = runsOf(*p.log.document());
    QCOMPARE(runs.first().format.foreground().color(), QColor(255, 0, 0));
    QCOMPARE(runs.first().format.fontPointSize(), 9.0);
    QCOMPARE(runs.last().format.foreground().color(), QColor(0, 0, 255));
    // Face and style come from the text inserted last.
    QCOMPARE(runs.last().format.fontFamilies().toStringList(), QStringList{u"Tahoma"_s});
}

void TestConversationLog::colouredLineAfterAPictureIsText_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("picture last") << u"смотри :-)"_s;
    QTest::newRow("pictures only") << u":-):-(LOL"_s;
}

// A notice that follows a picture takes face and style from the message text, and is text:
// nothing of the picture (its name, size or hint) may travel into the notice's format.
void TestConversationLog::colouredLineAfterAPictureIsText()
{
    QFETCH(QString, line);
    Pane p;
    QTextCharFormat bold = messageFont();
    bold.setFontWeight(QFont::Bold);
    bold.setFontItalic(true);
    p.log.renderItems(line, bold, p.smiles, {});
    p.log.appendColouredLine(u"Server> после картинки"_s, QColor(255, 0, 0));
    const QList<Run> runs = runsOf(*p.log.document());
    QVERIFY(runs.size() >= 2);
    const Run &notice = runs.last();
    QCOMPARE(notice.text, u"Server> после картинки"_s);
    QVERIFY(!notice.format.isImageFormat());
    QVERIFY(!notice.format.hasProperty(QTextFormat::ImageName));
    QVERIFY(notice.format.toolTip().isEmpty());
    QCOMPARE(notice.format.foreground().color(), QColor(255, 0, 0));
    QCOMPARE(notice.format.fontPointSize(), 9.0);
    QCOMPARE(notice.format.fontFamilies().toStringList(), QStringList{u"Tahoma"_s});
    QCOMPARE(notice.format.fontWeight(), int(QFont::Bold));
    QVERIFY(notice.format.fontItalic());
}

void TestConversationLog::readOnlySwitchFlashesAndKeepsThePhrase()
{
    ConversationLog log;
    QVERIFY(log.isReadOnly());
    QColor seen;
    const auto flash = [&] { seen = log.palette().color(QPalette::Base); };
    const QColor normal = log.palette().color(QPalette::Base);
    log.setReadOnlyFlashing(false, flash);
    QCOMPARE(seen, QColor(255, 255, 0));
    QVERIFY(!log.isReadOnly());
    QCOMPARE(log.palette().color(QPalette::Base), normal);
    seen = QColor();
    log.setReadOnlyFlashing(false, flash); // already editable: nothing
    QVERIFY(!seen.isValid());
    log.setReadOnlyFlashing(true, flash);
    QCOMPARE(seen, QColor(255, 0, 0));
    QVERIFY(log.isReadOnly());

    // The switch comes at its place in the line, before the text that holds the phrase.
    Pane p;
    QString textAtSwitch;
    p.log.renderItems(u"a :-) read-only off b \"read-only on\r\n"_s, messageFont(), p.smiles, [&](bool on) {
        p.switches << on;
        textAtSwitch = p.text();
    });
    QCOMPARE(p.switches, QList<bool>{false});
    QCOMPARE(textAtSwitch, u"a \uFFFC"_s);
    QCOMPARE(p.text(), u"a \uFFFC read-only off b \"read-only on\n"_s);
}

void TestConversationLog::hostileLinesNeitherHangNorGrow_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("100 000 letters") << QString(100000, u'ж');
    QTest::newRow("100 000 words") << QString(u"ab "_s).repeated(33333);
    QTest::newRow("only codes") << QString(u":-)"_s).repeated(33333);
    QTest::newRow("only quotes") << QString(100000, u'"');
    QTest::newRow("switch phrases") << QString(u"read-only on read-only off "_s).repeated(2000);
}

void TestConversationLog::hostileLinesNeitherHangNorGrow()
{
    QFETCH(QString, line);
    Pane p(300);
    p.limit = 30;
    p.render(line + u"\r\n"_s);
    QCOMPARE(laidOutRows(p.log), 30);
    p.render(u"после\r\n"_s);
    QCOMPARE(laidOutRows(p.log), 30);
    QVERIFY(p.text().endsWith(u"после\n"_s));
}

void TestConversationLog::onlyWebAddressesAreLinks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("link");
    QTest::newRow("http") << u"смотри http://example.org/a?b=1 тут"_s << u"http://example.org/a?b=1"_s;
    QTest::newRow("https, trailing dot") << u"https://example.org/x."_s << u"https://example.org/x"_s;
    QTest::newRow("ftp") << u"ftp://files.example.org/f"_s << u"ftp://files.example.org/f"_s;
    QTest::newRow("mailto") << u"mailto:anna@example.org"_s << u"mailto:anna@example.org"_s;
    QTest::newRow("www") << u"WWW.example.org"_s << u"WWW.example.org"_s;
    QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
    QTest::newRow("smb") << u"smb://host/share"_s << QString();
    QTest::newRow("bare prefix") << u"http://"_s << QString();
    QTest::newRow("plain text") << u"просто текст"_s << QString();
}

void TestConversationLog::onlyWebAddressesAreLinks()
{
    QFETCH(QString, line);
    QFETCH(QString, link);
    Pane p(1000);
    p.render(line);
    const QTextBlock block = p.log.document()->firstBlock();
    // Probe every character position of the line.
    QString found;
    for (int i = 0; i < block.length() - 1 && found.isEmpty(); ++i) {
        QTextCursor c(block);
        c.setPosition(block.position() + i);
        const QRect r = p.log.cursorRect(c);
        found = p.log.linkAt(QPoint(r.left() + 2, r.center().y()));
    }
    QCOMPARE(found, link);
}

void TestConversationLog::clickOnLinkAsksToOpenIt()
{
    Pane p(1000);
    p.render(u"адрес www.example.org и всё\r\n"_s);
    QSignalSpy opened(&p.log, &ConversationLog::linkActivated);
    QTextCursor c(p.log.document());
    c.setPosition(9);
    const QPoint at = p.log.cursorRect(c).center();
    QTest::mouseClick(p.log.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toString(), u"www.example.org"_s);
    // A click on plain text opens nothing.
    c.setPosition(2);
    QTest::mouseClick(p.log.viewport(), Qt::LeftButton, {}, p.log.cursorRect(c).center());
    QCOMPARE(opened.size(), 1);
}

void TestConversationLog::clickOnLinkOpensItWhateverIsSelected_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
}

// A selection elsewhere in the pane (say, text the user copied a moment ago) must not swallow
// a click on a link: the press and release on the same link open it with either button.
void TestConversationLog::clickOnLinkOpensItWhateverIsSelected()
{
    QFETCH(Qt::MouseButton, button);
    Pane p(1000);
    p.render(u"адрес www.example.org и всё\r\nвторая строка\r\n"_s);
    QTextCursor selection(p.log.document());
    selection.setPosition(28);
    selection.setPosition(34, QTextCursor::KeepAnchor);
    p.log.setTextCursor(selection);
    QVERIFY(p.log.textCursor().hasSelection());
    QSignalSpy opened(&p.log, &ConversationLog::linkActivated);
    QTextCursor c(p.log.document());
    c.setPosition(9);
    QTest::mouseClick(p.log.viewport(), button, {}, p.log.cursorRect(c).center());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toString(), u"www.example.org"_s);
    // Dragging over the link to select it is selecting, not a click.
    opened.clear();
    QTextCursor from(p.log.document()), to(p.log.document());
    from.setPosition(7);
    to.setPosition(12);
    QTest::mousePress(p.log.viewport(), Qt::LeftButton, {}, p.log.cursorRect(from).center());
    QMouseEvent move(QEvent::MouseMove, p.log.cursorRect(to).center(), p.log.viewport()->mapToGlobal(p.log.cursorRect(to).center()),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p.log.viewport(), &move);
    QTest::mouseRelease(p.log.viewport(), Qt::LeftButton, {}, p.log.cursorRect(to).center());
    QVERIFY(p.log.textCursor().hasSelection());
    QCOMPARE(opened.size(), 0);
}

void TestConversationLog::findSelectsMatchesAndWarnsWhenNothingIsFound()
{
    Pane p;
    // "два" at 5 and 9, "Один" at 0 and 17.
    p.render(u"Один два\r\nдва Три\r\nОдин\r\n"_s);
    QStringList warnings;
    ConversationLog::notFoundHook = [&](QWidget *, const QString &t) { warnings << t; };
    p.log.findText();
    QDialog *d = p.log.findDialog();
    QVERIFY(d && d->isVisible());
    auto *text = d->findChild<QLineEdit *>(u"FindText"_s);
    auto *next = d->findChild<QPushButton *>(u"FindNext"_s);
    QVERIFY(d->findChild<QRadioButton *>(u"DirectionUp"_s)->isChecked());
    const auto starts = [&](int clicks) {
        QList<int> at;
        for (int i = 0; i < clicks; ++i) {
            next->click();
            at << p.log.textCursor().selectionStart();
        }
        return at;
    };

    // Wherever the user's caret is, a new search starts at the end, goes up and wraps.
    text->setText(u"два"_s);
    p.log.setTextCursor(QTextCursor(p.log.document()));
    QCOMPARE(starts(3), (QList<int>{9, 5, 9}));
    text->setText(u"Один"_s);
    QTextCursor caret(p.log.document());
    caret.setPosition(6);
    p.log.setTextCursor(caret);
    QCOMPARE(starts(3), (QList<int>{17, 0, 17}));
    QVERIFY(warnings.isEmpty());

    // Down from the end wraps to the top at once.
    d->findChild<QRadioButton *>(u"DirectionDown"_s)->setChecked(true);
    text->setText(u"два"_s);
    QTextCursor end(p.log.document());
    end.movePosition(QTextCursor::End);
    p.log.setTextCursor(end);
    QCOMPARE(starts(3), (QList<int>{5, 9, 5}));
    QVERIFY(warnings.isEmpty());

    // Match case: "один" is nowhere; the selection stays.
    text->setText(u"один"_s);
    d->findChild<QCheckBox *>(u"MatchCase"_s)->setChecked(true);
    next->click();
    QCOMPARE(warnings, QStringList{u"Текст \"один\" не найден."_s});
    QCOMPARE(p.log.textCursor().selectionStart(), 5);
    d->findChild<QCheckBox *>(u"MatchCase"_s)->setChecked(false);

    // Whole words: "два" inside "двадцать" is no match.
    p.log.clearLog();
    p.render(u"двадцать\r\n"_s);
    d->findChild<QCheckBox *>(u"WholeWord"_s)->setChecked(true);
    text->setText(u"два"_s);
    next->click();
    QCOMPARE(warnings.size(), 2);

    // The same dialog comes back, remembering its text.
    d->hide();
    p.log.findText();
    QCOMPARE(p.log.findDialog(), d);
    QCOMPARE(text->text(), u"два"_s);
    ConversationLog::notFoundHook = nullptr;
}

void TestConversationLog::contextMenuOrderAndClearActsOnItsOwnPane()
{
    ClientFixture f;
    f.w->publicPane()->appendColouredLine(u"public"_s, Qt::red);
    f.w->privatePane()->appendColouredLine(u"private"_s, Qt::red);
    QMenu *menu = f.w->privatePane()->contextMenu();
    QCOMPARE(menu->objectName(), u"PopupMenu2"_s);
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? u"-"_s : a->text());
    QCOMPARE(texts, (QStringList{u"Копировать"_s, u"Копировать все"_s, u"-"_s, u"Найти..."_s, u"-"_s, u"Очистить"_s,
                                 u"Выделить все"_s}));
    menu->actions().at(5)->trigger();
    QVERIFY(f.w->privatePane()->document()->isEmpty());
    QVERIFY(!f.w->publicPane()->document()->isEmpty());
    menu->actions().at(1)->trigger(); // copy all of an empty pane: harmless

    // The tool bar's "Очистить разговор" clears the public pane.
    f.w->privatePane()->appendColouredLine(u"private"_s, Qt::red);
    f.w->findChild<QAction *>(u"ToolButton20"_s)->trigger();
    QVERIFY(f.w->publicPane()->document()->isEmpty());
    QVERIFY(!f.w->privatePane()->document()->isEmpty());
}

void TestConversationLog::historyRoundTripKeepsTextAndPictures()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"History/Анна.txt"_s);
    Pane p;
    p.log.appendColouredLine(u"Server> Добро пожаловать"_s, QColor(255, 0, 0));
    p.render(u"Анна [12:00] > привет :-) LOL\r\n"_s);
    const platform::Result<> saved = p.log.saveHistory(path);
    QVERIFY2(saved, qPrintable(saved.error()));
    QVERIFY(QFile(path).open(QIODevice::ReadOnly));

    Pane q;
    q.render(u"старое\r\n"_s);
    QVERIFY(q.log.loadHistory(path));
    QCOMPARE(q.text(), p.text());
    const QList<Run> runs = runsOf(*q.log.document());
    QCOMPARE(runs.first().format.foreground().color(), QColor(255, 0, 0));
    int pictures = 0;
    for (const Run &r : runs)
        if (r.format.isImageFormat()) {
            ++pictures;
            const QVariant v =
                q.log.document()->resource(QTextDocument::ImageResource, QUrl(r.format.toImageFormat().name()));
            QVERIFY(!v.value<QImage>().isNull());
        }
    QCOMPARE(pictures, 2);
}

// Start-up sets the pane's font before it has a line; the change takes effect with the first
// line, in a file written from the empty pane, and at once once there are lines.
void TestConversationLog::fontChosenWhileEmptyReachesTheLinesAndTheFile()
{
    auto withSize = [](QFont f, int pixels) {
        f.setPixelSize(pixels);
        return f;
    };
    Pane p;
    p.log.setFont(withSize(p.log.font(), 21));
    p.log.appendColouredLine(u"Server> первая"_s, QColor(255, 0, 0));
    QCOMPARE(p.log.document()->defaultFont().pixelSize(), 21);
    p.log.setFont(withSize(p.log.font(), 23));
    QCOMPARE(p.log.document()->defaultFont().pixelSize(), 23);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"пустая.txt"_s);
    Pane empty;
    QFont family = empty.log.font();
    family.setFamily(u"Zarnik Test Face"_s);
    empty.log.setFont(family);
    const platform::Result<> saved = empty.log.saveHistory(path);
    QVERIFY2(saved, qPrintable(saved.error()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Zarnik Test Face"));
}

void TestConversationLog::plainTextHistoryLoadsAndBrokenOneIsIgnored()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.txt"_s);
    QFile f(plain);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\xcf\xf0\xe8\xe2\xe5\xf2\r\nline two\r\n"); // "Привет" in Windows-1251
    f.close();
    Pane p;
    QVERIFY(p.log.loadHistory(plain));
    QCOMPARE(p.text(), u"Привет\nline two\n"_s);

    const QString broken = dir.filePath(u"broken.txt"_s);
    QFile b(broken);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("{\\rtf1\\ansi {\\b truncated");
    b.close();
    QVERIFY(!p.log.loadHistory(broken));
    QVERIFY(!p.log.loadHistory(dir.filePath(u"missing.txt"_s)));
    QCOMPARE(p.text(), u"Привет\nline two\n"_s);

    // A long history is trimmed to the limit on loading.
    p.limit = 1;
    QVERIFY(p.log.loadHistory(plain));
    QCOMPARE(p.text(), u"line two\n"_s);
}

void TestConversationLog::routingFollowsPrivateChatAndTheCheckBox()
{
    ClientFixture f;
    f.w->show();
    auto line = [&](const QString &t) { f.w->session().renderMessage(t + u"\r\n"_s); };
    f.options->checkBox(&Options::PrivateChat)->setChecked(false); // whatever an earlier run stored
    line(u"1"_s);
    control<QCheckBox>(*f.w, "CheckBox1")->setChecked(true);
    line(u"2"_s); // PrivateChat off: the box does not matter
    f.options->checkBox(&Options::PrivateChat)->setChecked(true);
    QVERIFY(f.w->options().PrivateChat);
    line(u"3"_s);
    control<QCheckBox>(*f.w, "CheckBox1")->setChecked(false);
    line(u"4"_s);
    QCOMPARE(f.w->publicPane()->document()->toPlainText(), u"1\n2\n4\n"_s);
    QCOMPARE(f.w->privatePane()->document()->toPlainText(), u"3\n"_s);
    // A NUL ends the line.
    line(u"до"_s + QChar(0) + u"после"_s);
    QVERIFY(f.w->publicPane()->document()->toPlainText().endsWith(u"4\nдо"_s));
    // A switch phrase in a private-pane line switches the public pane.
    control<QCheckBox>(*f.w, "CheckBox1")->setChecked(true);
    line(u"read-only off"_s);
    QVERIFY(!f.w->publicPane()->isReadOnly());
    QVERIFY(f.w->privatePane()->isReadOnly());
}

void TestConversationLog::keysOtherThanArrowsMoveFocusToTheInputBox()
{
    ClientFixture f;
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) {
        f.w->publicPane()->setFocus();
        QTest::keyClick(f.w->publicPane(), key);
        QCOMPARE(QApplication::focusWidget(), f.w->publicPane());
    }
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Control, Qt::Key_PageDown}) {
        f.w->publicPane()->setFocus();
        QTest::keyClick(f.w->publicPane(), key);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(static_cast<QPlainTextEdit *>(control<InputBox>(*f.w, "Edit1"))));
    }
}

void TestConversationLog::historyIsSavedAndLoadedOnlyWithTheOption()
{
    // The writable folder is the program folder here; keep the test's files apart by nick.
    const QString nick = u"История%1"_s.arg(QCoreApplication::applicationPid());
    const QString file = platform::writableFile(u"History/"_s + historyFileName(nick));
    QFile::remove(file);
    {
        ClientFixture f;
        ScriptedServer server;
        QVERIFY(server.listen(u"127.0.62.1"_s, 24208));
        f.options->checkBox(&Options::History)->setChecked(false);
        f.w->publicPane()->appendColouredLine(u"сохранено?"_s, Qt::red);
        connectAndEnd(f, u"24208"_s, nick);
        QVERIFY(!QFile::exists(file));
        f.options->checkBox(&Options::History)->setChecked(true);
        connectAndEnd(f, u"24208"_s, nick);
        QVERIFY(QFile::exists(file));
    }
    ClientFixture g;
    g.w->publicPane()->appendColouredLine(u"до загрузки"_s, Qt::red);
    ScriptedServer server;
    QVERIFY(server.listen(u"127.0.62.1"_s, 24209));
    g.options->checkBox(&Options::History)->setChecked(false);
    g.connectTo(u"127.0.62.1"_s, u"24209"_s, nick);
    QVERIFY(g.w->publicPane()->document()->toPlainText().contains(u"до загрузки"_s));
    g.w->disconnectFromServer();
    g.options->checkBox(&Options::History)->setChecked(true);
    g.connectTo(u"127.0.62.1"_s, u"24209"_s, nick);
    // (A busy file-transfer port adds a blue line of its own after the history.)
    QVERIFY(g.w->publicPane()->document()->toPlainText().startsWith(u"сохранено?\n"_s));
    QVERIFY(!g.w->publicPane()->document()->toPlainText().contains(u"до загрузки"_s));
    g.w->disconnectFromServer();
    QFile::remove(file);
}

void TestConversationLog::failedHistorySaveIsReported()
{
    ClientFixture f;
    f.options->checkBox(&Options::History)->setChecked(true);
    const QString nick = u"Занято%1"_s.arg(QCoreApplication::applicationPid());
    const QString file = platform::writableFile(u"History/"_s + historyFileName(nick));
    QDir().mkpath(file); // a folder where the file should go
    ScriptedServer server;
    QVERIFY(server.listen(u"127.0.62.1"_s, 24210));
    f.options->checkBox(&Options::History)->setChecked(false); // nothing to load
    f.connectTo(u"127.0.62.1"_s, u"24210"_s, nick);
    f.options->checkBox(&Options::History)->setChecked(true);
    f.w->publicPane()->appendColouredLine(u"текст"_s, Qt::red);
    QTRY_VERIFY(server.waitForConnections(1));
    server.close();
    f.w->disconnectFromServer();
    QTRY_VERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
    QDir(file).removeRecursively();
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY2(f.boxes.first().startsWith(u"Zarnik Client|Cannot create file \"%1\". "_s.arg(file)),
             qPrintable(f.boxes.first()));
    QVERIFY(f.w->publicPane()->document()->toPlainText().startsWith(u"текст\n"_s));
}

void TestConversationLog::localNoticesAreShownButNotSaved_data()
{
    QTest::addColumn<QStringList>("lines"); // "local:" marks the notices kept out
    QTest::newRow("first in the pane") << QStringList{u"local:Zarnik Client> нет"_s, u"Server> a"_s, u"b"_s};
    QTest::newRow("between lines") << QStringList{u"Server> a"_s, u"local:Zarnik Client> нет"_s, u"b"_s};
    QTest::newRow("last") << QStringList{u"Server> a"_s, u"b"_s, u"local:Zarnik Client> нет"_s};
    QTest::newRow("two in a row") << QStringList{u"a"_s, u"local:x"_s, u"local:y"_s, u"Zarnik Client> b"_s};
}

void TestConversationLog::localNoticesAreShownButNotSaved()
{
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    ConversationLog shown, plain;
    for (const QString &line : lines) {
        const bool local = line.startsWith(u"local:"_s);
        shown.appendColouredLine(local ? line.mid(6) : line, Qt::blue, local);
        if (!local)
            plain.appendColouredLine(line, Qt::blue);
    }
    QVERIFY(shown.document()->toPlainText().contains(lines.filter(u"local:"_s).first().mid(6)));
    QVERIFY(shown.saveHistory(dir.filePath(u"shown.txt"_s)));
    QVERIFY(plain.saveHistory(dir.filePath(u"plain.txt"_s)));
    QFile a(dir.filePath(u"shown.txt"_s)), b(dir.filePath(u"plain.txt"_s));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
}

void TestConversationLog::damagedHistoryIsKeptAsideByTheWindow()
{
    const QString nick = u"Сломано%1"_s.arg(QCoreApplication::applicationPid());
    const QString file = platform::writableFile(u"History/"_s + historyFileName(nick));
    const QString aside = file + u".damaged-"_s + QDate::currentDate().toString(Qt::ISODate);
    QFile::remove(aside);
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray damaged = "{\\rtf1\\ansi " + QByteArray(100000, '{');
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    ClientFixture f;
    ScriptedServer server;
    QVERIFY(server.listen(u"127.0.62.1"_s, 24211));
    f.options->checkBox(&Options::History)->setChecked(true);
    f.connectTo(u"127.0.62.1"_s, u"24211"_s, nick);
    QVERIFY(f.w->publicPane()->document()->toPlainText().contains(u"Файл истории не читается"_s));
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    kept.close();
    QTRY_VERIFY(server.waitForConnections(1));
    f.w->disconnectFromServer();
    QTRY_VERIFY(control<QAbstractButton>(*f.w, "Button2")->isEnabled());
    // The new history holds no word of the damaged one; the damaged one is as it was.
    QFile fresh(file);
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    QVERIFY(fresh.readAll().startsWith("{\\rtf"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    ClientFixture g;
    g.options->checkBox(&Options::History)->setChecked(true);
    g.connectTo(u"127.0.62.1"_s, u"24211"_s, nick);
    QVERIFY(!g.w->publicPane()->document()->toPlainText().contains(u"Файл истории не читается"_s));
    g.w->disconnectFromServer();
    QFile::remove(file);
    QFile::remove(aside);
}

QTEST_MAIN(TestConversationLog)
#include "tst_conversationlog.moc"
