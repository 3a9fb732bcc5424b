// Nicks that look alike are one nick; nicks that mix the two alphabets and nicks that pass for
// the server's own are refused.
#include "rules/FieldRules.h"
#include "rules/NickSkeleton.h"

#include "wire/Codec.h"
#include "wire/ReservedNicks.h"

#include <QtTest>

class TestNickSkeleton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookAlikes_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Each pair written once with the characters named, so that the table can be read.
        QTest::newRow("Cyrillic а for a") << QStringLiteral("\u0430dmin") << QStringLiteral("admin") << true;
        QTest::newRow("Cyrillic а and і") << QStringLiteral("\u0430dm\u0456n") << QStringLiteral("admin") << true;
        QTest::newRow("Cyrillic і for i") << QStringLiteral("adm\u0456n") << QStringLiteral("admin") << true;
        QTest::newRow("letter case") << QStringLiteral("ADMIN") << QStringLiteral("admin") << true;
        QTest::newRow("Cyrillic case") << QStringLiteral("ВАСЯ") << QStringLiteral("вася") << true;
        QTest::newRow("Latin B for В") << QStringLiteral("B\u0430\u0441\u044F") << QStringLiteral("Вася") << true;
        QTest::newRow("Latin a in Вася") << QStringLiteral("\u0412a\u0441\u044F") << QStringLiteral("Вася") << true;
        QTest::newRow("whole word in the other alphabet") << QStringLiteral("\u0441\u043E\u0441\u043E") << QStringLiteral("coco") << true;
        QTest::newRow("capitals В Н К М Т") << QStringLiteral("\u0412\u041D\u041A\u041C\u0422") << QStringLiteral("BHKMT") << true;
        QTest::newRow("small в н к м т") << QStringLiteral("\u0432\u043D\u043A\u043C\u0442") << QStringLiteral("bhkmt") << true;
        QTest::newRow("а е о р с у х") << QStringLiteral("\u0430\u0435\u043E\u0440\u0441\u0443\u0445") << QStringLiteral("aeopcyx") << true;
        QTest::newRow("capitals А Е О Р С У Х") << QStringLiteral("\u0410\u0415\u041E\u0420\u0421\u0423\u0425") << QStringLiteral("AEOPCYX") << true;
        QTest::newRow("ѕ і ј") << QStringLiteral("\u0455\u0456\u0458") << QStringLiteral("sij") << true;
        QTest::newRow("Ѕ І Ј") << QStringLiteral("\u0405\u0406\u0408") << QStringLiteral("SIJ") << true;
        QTest::newRow("п for n") << QStringLiteral("\u043F\u043E\u043F") << QStringLiteral("non") << true;
        QTest::newRow("small l for capital I") << QStringLiteral("ADMlN") << QStringLiteral("ADMIN") << true;
        QTest::newRow("digit 1 for l") << QStringLiteral("bi11") << QStringLiteral("bill") << true;
        QTest::newRow("digit 0 for O") << QStringLiteral("B0B") << QStringLiteral("BOB") << true;
        QTest::newRow("З for 3") << QStringLiteral("\u0417\u0437") << QStringLiteral("33") << true;
        QTest::newRow("б for 6") << QStringLiteral("\u0431") << QStringLiteral("6") << true;
        QTest::newRow("run of blanks") << QStringLiteral("ad  min") << QStringLiteral("ad min") << true;
        QTest::newRow("no-break space") << QStringLiteral("ad\u00A0min") << QStringLiteral("ad min") << true;
        QTest::newRow("blanks of both kinds") << QStringLiteral("ad \u00A0 min") << QStringLiteral("ad min") << true;
        QTest::newRow("en and em dash") << QStringLiteral("a\u2013b\u2014c") << QStringLiteral("a-b-c") << true;
        QTest::newRow("typographic quotes") << QStringLiteral("\u2018a\u2019 \u201Cb\u201D `c") << QStringLiteral("'a' \"b\" 'c") << true;
        QTest::newRow("low quotes") << QStringLiteral("\u201Aa\u201E") << QStringLiteral(",a,,") << true;
        QTest::newRow("ellipsis") << QStringLiteral("a\u2026") << QStringLiteral("a...") << true;
        QTest::newRow("single guillemets") << QStringLiteral("\u2039a\u203A") << QStringLiteral("<a>") << true;

        QTest::newRow("a blank is not nothing") << QStringLiteral("ad min") << QStringLiteral("admin") << false;
        QTest::newRow("other letters") << QStringLiteral("anna") << QStringLiteral("anne") << false;
        QTest::newRow("ё is not е") << QStringLiteral("Алёна") << QStringLiteral("Алена") << false;
        QTest::newRow("й is not и") << QStringLiteral("май") << QStringLiteral("маи") << false;
        QTest::newRow("и is not u") << QStringLiteral("\u0438\u0438") << QStringLiteral("uu") << false;
        QTest::newRow("г is not r") << QStringLiteral("\u0433\u0430\u0433\u0430") << QStringLiteral("rara") << false;
        QTest::newRow("ь is not b") << QStringLiteral("\u044C") << QStringLiteral("b") << false;
        QTest::newRow("в is not ь") << QStringLiteral("\u0432") << QStringLiteral("\u044C") << false;
        QTest::newRow("other digits") << QStringLiteral("user2") << QStringLiteral("user3") << false;
        QTest::newRow("Russian, not Latin") << QStringLiteral("Модер") << QStringLiteral("Moder") << false;
    }
    void lookAlikes()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(NickSkeleton(a) == NickSkeleton(b), same);
        QCOMPARE(fields::sameNick(a, b), same);
        QCOMPARE(fields::sameNick(b, a), same);
    }

    // Every character of the code page, alone and in one long text: a skeleton is its own
    // skeleton, so that "looks alike" is one relation however often it is applied.
    void skeletonIsItsOwnSkeleton()
    {
        QByteArray codePage;
        for (int byte = 0x20; byte <= 0xFF; ++byte)
            codePage += char(byte);
        const QString all = codec::decode(codePage);
        QCOMPARE(NickSkeleton(NickSkeleton(all).text()), NickSkeleton(all));
        for (QChar c : all) {
            const NickSkeleton once(QStringView(&c, 1));
            QVERIFY2(NickSkeleton(once.text()) == once, qPrintable(QString(c)));
            QVERIFY2(once.text() == once.text().toCaseFolded(), qPrintable(QString(c)));
        }
    }

    void mixedAlphabets_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("mixed");
        QTest::newRow("Latin B, Cyrillic ася") << QStringLiteral("B\u0430\u0441\u044F") << true;
        QTest::newRow("one Cyrillic а") << QStringLiteral("\u0430dmin") << true;
        QTest::newRow("two words") << QStringLiteral("Anna Петрова") << true;
        QTest::newRow("Latin") << QStringLiteral("admin") << false;
        QTest::newRow("Cyrillic") << QStringLiteral("Вася") << false;
        QTest::newRow("Cyrillic with digits") << QStringLiteral("Вася2000") << false;
        QTest::newRow("Latin with digits and signs") << QStringLiteral("R2-D2 [x]") << false;
        QTest::newRow("Ukrainian letters") << QStringLiteral("Їжак і ґава") << false;
        QTest::newRow("signs only") << QStringLiteral("№1 ©") << false;
    }
    void mixedAlphabets()
    {
        QFETCH(QString, nick);
        QFETCH(bool, mixed);
        QCOMPARE(NickSkeleton::mixesLatinAndCyrillic(nick), mixed);
    }

    void reservedLookAlikes_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("reserved");
        // The ten of the connection dialog, each itself.
        for (QStringView nick : wire::kReservedNicks)
            QTest::addRow("%s", qPrintable(nick.toString())) << nick.toString() << nick.toString();
        QTest::newRow("lower case") << QStringLiteral("admin") << QStringLiteral("Admin");
        QTest::newRow("small l for I") << QStringLiteral("ADMlN") << QStringLiteral("Admin");
        QTest::newRow("digit 0 for o") << QStringLiteral("Moderat0r") << QStringLiteral("Moderator");
        QTest::newRow("Cyrillic Т Е Ѕ Т") << QStringLiteral("\u0422\u0415\u0405\u0422 [!]") << QStringLiteral("Test [!]");
        QTest::newRow("Cyrillic Ѕ and Е among Latin") << QStringLiteral("\u0405\u0415RV\u0415R") << QStringLiteral("Server");
        QTest::newRow("two blanks") << QStringLiteral("Zarnik  Client") << QStringLiteral("Zarnik Client");
        QTest::newRow("no-break space") << QStringLiteral("Zarnik\u00A0Client") << QStringLiteral("Zarnik Client");
        QTest::newRow("longer") << QStringLiteral("Administrator") << QString();
        QTest::newRow("with a digit") << QStringLiteral("Admin2") << QString();
        QTest::newRow("Russian word") << QStringLiteral("Модер") << QString();
        QTest::newRow("without the sign") << QStringLiteral("Test") << QString();
    }
    void reservedLookAlikes()
    {
        QFETCH(QString, nick);
        QFETCH(QString, reserved);
        QCOMPARE(NickSkeleton::reservedLookAlike(nick).toString(), reserved);
    }

    // The reason the user is shown, after "Такой ник нельзя использовать: ".
    void refusals_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("reason");
        QTest::newRow("mixed") << QStringLiteral("B\u0430\u0441\u044F") << QStringLiteral("в нике смешаны латинские и русские буквы");
        QTest::newRow("mixed look-alike of a reserved nick") << QStringLiteral("\u0410dmin")
                                                             << QStringLiteral("в нике смешаны латинские и русские буквы");
        QTest::newRow("reserved") << QStringLiteral("Admin") << QStringLiteral("это служебный ник");
        QTest::newRow("reserved, other case") << QStringLiteral("SERVER") << QStringLiteral("это служебный ник");
        QTest::newRow("look-alike of a reserved nick") << QStringLiteral("ADMlN") << QStringLiteral("ник похож на служебный «Admin»");
        QTest::newRow("Cyrillic look-alike") << QStringLiteral("\u0422\u0415\u0405\u0422 [!]")
                                             << QStringLiteral("ник похож на служебный «Test [!]»");
        QTest::newRow("Cyrillic") << QStringLiteral("Вася") << QString();
        QTest::newRow("Latin") << QStringLiteral("Vasya") << QString();
    }
    void refusals()
    {
        QFETCH(QString, nick);
        QFETCH(QString, reason);
        QCOMPARE(fields::nickRefusal(nick).value_or(QString()), reason);
    }
};

QTEST_GUILESS_MAIN(TestNickSkeleton)
#include "tst_nickskeleton.moc"
