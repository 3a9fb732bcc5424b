// How a conversation pane reaches the screen: its own insertions and trims are shown once a
// frame, by scrolling what stays and painting what changed. The screen is the window's
// backing store (what the offscreen platform shows); a fresh paint of the pane is what it
// must show.
#include "PaintCounter.h"
#include "ui/ConversationLog.h"
#include "ui/SmilePictures.h"

#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

QTextCharFormat messageFont()
{
    QTextCharFormat f;
    f.setFontFamilies({u"Tahoma"_s});
    f.setFontPointSize(8);
    return f;
}

struct Pane {
    ConversationLog log;
    SmilePictureSource smiles{1};
    int limit = 30;

    explicit Pane(const QSize &size)
    {
        log.setLineLimit([this] { return limit; });
        log.resize(size);
        log.show();
        smiles.choose(u"Zarnik"_s);
        QVERIFY(QTest::qWaitForWindowExposed(&log));
    }
    void render(const QString &line) { log.renderItems(line, messageFont(), smiles, {}); }

    // Lets the pending frame happen and the window system take what it painted.
    void showFrame()
    {
        log.showPendingFrame();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QImage onScreen()
    {
        const QPixmap window = log.screen()->grabWindow(log.winId());
        const QRect viewport(log.viewport()->mapTo(&log, QPoint()), log.viewport()->size());
        return window.copy(viewport).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage paintedAfresh() { return log.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage barOnScreen()
    {
        const QScrollBar *bar = log.verticalScrollBar();
        const QPixmap window = log.screen()->grabWindow(log.winId());
        return window.copy(QRect(bar->mapTo(&log, QPoint()), bar->size())).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A bar of its own in the same state: grabbing the pane's bar would paint it, which the
    // pane takes for the bar being on screen.
    QImage barPaintedAfresh()
    {
        const QScrollBar *bar = log.verticalScrollBar();
        QScrollBar fresh(Qt::Vertical);
        fresh.setRange(bar->minimum(), bar->maximum());
        fresh.setPageStep(bar->pageStep());
        fresh.setValue(bar->value());
        fresh.resize(bar->size());
        return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

QString message(int i, int words)
{
    QString text = u"Анна [12:%1] > строка %2 :-)"_s.arg(i % 60).arg(i);
    for (int w = 0; w < words; ++w)
        text += u" слово%1"_s.arg(w);
    return text + u" ;-)\r\n"_s;
}

} // namespace

class TestPanePainting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void screenShowsWhatThePaneHolds_data();
    void screenShowsWhatThePaneHolds();
    void aBurstIsPaintedOnceAndEndsAtTheEnd();
    void trimsOfTheUsersEditingAreShown();
    void aHiddenPaneShowsItsEndWhenShown();
    void theScrollBarPaintsOnlyWhatChanged();
};

void TestPanePainting::screenShowsWhatThePaneHolds_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("framesEvery"); // lines between two frames
    QTest::addColumn<int>("words");       // a line wraps over several rows with enough words
    QTest::newRow("every line, trimming") << 30 << QSize(420, 260) << 80 << 1 << 0;
    QTest::newRow("bursts of seven") << 30 << QSize(420, 260) << 120 << 7 << 0;
    QTest::newRow("bursts longer than the view") << 40 << QSize(420, 200) << 200 << 45 << 0;
    QTest::newRow("all of it fits the view") << 6 << QSize(420, 400) << 40 << 3 << 0;
    QTest::newRow("one row kept") << 1 << QSize(420, 200) << 30 << 2 << 0;
    QTest::newRow("wrapped lines lose their first rows") << 25 << QSize(300, 260) << 60 << 4 << 12;
    QTest::newRow("many rows kept") << 500 << QSize(420, 260) << 700 << 13 << 0;
}

void TestPanePainting::screenShowsWhatThePaneHolds()
{
    QFETCH(int, limit);
    QFETCH(QSize, size);
    QFETCH(int, lines);
    QFETCH(int, framesEvery);
    QFETCH(int, words);
    Pane p(size);
    p.limit = limit;
    for (int i = 0; i < lines; ++i) {
        p.render(message(i, words));
        if (i % 9 == 4)
            p.log.appendColouredLine(u"Server> уведомление %1"_s.arg(i), QColor(255, 0, 0));
        if ((i + 1) % framesEvery == 0) {
            p.showFrame();
            QCOMPARE(p.onScreen(), p.paintedAfresh());
        }
    }
    p.showFrame();
    QCOMPARE(p.onScreen(), p.paintedAfresh());
    QCOMPARE(p.log.layoutRowCount(), limit);
    // Every insertion scrolls the pane to its end.
    QCOMPARE(p.log.verticalScrollBar()->value(), p.log.verticalScrollBar()->maximum());
}

void TestPanePainting::aBurstIsPaintedOnceAndEndsAtTheEnd()
{
    Pane p(QSize(420, 260));
    p.limit = 200;
    p.showFrame();
    PaintCounter counter;
    p.log.viewport()->installEventFilter(&counter);
    for (int i = 0; i < 300; ++i)
        p.render(message(i, 0));
    QCOMPARE(counter.paints, 0); // nothing is painted before the event loop runs
    QTRY_VERIFY(counter.paints > 0);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 1);
    QCOMPARE(p.log.verticalScrollBar()->value(), p.log.verticalScrollBar()->maximum());
    QVERIFY(p.log.document()->lastBlock().previous().text().contains(u"строка 299"_s));
    QCOMPARE(p.onScreen(), p.paintedAfresh());
}

void TestPanePainting::trimsOfTheUsersEditingAreShown()
{
    Pane p(QSize(420, 260));
    p.limit = 12;
    for (int i = 0; i < 12; ++i)
        p.render(message(i, 0));
    p.showFrame();
    // Editable, and the user adds rows: the pane trims its first rows as they come.
    p.log.setReadOnly(false);
    p.log.setFocus();
    p.log.moveCursor(QTextCursor::End);
    for (int i = 0; i < 5; ++i) {
        QTest::keyClicks(&p.log, u"typed %1"_s.arg(i));
        QTest::keyClick(&p.log, Qt::Key_Return);
        p.showFrame();
        QCOMPARE(p.log.layoutRowCount(), 12);
        QCOMPARE(p.onScreen(), p.paintedAfresh());
    }
    QVERIFY(!p.log.document()->toPlainText().contains(u"строка 4 "_s));
}

void TestPanePainting::aHiddenPaneShowsItsEndWhenShown()
{
    Pane p(QSize(420, 260));
    p.log.hide();
    p.limit = 100;
    for (int i = 0; i < 150; ++i)
        p.render(message(i, 0));
    QCOMPARE(p.log.layoutRowCount(), 100);
    p.log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.log));
    p.showFrame();
    QCOMPARE(p.log.verticalScrollBar()->value(), p.log.verticalScrollBar()->maximum());
    QCOMPARE(p.onScreen(), p.paintedAfresh());
}

void TestPanePainting::theScrollBarPaintsOnlyWhatChanged()
{
    Pane p(QSize(420, 260));
    p.limit = 200;
    PaintCounter counter;
    p.log.verticalScrollBar()->installEventFilter(&counter);
    // Growing: the slider follows, the last change included.
    for (int i = 0; i < 60; ++i) {
        p.render(message(i, 0));
        p.showFrame();
    }
    QTRY_COMPARE(p.barOnScreen(), p.barPaintedAfresh());
    QVERIFY(counter.paints > 0);

    // Trimming, one row in and one out a line: the bar stays as it was, unpainted.
    p.limit = 40;
    p.render(message(60, 0));
    p.showFrame();
    QTRY_COMPARE(p.barOnScreen(), p.barPaintedAfresh());
    const int before = counter.paints;
    for (int i = 61; i < 120; ++i) {
        p.render(message(i, 0));
        p.showFrame();
    }
    QTest::qWait(150); // past the bar's own pace: a paint it still owed would be here
    QCOMPARE(counter.paints, before);
    QCOMPARE(p.barOnScreen(), p.barPaintedAfresh());
    QCOMPARE(p.log.verticalScrollBar()->value(), p.log.verticalScrollBar()->maximum());
}

QTEST_MAIN(TestPanePainting)
#include "tst_panepainting.moc"
