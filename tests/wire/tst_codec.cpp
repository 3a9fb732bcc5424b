#include "wire/Codec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

class TestCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyByteRoundTrips()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = codec::decode(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(codec::encode(text), all);
    }

    void agreesWithSystemConverter()
    {
        // The table must say what the system's Windows-1251 converter says, byte for byte.
        QStringDecoder icu("windows-1251");
        if (!icu.isValid())
            QSKIP("no system converter for windows-1251");
        for (int i = 0; i < 256; ++i) {
            if (i == 0x98)
                continue; // undefined in the code page; converters disagree on it
            const QByteArray one(1, char(i));
            QString expected = icu.decode(one);
            QCOMPARE(codec::decode(one), expected);
        }
    }

    void russianText()
    {
        const QString text = QStringLiteral("Привет, Ёжик! ё№");
        const QByteArray bytes = codec::encode(text);
        QCOMPARE(bytes, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6\xE8\xEA! \xB8\xB9"));
        QCOMPARE(codec::decode(bytes), text);
    }

    void charactersOutsideTheCodePageBecomeQuestionMarks()
    {
        QCOMPARE(codec::encode(QStringLiteral("a\u4E2Db\U0001F600c")), QByteArray("a?b??c"));
        QVERIFY(!codec::representable(QStringLiteral("\u4E2D")));
        QVERIFY(codec::representable(QStringLiteral("Онлайн")));
        // NUL is a character of the code page like any other.
        QCOMPARE(codec::encode(QString(QChar(0))), QByteArray(1, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
