#include "settings/WindowBounds.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(StoredWindowBounds)

namespace {
const QSize kMinimum(580, 465);
const QList<QRect> kOne{QRect(0, 0, 1280, 1024)};
const QList<QRect> kSideBySide{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
const QList<QRect> kStacked{QRect(0, 0, 1280, 1024), QRect(0, -900, 1600, 900)};
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();
} // namespace

class TestWindowBounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptOnAScreen_data()
    {
        QTest::addColumn<StoredWindowBounds>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("defaults: height raised to the minimum")
            << StoredWindowBounds{450, 350, 635, 450} << kOne << QMargins() << QRect(450, 350, 635, 465);
        QTest::newRow("too small: raised to the minimum")
            << StoredWindowBounds{450, 350, 100, -7} << kOne << QMargins() << QRect(450, 350, 580, 465);
        QTest::newRow("inside: unchanged")
            << StoredWindowBounds{10, 20, 1000, 900} << kOne << QMargins() << QRect(10, 20, 1000, 900);
        QTest::newRow("height 999999999")
            << StoredWindowBounds{450, 350, 635, 999999999} << kOne << QMargins() << QRect(450, 0, 635, 1024);
        QTest::newRow("largest size at the largest position")
            << StoredWindowBounds{kMax, kMax, kMax, kMax} << kOne << QMargins() << QRect(0, 0, 1280, 1024);
        QTest::newRow("negative position")
            << StoredWindowBounds{-300, -200, 635, 465} << kOne << QMargins() << QRect(0, 0, 635, 465);
        QTest::newRow("sticking out right and below: moved in, not shrunk")
            << StoredWindowBounds{1000, 900, 635, 465} << kOne << QMargins() << QRect(645, 559, 635, 465);
        QTest::newRow("off every screen, right of both: nearest screen")
            << StoredWindowBounds{5000, 300, 635, 465} << kSideBySide << QMargins() << QRect(2565, 300, 635, 465);
        QTest::newRow("off every screen, far up left: nearest screen")
            << StoredWindowBounds{kMin, kMin, 635, 465} << kSideBySide << QMargins() << QRect(0, 0, 635, 465);
        QTest::newRow("on the second screen: unchanged")
            << StoredWindowBounds{2000, 100, 800, 600} << kSideBySide << QMargins() << QRect(2000, 100, 800, 600);
        QTest::newRow("across two screens: onto the one holding more of it")
            << StoredWindowBounds{1700, 100, 800, 600} << kSideBySide << QMargins() << QRect(1920, 100, 800, 600);
        QTest::newRow("taller than the second screen")
            << StoredWindowBounds{2000, 100, 800, 5000} << kSideBySide << QMargins() << QRect(2000, 0, 800, 1024);
        QTest::newRow("screen above the primary: unchanged")
            << StoredWindowBounds{100, -500, 635, 465} << kStacked << QMargins() << QRect(100, -500, 635, 465);
        QTest::newRow("work area without the task bar")
            << StoredWindowBounds{450, 350, 635, 1000} << QList<QRect>{QRect(0, 0, 1280, 994)} << QMargins()
            << QRect(450, 0, 635, 994);
        QTest::newRow("screen smaller than the minimum: minimum size at its top")
            << StoredWindowBounds{100, 100, 635, 465} << QList<QRect>{QRect(0, 0, 640, 400)} << QMargins()
            << QRect(5, 0, 635, 465);
        QTest::newRow("frame stays on the screen")
            << StoredWindowBounds{0, 0, 635, 2000} << kOne << QMargins(4, 30, 4, 4) << QRect(4, 30, 635, 990);
        QTest::newRow("empty screen passed over")
            << StoredWindowBounds{5000, 300, 635, 465} << QList<QRect>{QRect(), QRect(0, 0, 1280, 1024)}
            << QMargins() << QRect(645, 300, 635, 465);
        QTest::newRow("no screen at all")
            << StoredWindowBounds{450, 350, 635, 999999999} << QList<QRect>{} << QMargins() << QRect(0, 0, 580, 465);
    }
    void keptOnAScreen()
    {
        QFETCH(StoredWindowBounds, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QMargins, frame);
        QFETCH(QRect, expected);
        const QRect bounds = windowBoundsOnScreen(stored, kMinimum, screens, frame);
        QCOMPARE(bounds, expected);
        // Applying the result again changes nothing: the bounds saved at the end of a run
        // open the window in the same place the next time.
        const StoredWindowBounds again{bounds.left(), bounds.top(), bounds.width(), bounds.height()};
        QCOMPARE(windowBoundsOnScreen(again, kMinimum, screens, frame), expected);
    }
};

QTEST_APPLESS_MAIN(TestWindowBounds)
#include "tst_windowbounds.moc"
