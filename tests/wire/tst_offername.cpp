#include "wire/OfferName.h"

#include "wire/Codec.h"

#include <QTest>

using offername::cleanOfferName;
using offername::fitNameToBytes;

// The name an offer carries comes from someone else's machine and names a file on this one.
class TestOfferName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleaning_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("clean");
        const QString fallback = offername::kDefaultName.toString();
        QTest::newRow("plain") << QStringLiteral("report.pdf") << QStringLiteral("report.pdf");
        QTest::newRow("Cyrillic") << QStringLiteral("отчёт за май.doc") << QStringLiteral("отчёт за май.doc");
        QTest::newRow("Unix path") << QStringLiteral("/home/anna/report.pdf") << QStringLiteral("report.pdf");
        QTest::newRow("Windows path") << QStringLiteral("C:\\Users\\Анна\\report.pdf") << QStringLiteral("report.pdf");
        QTest::newRow("mixed separators") << QStringLiteral("a\\b/c\\d.txt") << QStringLiteral("d.txt");
        QTest::newRow("trailing separator") << QStringLiteral("photos/") << QStringLiteral("photos");
        QTest::newRow("climbing out") << QStringLiteral("../../.ssh/authorized_keys") << QStringLiteral("authorized_keys");
        QTest::newRow("parent alone") << QStringLiteral("a/..") << fallback;
        QTest::newRow("dot alone") << QStringLiteral(".") << fallback;
        QTest::newRow("hidden file") << QStringLiteral(".bashrc") << QStringLiteral("bashrc");
        QTest::newRow("dots and blanks first") << QStringLiteral(" . .profile") << QStringLiteral("profile");
        QTest::newRow("dots and blanks last") << QStringLiteral("notes. . ") << QStringLiteral("notes");
        QTest::newRow("empty") << QString() << fallback;
        QTest::newRow("separators only") << QStringLiteral("//\\") << fallback;
        QTest::newRow("blanks only") << QStringLiteral("   ") << fallback;
        QTest::newRow("reserved characters") << QStringLiteral("a<b>c:d\"e|f?g*h.txt") << QStringLiteral("a_b_c_d_e_f_g_h.txt");
        QTest::newRow("control characters") << QStringLiteral("line\nbreak\t\r.txt") << QStringLiteral("linebreak.txt");
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b.txt", 7) << QStringLiteral("ab.txt");
        QTest::newRow("right-to-left override") << QStringLiteral("photo\u202Egpj.exe") << QStringLiteral("photogpj.exe");
        QTest::newRow("soft hyphen and zero width") << QStringLiteral("a\u00ADb\u200Bc") << QStringLiteral("abc");
        QTest::newRow("0x98 of Windows-1251") << codec::decode("a\x98z") << QStringLiteral("az");
        QTest::newRow("outside Windows-1251") << QStringLiteral("漢字.txt") << QStringLiteral("__.txt");
        QTest::newRow("outside the BMP") << QStringLiteral("a\U0001F600b") << QStringLiteral("a_b");
        QTest::newRow("no-break spaces at the ends") << QStringLiteral("\u00A0name\u00A0") << QStringLiteral("name");
        QTest::newRow("device") << QStringLiteral("CON") << QStringLiteral("_CON");
        QTest::newRow("device with extension") << QStringLiteral("nul.txt") << QStringLiteral("_nul.txt");
        QTest::newRow("device with two extensions") << QStringLiteral("Com1.tar.gz") << QStringLiteral("_Com1.tar.gz");
        QTest::newRow("device and a blank") << QStringLiteral("AUX .log") << QStringLiteral("_AUX .log");
        QTest::newRow("device behind a dot") << QStringLiteral(".prn") << QStringLiteral("_prn");
        QTest::newRow("device behind a trailing dot") << QStringLiteral("LPT9.") << QStringLiteral("_LPT9");
        QTest::newRow("console device") << QStringLiteral("conout$") << QStringLiteral("_conout$");
        QTest::newRow("not a device: COM10") << QStringLiteral("COM10") << QStringLiteral("COM10");
        QTest::newRow("not a device: CONSOLE") << QStringLiteral("CONSOLE.txt") << QStringLiteral("CONSOLE.txt");
        QTest::newRow("not a device: extension") << QStringLiteral("file.con") << QStringLiteral("file.con");
        QTest::newRow("long, extension kept") << QString(300, u'a') + QStringLiteral(".pdf") << QString(251, u'a') + QStringLiteral(".pdf");
        QTest::newRow("long Cyrillic") << QString(300, u'я') << QString(255, u'я');
        QTest::newRow("long, the extension is after the last dot") << QString(250, u'a') + QStringLiteral("  b.pdf") + QString(10, u'c')
                                                                   << QString(241, u'a') + QStringLiteral(".pdf") + QString(10, u'c');
        QTest::newRow("long, cut before an extension at a blank") << QString(250, u'a') + QStringLiteral("    ") + QString(10, u'b') + QStringLiteral(".txt")
                                                                  << QString(250, u'a') + QStringLiteral(".txt");
        QTest::newRow("long extension is cut with the rest") << QStringLiteral("a.") + QString(300, u'b')
                                                             << QStringLiteral("a.") + QString(253, u'b');
    }
    void cleaning()
    {
        QFETCH(QString, offered);
        QFETCH(QString, clean);
        const QString got = cleanOfferName(offered);
        QCOMPARE(got, clean);
        // What the recipient does to a clean name changes nothing.
        QCOMPARE(cleanOfferName(got), got);
        QVERIFY(!got.isEmpty());
        QVERIFY(codec::representable(got));
        QVERIFY(codec::encode(got).size() <= offername::kMaxNameBytes);
        for (const QChar c : got)
            QVERIFY2(c.unicode() >= 0x20 && !QStringLiteral("/\\<>:\"|?*").contains(c), qPrintable(got));
        QVERIFY(!got.startsWith(u'.'));
    }

    void fittingToTheFileSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("fitted");
        QTest::newRow("fits") << QStringLiteral("отчёт.pdf") << 255 << QStringLiteral("отчёт.pdf");
        QTest::newRow("Cyrillic is two bytes") << QString(255, u'я') << 240 << QString(120, u'я');
        QTest::newRow("extension kept") << QString(200, u'я') + QStringLiteral(".pdf") << 250 << QString(123, u'я') + QStringLiteral(".pdf");
        QTest::newRow("odd room never splits a letter") << QString(10, u'я') << 7 << QString(3, u'я');
        QTest::newRow("nothing fits") << QStringLiteral("яя") << 1 << QStringLiteral("N");
    }
    void fittingToTheFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(int, maxBytes);
        QFETCH(QString, fitted);
        const QString got = fitNameToBytes(name, maxBytes);
        QCOMPARE(got, fitted);
        QVERIFY(got.toUtf8().size() <= maxBytes);
    }
};

QTEST_GUILESS_MAIN(TestOfferName)
#include "tst_offername.moc"
