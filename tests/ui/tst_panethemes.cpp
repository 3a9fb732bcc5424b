// The conversation panes under the themes: notices and links in colours that read on the
// theme's ground, the history file in the classic colours whatever is on screen.
#include "history/HistoryFile.h"
#include "ui/ConversationLog.h"
#include "ui/InputArea.h"
#include "ui/SmilePictures.h"
#include "ui/ThemeEngine.h"

#include <QApplication>
#include <QStyle>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {

// The colour the pane paints the character at `position` in: the document's own, unless the
// layout draws it over.
QColor shownColour(ConversationLog &pane, int position)
{
    const QTextBlock block = pane.document()->findBlock(position);
    const int inBlock = position - block.position();
    QColor colour;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (position >= f.position() && position < f.position() + f.length())
            colour = f.charFormat().hasProperty(QTextFormat::ForegroundBrush) ? f.charFormat().foreground().color()
                                                                              : pane.palette().color(QPalette::Text);
    }
    for (const QTextLayout::FormatRange &r : block.layout()->formats())
        if (inBlock >= r.start && inBlock < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
            colour = r.format.foreground().color();
    return colour;
}

int positionOf(ConversationLog &pane, const QString &text)
{
    return int(pane.document()->toPlainText().indexOf(text));
}

} // namespace

class TestPaneThemes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(resources_2x);
    }
    void cleanup() { QApplication::setPalette(QPalette()); }

    void noticesAndLinksReadUnderEveryTheme_data();
    void noticesAndLinksReadUnderEveryTheme();
    void styleButtonsTakeTheThemesTextColour();
};

void TestPaneThemes::noticesAndLinksReadUnderEveryTheme_data()
{
    QTest::addColumn<QString>("theme");
    for (const QString &theme : ThemeEngine::builtInThemes())
        QTest::newRow(qPrintable(theme)) << theme;
}

void TestPaneThemes::noticesAndLinksReadUnderEveryTheme()
{
    QFETCH(QString, theme);
    ConversationLog pane;
    pane.resize(500, 300);
    pane.show();
    SmilePictureSource smiles;
    smiles.choose(SmilePictureSource::defaultSetName());
    QTextCharFormat message;
    message.setFontPointSize(8);
    pane.appendColouredLine(u"Server> перезагрузка в 23:00"_s, QColor(255, 0, 0));
    pane.renderItems(u"Анна > смотри www.example.org\r\n"_s, message, smiles, {});
    pane.appendColouredLine(u"Zarnik Client> Вы подключены"_s, QColor(0, 0, 255));

    // Lines already shown follow a change of theme.
    ThemeEngine engine;
    engine.selectTheme(theme);
    const ThemePalette colours = engine.currentPalette();
    // The application's palette reaches the widgets through posted events.
    QTRY_COMPARE(pane.palette().color(QPalette::Base), colours.base);
    QTRY_COMPARE(pane.palette().color(QPalette::Link), QApplication::palette().color(QPalette::Link));

    const QColor server = shownColour(pane, positionOf(pane, u"перезагрузка"_s));
    const QColor service = shownColour(pane, positionOf(pane, u"подключены"_s));
    const QColor link = shownColour(pane, positionOf(pane, u"example"_s));
    const QColor text = shownColour(pane, positionOf(pane, u"смотри"_s));
    QCOMPARE(server, colours.serverLine);
    QCOMPARE(service, colours.serviceLine);
    QCOMPARE(link, colours.link);
    for (const QColor &c : {link, text})
        QVERIFY2(ThemeEngine::contrastRatio(c, colours.base) >= 4.5,
                 qPrintable(u"%1 on %2"_s.arg(c.name(), colours.base.name())));
    if (colours.dark) {
        for (const QColor &c : {server, service})
            QVERIFY2(ThemeEngine::contrastRatio(c, colours.base) >= 4.5,
                     qPrintable(u"%1 on %2"_s.arg(c.name(), colours.base.name())));
    } else {
        // The light themes show the classic colours themselves.
        QCOMPARE(server, QColor(255, 0, 0));
        QCOMPARE(service, QColor(0, 0, 255));
    }

    // The history file keeps the classic red and blue, and nothing of the theme's.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Анна.txt"_s);
    const platform::Result<> saved = pane.saveHistory(path);
    QVERIFY2(saved, qPrintable(saved.error()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    QVERIFY(rtf.contains("\\red255\\green0\\blue0;"));
    QVERIFY(rtf.contains("\\red0\\green0\\blue255;"));
    for (const QColor &c : {colours.serverLine, colours.serviceLine, colours.link}) {
        if (c == QColor(255, 0, 0) || c == QColor(0, 0, 255))
            continue;
        const QByteArray entry = QStringLiteral("\\red%1\\green%2\\blue%3;").arg(c.red()).arg(c.green()).arg(c.blue()).toLatin1();
        QVERIFY2(!rtf.contains(entry), entry.constData());
    }

    // A loaded history shows the theme's colours too.
    ConversationLog loaded;
    loaded.resize(500, 300);
    QVERIFY(loaded.loadHistory(path));
    QCOMPARE(shownColour(loaded, positionOf(loaded, u"перезагрузка"_s)), colours.serverLine);
    QCOMPARE(shownColour(loaded, positionOf(loaded, u"подключены"_s)), colours.serviceLine);
}

// The bold, italic and underline pictures are black glyphs: on a dark theme they take the
// theme's text colour.
void TestPaneThemes::styleButtonsTakeTheThemesTextColour()
{
    ThemeEngine engine;
    engine.selectTheme(u"DarkGlass (internal)"_s);
    InputArea area(nullptr);
    const QColor ink = QApplication::palette().color(QPalette::ButtonText);
    for (QAction *a : {area.boldAction, area.italicAction, area.underlineAction}) {
        const QImage picture = a->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) == 255) {
                    QCOMPARE(QColor(picture.pixel(x, y)).rgb(), ink.rgb());
                    ++inked;
                }
        QVERIFY2(inked > 10, qPrintable(a->objectName()));
    }
}

QTEST_MAIN(TestPaneThemes)
#include "tst_panethemes.moc"
