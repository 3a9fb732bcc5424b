// At a device pixel ratio of 2 every picture the program shows must come from its own 2x
// drawing, not from the 1x picture blown up.
#include "platform/ProgramFolder.h"
#include "ui/UiParts.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

namespace {

QString at2x(const QString &path)
{
    QString p = path;
    return p.insert(p.lastIndexOf(u'.'), QStringLiteral("@2x"));
}

QImage straight(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

// A 2x picture that is the 1x one smoothly scaled up is exactly the blur the 2x pictures
// exist to avoid; one doubled pixel for pixel (a pixel-font letter) shows its steps beside
// the smooth pictures around it.
bool isItsOwnDrawing(const QImage &one, const QImage &two)
{
    const QSize size = one.size() * 2;
    return straight(two) != straight(one.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
           && straight(two) != straight(one.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

const char *const kStatusNames[] = {"online", "away", "notavailable", "offline", "freeforchat", "donotdisturb"};

} // namespace

class HiDpiPicturesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resourceIcons_data();
    void resourceIcons();
    void shippedStrips_data();
    void shippedStrips();
    void trayIconsForEveryStatus_data();
    void trayIconsForEveryStatus();
};

void HiDpiPicturesTest::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(resources_2x);
    QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);
}

void HiDpiPicturesTest::resourceIcons_data()
{
    QTest::addColumn<QString>("path");
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.png")}, QDir::Files);
    QVERIFY(files.size() > 40);
    for (const QString &f : files) {
        if (f.contains(QStringLiteral("@2x")))
            QVERIFY2(files.contains(QString(f).remove(QStringLiteral("@2x"))), qPrintable(f + " has no 1x picture"));
        else
            QTest::newRow(qPrintable(f)) << QStringLiteral(":/icons/") + f;
    }
}

// QIcon finds "name@2x.png" beside "name.png" by itself; the widgets load icons that way.
void HiDpiPicturesTest::resourceIcons()
{
    QFETCH(QString, path);
    const QImage one(path), two(at2x(path));
    QVERIFY(!one.isNull());
    QVERIFY2(!two.isNull(), "no @2x picture");
    QCOMPARE(two.size(), one.size() * 2);
    QVERIFY(isItsOwnDrawing(one, two));

    // The widgets' icons read their files on first use; asked for or painted, they must give
    // the same sharp picture as QIcon's own loading.
    const QString name = QFileInfo(path).completeBaseName();
    for (const QIcon &icon : {QIcon(path), uiparts::icon(name.toLatin1().constData())}) {
        const QPixmap shown = icon.pixmap(one.size());
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        QCOMPARE(shown.size(), one.size() * 2);
        QCOMPARE(straight(shown.toImage()), straight(two));

        QImage canvas(two.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        icon.paint(&painter, QRect(QPoint(0, 0), one.size()));
        painter.end();
        QCOMPARE(straight(canvas), straight(two));
    }
}

void HiDpiPicturesTest::shippedStrips_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("frames");
    QTest::newRow("status") << QStringLiteral("Data/Status/status.png") << 6;
    for (const char *set : {"kolobok", "agent", "zarnik", "tinytango", "classic", "digital"})
        QTest::newRow(set) << QStringLiteral("Data/Smiles/%1.png").arg(QLatin1String(set)) << 16;
}

// The strips are cut into frames by width; the 2x strip must hold the same frames at twice
// the size, and QIcon must find it in the program folder as it does in the resources.
void HiDpiPicturesTest::shippedStrips()
{
    QFETCH(QString, relative);
    QFETCH(int, frames);
    const QString path = platform::shippedFile(relative);
    const QImage one(path), two(at2x(path));
    QVERIFY2(!one.isNull(), qPrintable(path));
    QVERIFY2(!two.isNull(), qPrintable(at2x(path)));
    QCOMPARE(one.width() % frames, 0);
    QCOMPARE(two.size(), one.size() * 2);
    const int w = one.width() / frames;
    for (int i = 0; i < frames; ++i) {
        const QImage frame1 = one.copy(i * w, 0, w, one.height());
        const QImage frame2 = two.copy(i * 2 * w, 0, 2 * w, two.height());
        QVERIFY2(isItsOwnDrawing(frame1, frame2), qPrintable(QStringLiteral("frame %1").arg(i)));
    }
    QCOMPARE(QIcon(path).pixmap(one.size()).size(), two.size());
}

void HiDpiPicturesTest::trayIconsForEveryStatus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    for (const char *status : kStatusNames)
        for (const char *mark : {"", "_unread"})
            for (const int size : {16, 22, 24, 32, 48}) {
                const QString file = QStringLiteral("tray_%1%2%3.png").arg(QLatin1String(status), QLatin1String(mark)).arg(size);
                QTest::newRow(qPrintable(file)) << QStringLiteral(":/icons/") + file << size;
            }
}

// The tray's names are what the tray code builds from the status; each one must exist at
// its size and at 2x.
void HiDpiPicturesTest::trayIconsForEveryStatus()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QCOMPARE(QImage(path).size(), QSize(size, size));
    QCOMPARE(QImage(at2x(path)).size(), QSize(2 * size, 2 * size));
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    HiDpiPicturesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpipictures.moc"
