#include "settings/Options.h"
#include "ui/SmilePictures.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSmilePictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyOfferedSetHasItsPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("Kolobok") << u"Kolobok"_s << QSize(20, 23);
        QTest::newRow("Агент") << u"Агент"_s << QSize(19, 19);
        QTest::newRow("Zarnik") << u"Zarnik"_s << QSize(16, 16);
        QTest::newRow("Tiny Tango") << u"Tiny Tango"_s << QSize(16, 16);
        QTest::newRow("Классические") << u"Классические"_s << QSize(19, 19);
        QTest::newRow("Объемные") << u"Объемные"_s << QSize(20, 20);
    }
    void everyOfferedSetHasItsPictures()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QVERIFY(smileSetNames().contains(name));
        SmilePictureSource smiles;
        QVERIFY(smiles.choose(name));
        QCOMPARE(smiles.setName(), name);
        QCOMPARE(smiles.pictureSize(), size);
        // The shipped strip is found: a picture is not left blank.
        const QImage smile = smiles.picture(11);
        QCOMPARE(smile.size(), size);
        bool inked = false;
        for (int y = 0; y < smile.height() && !inked; ++y)
            for (int x = 0; x < smile.width() && !inked; ++x)
                inked = qAlpha(smile.pixel(x, y)) > 0;
        QVERIFY(inked);
    }

    void theDefaultSetIsAgent()
    {
        QCOMPARE(SmilePictureSource::defaultSetName(), u"Агент"_s);
        QCOMPARE(Options().Smiles, SmilePictureSource::defaultSetName());
        QCOMPARE(smileSetNames().value(1), SmilePictureSource::defaultSetName());
    }

    // A stored name of no set (an old name among them) changes nothing: the pictures chosen
    // before stay.
    void otherNamesMatchNoSet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the old name") << u"Mail.Ru Агент"_s;
        QTest::newRow("other case") << u"агент"_s;
        QTest::newRow("no set") << u"Не использовать"_s;
        QTest::newRow("empty") << QString();
    }
    void otherNamesMatchNoSet()
    {
        QFETCH(QString, name);
        SmilePictureSource smiles;
        QVERIFY(smiles.choose(SmilePictureSource::defaultSetName()));
        QVERIFY(!smiles.choose(name));
        QCOMPARE(smiles.setName(), u"Агент"_s);
        QVERIFY(!SmilePictureSource::sizeOfSet(name).isValid());
    }
};

QTEST_MAIN(TestSmilePictures)
#include "tst_smilepictures.moc"
