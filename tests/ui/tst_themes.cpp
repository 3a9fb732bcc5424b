#include "ui/InputArea.h"
#include "ui/SmilePictures.h"
#include "ui/ThemeEngine.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QStringList kDarkThemes = {u"Office2007 Black (internal)"_s, u"DarkGlass (internal)"_s, u"Pulsar (internal)"_s};

QString describe(const QColor &text, const QColor &ground)
{
    return u"%1 on %2: %3"_s.arg(text.name(), ground.name()).arg(ThemeEngine::contrastRatio(text, ground), 0, 'f', 2);
}

// The colour of the first pixel the picture covers, and how many it covers.
std::pair<QColor, int> inkOf(const QImage &image)
{
    QColor first;
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255) {
                if (!count)
                    first = QColor(argb.pixel(x, y));
                ++count;
            }
    return {first, count};
}

} // namespace

class TestThemes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(resources_2x);
    }

    void contrastRatioIsWcags();
    void everyTextReads_data();
    void everyTextReads();
    void systemLookGetsMatchingNotices();
    void currentPaletteFollowsTheEngine();
    void glyphPicturesTakeTheTextColour_data();
    void glyphPicturesTakeTheTextColour();
    void glyphPicturesAreSharpOnlyWhereAsked();
    void inputBarsAreTightInEveryStyle();
    void inputBarSeparatorsReadOnDarkThemes();
};

void TestThemes::contrastRatioIsWcags()
{
    QCOMPARE(ThemeEngine::contrastRatio(Qt::black, Qt::white), 21.0);
    QCOMPARE(ThemeEngine::contrastRatio(Qt::white, Qt::black), 21.0);
    QCOMPARE(ThemeEngine::contrastRatio(QColor(0x777777), QColor(0x777777)), 1.0);
    // Known values: pure red and pure blue on white.
    QCOMPARE(qRound(ThemeEngine::contrastRatio(QColor(255, 0, 0), Qt::white) * 100), 400);
    QCOMPARE(qRound(ThemeEngine::contrastRatio(QColor(0, 0, 255), Qt::white) * 100), 859);
}

void TestThemes::everyTextReads_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("saturation");
    for (const QString &theme : ThemeEngine::builtInThemes())
        for (int hue = 0; hue <= 1000; hue += 125)
            for (int saturation : {0, 25, 50})
                QTest::addRow("%s hue %d sat %d", qPrintable(theme), hue, saturation) << theme << hue << saturation;
}

// Every text against the ground it is drawn on, under every theme and every setting of the
// colour sliders.
void TestThemes::everyTextReads()
{
    QFETCH(QString, theme);
    QFETCH(int, hue);
    QFETCH(int, saturation);
    const QPalette p = ThemeEngine::paletteFor(theme, hue, saturation);
    const auto check = [&](QPalette::ColorGroup group, QPalette::ColorRole text, QPalette::ColorRole ground, double least) {
        const QColor t = p.color(group, text), g = p.color(group, ground);
        QVERIFY2(ThemeEngine::contrastRatio(t, g) >= least,
                 qPrintable(u"group %1, roles %2/%3, "_s.arg(group).arg(text).arg(ground) + describe(t, g)));
    };
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        check(group, QPalette::WindowText, QPalette::Window, 4.5); // labels
        check(group, QPalette::Text, QPalette::Base, 4.5);         // lists, panes, the input box
        check(group, QPalette::Text, QPalette::AlternateBase, 4.5);
        check(group, QPalette::ButtonText, QPalette::Button, 4.5);
        check(group, QPalette::ButtonText, QPalette::Window, 4.5); // flat tool buttons
        check(group, QPalette::HighlightedText, QPalette::Highlight, 4.5);
        check(group, QPalette::ToolTipText, QPalette::ToolTipBase, 4.5);
        check(group, QPalette::Link, QPalette::Base, 4.5);
        check(group, QPalette::Link, QPalette::Window, 4.5);
        check(group, QPalette::LinkVisited, QPalette::Base, 4.5);
    }
    check(QPalette::Disabled, QPalette::WindowText, QPalette::Window, 3.0);
    check(QPalette::Disabled, QPalette::Text, QPalette::Base, 3.0);
    check(QPalette::Disabled, QPalette::ButtonText, QPalette::Window, 3.0);

    const ThemePalette t = ThemeEngine::palette(theme, hue, saturation);
    QCOMPARE(t.dark, kDarkThemes.contains(theme));
    QCOMPARE(t.base, p.color(QPalette::Base));
    QCOMPARE(t.window, p.color(QPalette::Window));
    QVERIFY2(ThemeEngine::contrastRatio(t.link, t.base) >= 4.5, qPrintable(describe(t.link, t.base)));
    if (!t.dark) {
        // The light themes keep the classic notice and informer colours.
        QCOMPARE(t.serverLine, QColor(255, 0, 0));
        QCOMPARE(t.serviceLine, QColor(0, 0, 255));
        QCOMPARE(t.informer, QColor(0, 0, 255));
        QCOMPARE(t.informerHover, QColor(255, 0, 0));
        return;
    }
    for (const QColor &notice : {t.serverLine, t.serviceLine})
        QVERIFY2(ThemeEngine::contrastRatio(notice, t.base) >= 4.5, qPrintable(describe(notice, t.base)));
    for (const QColor &informer : {t.informer, t.informerHover})
        QVERIFY2(ThemeEngine::contrastRatio(informer, t.window) >= 4.5, qPrintable(describe(informer, t.window)));
    // Still red and blue, so that a notice says what it is.
    QCOMPARE(t.serverLine.toHsv().hsvHue() < 20 || t.serverLine.toHsv().hsvHue() > 340, true);
    QVERIFY(t.serviceLine.toHsv().hsvHue() > 200 && t.serviceLine.toHsv().hsvHue() < 250);
    QVERIFY(t.informerHover.red() > t.informerHover.blue());
    QVERIFY(t.informer.blue() > t.informer.red());
}

void TestThemes::systemLookGetsMatchingNotices()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x202020));
    dark.setColor(QPalette::WindowText, QColor(0xe0e0e0));
    dark.setColor(QPalette::Base, QColor(Qt::black));
    dark.setColor(QPalette::Text, QColor(0xffffff));
    dark.setColor(QPalette::Link, QColor(0x0000ee));
    const ThemePalette d = ThemeEngine::paletteOf(dark);
    QVERIFY(d.dark);
    for (const QColor &c : {d.serverLine, d.serviceLine, d.link})
        QVERIFY2(ThemeEngine::contrastRatio(c, d.base) >= 4.5, qPrintable(describe(c, d.base)));

    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    const ThemePalette l = ThemeEngine::paletteOf(light);
    QVERIFY(!l.dark);
    QCOMPARE(l.serverLine, QColor(255, 0, 0));
    QCOMPARE(l.serviceLine, QColor(0, 0, 255));
}

void TestThemes::currentPaletteFollowsTheEngine()
{
    const QPalette before = QApplication::palette();
    ThemeEngine engine;
    engine.selectTheme(u"Pulsar (internal)"_s);
    engine.setHue(300);
    const ThemePalette pulsar = engine.currentPalette();
    QVERIFY(pulsar.dark);
    QCOMPARE(pulsar.base, ThemeEngine::palette(u"Pulsar (internal)"_s, 300).base);
    QCOMPARE(pulsar.serverLine, ThemeEngine::palette(u"Pulsar (internal)"_s, 300).serverLine);

    engine.setActive(false);
    const ThemePalette system = engine.currentPalette();
    QCOMPARE(system.base, before.color(QPalette::Base));
    QCOMPARE(system.dark, ThemeEngine::paletteOf(before).dark);
}

void TestThemes::glyphPicturesTakeTheTextColour_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("picture");
    for (const QString &theme : ThemeEngine::builtInThemes())
        for (const char *picture : {"bold", "italic", "underline"})
            QTest::addRow("%s %s", qPrintable(theme), picture) << theme << u":/icons/%1.png"_s.arg(QLatin1String(picture));
}

void TestThemes::glyphPicturesTakeTheTextColour()
{
    QFETCH(QString, theme);
    QFETCH(QString, picture);
    const QImage original(picture);
    QVERIFY(!original.isNull());
    const QPalette before = QApplication::palette();
    const QPalette p = ThemeEngine::paletteFor(theme);
    QApplication::setPalette(p);

    const QIcon icon = ThemeEngine::glyphIcon(picture);
    const auto [ink, covered] = inkOf(icon.pixmap(QSize(16, 16)).toImage());
    QCOMPARE(covered, inkOf(original).second); // the same shape
    QCOMPARE(ink.rgb(), p.color(QPalette::Active, QPalette::ButtonText).rgb());
    QVERIFY2(ThemeEngine::contrastRatio(ink, p.color(QPalette::Window)) >= 4.5,
             qPrintable(describe(ink, p.color(QPalette::Window))));
    QCOMPARE(inkOf(icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage()).first.rgb(),
             p.color(QPalette::Disabled, QPalette::ButtonText).rgb());

    // A theme change reaches a picture already made.
    QApplication::setPalette(ThemeEngine::paletteFor(u"Snow Leopard (internal)"_s));
    QCOMPARE(inkOf(icon.pixmap(QSize(16, 16)).toImage()).first.rgb(),
             ThemeEngine::paletteFor(u"Snow Leopard (internal)"_s).color(QPalette::ButtonText).rgb());
    QApplication::setPalette(before);
}

// The "@2x" drawing is read for a size it fits, and only then.
void TestThemes::glyphPicturesAreSharpOnlyWhereAsked()
{
    const QIcon icon = ThemeEngine::glyphIcon(u":/icons/bold.png"_s);
    QCOMPARE(inkOf(icon.pixmap(QSize(16, 16)).toImage()).second, inkOf(QImage(u":/icons/bold.png"_s)).second);
    QCOMPARE(inkOf(icon.pixmap(QSize(32, 32)).toImage()).second, inkOf(QImage(u":/icons/bold@2x.png"_s)).second);
    QCOMPARE(icon.actualSize(QSize(40, 40)), QSize(32, 32));
    QCOMPARE(icon.actualSize(QSize(20, 20)), QSize(16, 16));
    // No twin: the file's own drawing at every size.
    QTemporaryDir dir;
    QImage mark(16, 16, QImage::Format_ARGB32);
    mark.fill(Qt::black);
    QVERIFY(mark.save(dir.filePath(u"mark.png"_s)));
    const QIcon single = ThemeEngine::glyphIcon(dir.filePath(u"mark.png"_s));
    QCOMPARE(single.actualSize(QSize(64, 64)), QSize(16, 16));
    QCOMPARE(inkOf(single.pixmap(QSize(64, 64)).toImage()).second, 256);
    QVERIFY(ThemeEngine::glyphIcon(u":/icons/none.png"_s).pixmap(QSize(16, 16)).isNull());
}

namespace {

QList<QToolButton *> buttonsOf(QToolBar *bar)
{
    QList<QToolButton *> buttons;
    for (QToolButton *b : bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        if (b->isVisible())
            buttons << b;
    return buttons;
}

} // namespace

// No room around or between the buttons, each its picture plus its padding (one pixel, none for
// the emoticons) and a five-pixel frame, under the application's style whatever it is.
void TestThemes::inputBarsAreTightInEveryStyle()
{
    const QString before = QApplication::style()->name();
    SmilePictureSource smiles;
    InputArea area(nullptr);
    area.chooseSmileSet(SmilePictureSource::defaultSetName(), smiles);
    area.resize(900, 100);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    for (const QString &style : {u"Fusion"_s, u"Windows"_s, u"Fusion"_s}) {
        QApplication::setStyle(style);
        QCoreApplication::processEvents();
        for (QToolBar *bar : {area.editBar, area.smileBar, area.styleBar, area.paneBar}) {
            const int padding = bar == area.smileBar ? 0 : 1;
            QCOMPARE(bar->layout()->contentsMargins(), QMargins());
            QCOMPARE(bar->layout()->spacing(), 0);
            const QList<QToolButton *> buttons = buttonsOf(bar);
            QVERIFY(!buttons.isEmpty());
            for (QToolButton *b : buttons) {
                const auto *proxy = qobject_cast<const QProxyStyle *>(b->style());
                QVERIFY(proxy);
                QCOMPARE(proxy->baseStyle()->name().toLower(), style.toLower());
                QCOMPARE(b->sizeHint(), bar->iconSize() + QSize(2 * padding + 5, 2 * padding + 5));
            }
        }
    }
    QApplication::setStyle(before);
}

// The base style draws a separator a shade off the ground, which is no line at all on a dark one.
void TestThemes::inputBarSeparatorsReadOnDarkThemes()
{
    const QPalette before = QApplication::palette();
    for (const QString &theme : kDarkThemes) {
        QApplication::setPalette(ThemeEngine::paletteFor(theme));
        InputArea area(nullptr);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QWidget *separator = nullptr;
        for (QWidget *w : area.editBar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (QByteArray(w->metaObject()->className()) == "QToolBarSeparator")
                separator = w;
        QVERIFY(separator);
        const QImage image = separator->grab().toImage();
        const QColor ground = QApplication::palette().color(QPalette::Window);
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, ThemeEngine::contrastRatio(QColor(image.pixel(x, y)), ground));
        QVERIFY2(best >= 1.5, qPrintable(u"%1: %2"_s.arg(theme).arg(best)));
    }
    QApplication::setPalette(before);
}

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
