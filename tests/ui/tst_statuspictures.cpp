#include "ui/StatusPictures.h"

#include <QFile>
#include <QTest>

namespace {

const QRgb kFrameColours[] = {0xff10a010, 0xffe0c000, 0xffd02020, 0xff808080, 0xff2080f0, 0xffa000a0};

// A strip of `frames` frames, frame i filled with its own colour.
QImage strip(int frames, int height = StatusPictures::kSize)
{
    QImage image(StatusPictures::kSize * frames, height, QImage::Format_ARGB32);
    for (int i = 0; i < frames; ++i)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < StatusPictures::kSize; ++x)
                image.setPixel(StatusPictures::kSize * i + x, y, kFrameColours[i % 6]);
    return image;
}

} // namespace

class StatusPicturesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsFramesInOrder();
    void shortStripLosesOnlyMissingFrames_data();
    void shortStripLosesOnlyMissingFrames();
    void indexOutsideTheSixIsNull_data();
    void indexOutsideTheSixIsNull();
    void shippedStripOrNothing();
};

void StatusPicturesTest::cutsFramesInOrder()
{
    const QList<QImage> frames = StatusPictures::cutStrip(strip(6));
    QCOMPARE(frames.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(frames[i].size(), QSize(16, 16));
        QCOMPARE(frames[i].pixel(0, 0), kFrameColours[i]);
        QCOMPARE(frames[i].pixel(15, 15), kFrameColours[i]);
    }
}

void StatusPicturesTest::shortStripLosesOnlyMissingFrames_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("whole");
    QTest::newRow("no file") << QImage() << 0;
    QTest::newRow("three frames") << strip(3) << 3;
    QTest::newRow("three and a half frames") << strip(3).copy(0, 0, 56, 16) << 3;
    QTest::newRow("too low") << strip(6, 8) << 0;
    QTest::newRow("taller strip keeps the top") << strip(6, 20) << 6;
    QTest::newRow("more than six frames") << strip(8) << 6;
}

void StatusPicturesTest::shortStripLosesOnlyMissingFrames()
{
    QFETCH(QImage, image);
    QFETCH(int, whole);
    const QList<QImage> frames = StatusPictures::cutStrip(image);
    QCOMPARE(frames.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(frames[i].isNull(), i >= whole);
        if (i < whole)
            QCOMPARE(frames[i].size(), QSize(16, 16));
    }
}

void StatusPicturesTest::indexOutsideTheSixIsNull_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("-1") << -1;
    QTest::newRow("6") << 6;
    QTest::newRow("large") << 1000;
}

void StatusPicturesTest::indexOutsideTheSixIsNull()
{
    QFETCH(int, index);
    QVERIFY(StatusPictures::pixmap(index).isNull());
    QVERIFY(StatusPictures::icon(index).isNull());
}

void StatusPicturesTest::shippedStripOrNothing()
{
    QVERIFY(StatusPictures::stripPath().endsWith(QStringLiteral("/Data/Status/status.png")));
    const bool shipped = QFile::exists(StatusPictures::stripPath());
    for (int i = 0; i < 6; ++i) {
        const QPixmap pm = StatusPictures::pixmap(i);
        QCOMPARE(pm.isNull(), !shipped);
        if (shipped) {
            QCOMPARE(pm.size(), QSize(16, 16));
            QVERIFY(!StatusPictures::icon(i).isNull());
        }
    }
}

QTEST_MAIN(StatusPicturesTest)
#include "tst_statuspictures.moc"
