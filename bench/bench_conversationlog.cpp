// Render + trim + paint throughput of a conversation pane against a bare QPlainTextEdit.
//
// Each case shows a window of the given size holding one pane and feeds it message lines with
// smiles, one at a time, returning to the event loop after every line as the client does after
// every read: the pane lays the line out, trims itself to CountMessages rows and paints as it
// would on screen. The bare baselines (BareLog.h) are a QPlainTextEdit in the same run doing the
// same work without pictures: the same lines in the same font, the same rows kept (a line that
// wraps is two rows or more), the same return to the event loop after every line, painting at
// most once a frame as the pane does of its own ("bare paced"); the ratio is the pane's to it.
// With --unpaced a bare run that paints after every line is shown too ("bare"), to show what
// the frame saves; it takes minutes at the large sizes. A run goes on past the given lines until it has trimmed for as
// many lines as it grew, so that a short run measures trimming too.
//
// The font is DejaVu Sans (the build's dependencies install it) at 8 points, so that no
// machine measures a font its fontconfig put in for a missing one; each row names the font
// it got, its pixel size, the screen's logical DPI and whether pictures were drawn.
//
// Run it on a real X display (QT_QPA_PLATFORM=xcb, e.g. under Xvfb) and offscreen; it prints
// one row per case: lines a second, the cost per line before and after trimming starts, the
// line trimming started at, the paints of the pane, and the rows kept.
//
//   bench_conversationlog [--short] [--unpaced] [lines]   (40 000 lines; --short: 2 000, two cases)
#include "BareLog.h"
#include "PaintCounter.h"
#include "ui/ConversationLog.h"
#include "ui/SmilePictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

QString line(int i)
{
    return QStringLiteral("Анна%1 [12:%2:05] > сообщение номер %3 :-) с картинкой ;-) и текстом LOL\r\n")
        .arg(i % 7)
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i);
}

const QString kFamily = QStringLiteral("DejaVu Sans");
constexpr int kPointSize = 8;

QFont paneFont()
{
    QFont font(kFamily);
    font.setPointSize(kPointSize);
    return font;
}

struct Figures {
    int lines = 0;
    int trimFrom = -1; // the first line that trimmed, -1: never
    double linesPerSecond = 0;
    double usBefore = 0; // per line while the pane still grows
    double usAfter = 0;  // per line once every line also trims one
    int paints = 0;
    int rows = 0;
};

// Shows `pane` in a window of `size`, feeds it lines through `add`, returning to the event loop
// after every line, and measures.
Figures feed(QWidget &pane, QAbstractScrollArea &area, const QSize &size, int lines, int limit,
             const std::function<void(int)> &add, const std::function<int()> &rows)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&pane);
    window.resize(size);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while ((!window.windowHandle() || !window.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    PaintCounter counter;
    area.viewport()->installEventFilter(&counter);

    Figures f;
    QElapsedTimer all, slice;
    int trimFrom = -1;
    qint64 beforeNs = 0;
    all.start();
    slice.start();
    // At least `lines`, and at least as many after trimming began as before it (a pane that
    // never fills stops, all the same, well past where it should have).
    const auto more = [&](int i) {
        return i < lines || (trimFrom < 0 ? i < lines + 20 * limit : i < 2 * trimFrom);
    };
    int i = 0;
    for (; more(i); ++i) {
        add(i);
        if (trimFrom < 0 && rows() >= limit) {
            trimFrom = i + 1;
            beforeNs = slice.nsecsElapsed();
            slice.restart();
        }
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const qint64 afterNs = slice.nsecsElapsed();
    const double seconds = all.nsecsElapsed() / 1e9;
    f.lines = i;
    f.trimFrom = trimFrom;
    f.linesPerSecond = i / seconds;
    if (trimFrom > 0) {
        f.usBefore = beforeNs / 1e3 / trimFrom;
        if (i > trimFrom)
            f.usAfter = afterNs / 1e3 / (i - trimFrom);
    } else {
        f.usBefore = afterNs / 1e3 / i;
    }
    f.paints = counter.paints;
    f.rows = rows();
    area.viewport()->removeEventFilter(&counter);
    layout->removeWidget(&pane);
    pane.setParent(nullptr);
    return f;
}

Figures runPane(int limit, int lines, const QSize &size)
{
    ConversationLog pane;
    pane.setLineLimit([limit] { return limit; });
    SmilePictureSource smiles;
    smiles.choose(QStringLiteral("Агент"));
    pane.setFont(paneFont());
    QTextCharFormat format;
    format.setFontFamilies({kFamily});
    format.setFontPointSize(kPointSize);
    return feed(
        pane, pane, size, lines, limit,
        [&](int i) {
            pane.scrollToEnd();
            pane.renderItems(line(i), format, smiles, {});
        },
        [&] { return pane.layoutRowCount(); });
}

// The bare baseline (BareLog.h): the same lines in the same font, the same rows kept, no
// pictures, returning to the event loop after every line as the pane does. Paced, it paints
// at most once a frame, as the pane does of its own; unpaced, after every line.
Figures runBare(int limit, int lines, const QSize &size, bool paced)
{
    BareLog pane(paneFont(), limit);
    pane.setFramePaced(paced);
    return feed(
        pane, pane, size, lines, limit,
        [&](int i) {
            QString text = line(i);
            text.chop(2);
            pane.appendLine(text);
        },
        [&] { return pane.rows(); });
}

void print(const char *what, int limit, const QSize &size, const Figures &f, bool pictures, double bareRate)
{
    const QFontInfo font(paneFont());
    std::printf("%-11s %-9s CountMessages %4d  pane %4dx%-4d  %6d lines  %7.0f lines/s  %6.1f us/line before trim  "
                "%6.1f after  trimmed from line %d  %5d paints  %4d rows  font %s %dpx at %.0f dpi  pictures %s",
                what, qPrintable(QGuiApplication::platformName()), limit, size.width(), size.height(), f.lines,
                f.linesPerSecond, f.usBefore, f.usAfter, f.trimFrom, f.paints, f.rows, qPrintable(font.family()),
                font.pixelSize(), QGuiApplication::primaryScreen()->logicalDotsPerInchY(), pictures ? "drawn" : "none");
    if (bareRate > 0)
        std::printf("  %.2fx bare paced", f.linesPerSecond / bareRate);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false, unpaced = false;
    int lines = 40000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--unpaced") == 0)
            unpaced = true;
        else
            lines = std::max(1, std::atoi(argv[i]));
    }
    if (quick)
        lines = std::min(lines, 2000);
    struct Case {
        int limit;
        QSize size;
    };
    QList<Case> cases{{30, {500, 300}}, {30, {1200, 900}}, {5000, {500, 300}}, {5000, {1200, 900}}, {5000, {1920, 1080}}};
    if (quick)
        cases = {{30, {500, 300}}, {5000, {500, 300}}};
    for (const Case &c : cases) {
        if (unpaced)
            print("bare", c.limit, c.size, runBare(c.limit, lines, c.size, false), false, 0);
        const Figures paced = runBare(c.limit, lines, c.size, true);
        print("bare paced", c.limit, c.size, paced, false, 0);
        print("pane", c.limit, c.size, runPane(c.limit, lines, c.size), true, paced.linesPerSecond);
    }
    return 0;
}
