// The window on a screen of device pixel ratio 2: every picture it shows is its own @2x
// drawing at the picture's logical size, never the 1x picture blown up.
#include "ClientFixture.h"
#include "Controls.h"

#include "platform/ProgramFolder.h"
#include "ui/ConversationArea.h"
#include "ui/ConversationLog.h"
#include "ui/InputArea.h"
#include "ui/SmilePictures.h"
#include "ui/StatusPictures.h"
#include "ui/ThemeEngine.h"

#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace {

QImage straight(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

QImage alphaOf(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Alpha8);
}

// Frame `index` of a shipped @2x strip whose frames are `size` logical pixels wide.
QImage frameOf2xStrip(const QString &relative, int index, QSize size)
{
    const QImage strip(platform::shippedFile(relative));
    return strip.copy(index * size.width() * 2, 0, size.width() * 2, size.height() * 2);
}

// A label's picture: the @2x resource, shown at the 1x picture's size.
void checkLabel(QLabel *label, const char *picture)
{
    QVERIFY(label);
    const QPixmap shown = label->pixmap();
    const QImage one(u":/icons/%1.png"_s.arg(QLatin1String(picture)));
    const QImage two(u":/icons/%1@2x.png"_s.arg(QLatin1String(picture)));
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.deviceIndependentSize().toSize(), one.size());
    QCOMPARE(straight(shown.toImage()), straight(two));
}

} // namespace

class TestHiDpiWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(resources_2x);
        QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);
    }

    void statusPictures();
    void smilePicturesInTheBarAndThePane();
    void labelsAndDialogs();
    void glyphPicturesOfTheStyleBar();
};

void TestHiDpiWindow::statusPictures()
{
    for (int i = 0; i < StatusPictures::kCount; ++i) {
        const QImage sharp = frameOf2xStrip(u"Data/Status/status@2x.png"_s, i, QSize(16, 16));
        const QPixmap pm = StatusPictures::pixmap(i);
        QCOMPARE(pm.devicePixelRatio(), 2.0);
        QCOMPARE(straight(pm.toImage()), straight(sharp));
        const QPixmap fromIcon = StatusPictures::icon(i).pixmap(QSize(16, 16));
        QCOMPARE(fromIcon.devicePixelRatio(), 2.0);
        QCOMPARE(straight(fromIcon.toImage()), straight(sharp));
    }
}

void TestHiDpiWindow::smilePicturesInTheBarAndThePane()
{
    ClientFixture f;
    auto *area = f.w->findChild<InputArea *>();
    for (const QString &set : {u"Kolobok"_s, u"Агент"_s, u"Объемные"_s}) {
        f.w->chooseSmileSet(set);
        const QSize size = SmilePictureSource::sizeOfSet(set);
        SmilePictureSource source;
        source.choose(set);
        QCOMPARE(source.pictureSize(), size);
        const QString file = u"Data/Smiles/%1@2x.png"_s.arg(set == u"Kolobok"_s ? u"kolobok"_s
                                                            : set == u"Агент"_s ? u"agent"_s
                                                                                : u"digital"_s);
        for (int i : {0, 11, 15}) {
            const QImage sharp = frameOf2xStrip(file, i, size);
            QCOMPARE(source.picture(i).devicePixelRatio(), 2.0);
            QCOMPARE(source.picture(i).deviceIndependentSize().toSize(), size);
            QCOMPARE(straight(source.picture(i)), straight(sharp));
            const QPixmap button = area->smileActions[i]->icon().pixmap(size);
            QCOMPARE(button.devicePixelRatio(), 2.0);
            QCOMPARE(straight(button.toImage()), straight(sharp));
        }
        QCOMPARE(area->smileBar->iconSize(), size);
    }

    // In the pane a picture keeps its logical size and its @2x pixels.
    f.w->chooseSmileSet(u"Kolobok"_s);
    f.w->renderLine(ConversationPane::Public, u"Анна > :-)\r\n"_s);
    ConversationLog *pane = f.w->publicPane();
    QTextImageFormat picture;
    for (auto it = pane->document()->firstBlock().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            picture = it.fragment().charFormat().toImageFormat();
    QVERIFY(picture.isValid());
    QCOMPARE(QSizeF(picture.width(), picture.height()), QSizeF(20, 23));
    const QImage resource = pane->document()->resource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>();
    QCOMPARE(resource.devicePixelRatio(), 2.0);
    QCOMPARE(resource.size(), QSize(40, 46));
}

void TestHiDpiWindow::labelsAndDialogs()
{
    ClientFixture f;
    checkLabel(control<QLabel>(*f.w, "BanImage"), "ban");
    checkLabel(control<QLabel>(*f.w, "WriteImage"), "typing");
    checkLabel(f.about->picture, "app48");
    checkLabel(f.popup->picture, "popup48");
}

void TestHiDpiWindow::glyphPicturesOfTheStyleBar()
{
    InputArea area(nullptr);
    const QList<std::pair<QAction *, const char *>> glyphs = {
        {area.boldAction, "bold"}, {area.italicAction, "italic"}, {area.underlineAction, "underline"}};
    for (const auto &[action, name] : glyphs) {
        const QPixmap shown = action->icon().pixmap(QSize(16, 16));
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        QCOMPARE(shown.size(), QSize(32, 32));
        // The shape of the @2x drawing, in the theme's colour.
        QCOMPARE(alphaOf(shown.toImage()), alphaOf(QImage(u":/icons/%1@2x.png"_s.arg(QLatin1String(name)))));
    }
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpiWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpiwindow.moc"
