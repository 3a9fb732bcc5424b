#include "conversation/SmileCodes.h"
#include "conversation/SmileInsert.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSmileInsert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codes_data();
    void codes();
    void toolBarOrder();
    void insert_data();
    void insert();
};

void TestSmileInsert::codes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("position");

    QTest::newRow("0") << 0 << u":-@"_s << u"actYell"_s << u"Злость"_s << 14;
    QTest::newRow("1") << 1 << u"8-)"_s << u"actCool"_s << u"Крутой"_s << 12;
    QTest::newRow("2") << 2 << u":,("_s << u"actCry"_s << u"Слезы"_s << 6;
    QTest::newRow("3") << 3 << u"(blush)"_s << u"actEmbarressed"_s << u"Стиснение"_s << 8;
    QTest::newRow("4") << 4 << u":-&"_s << u"actFoot"_s << u"Сумасшедший"_s << 13;
    QTest::newRow("5") << 5 << u":-("_s << u"actFrown"_s << u"Грусть"_s << 2;
    QTest::newRow("6") << 6 << u"O :-)"_s << u"actInnocent"_s << u"Доброта"_s << 16;
    QTest::newRow("7") << 7 << u":*"_s << u"actKiss"_s << u"Поцелуй"_s << 9;
    QTest::newRow("8") << 8 << u"LOL"_s << u"actLaughing"_s << u"Смех"_s << 4;
    QTest::newRow("9") << 9 << u":-$"_s << u"actMoney"_s << u"Усталость"_s << 15;
    QTest::newRow("10") << 10 << u":-x"_s << u"actSealed"_s << u"Отвращение"_s << 10;
    QTest::newRow("11") << 11 << u":-)"_s << u"actSmile"_s << u"Улыбка"_s << 1;
    QTest::newRow("12") << 12 << u":-o"_s << u"actSurprised"_s << u"Удивление"_s << 5;
    QTest::newRow("13") << 13 << u":-p"_s << u"actTongue"_s << u"Дразнение"_s << 7;
    QTest::newRow("14") << 14 << QString(QLatin1String(":-") + QChar(u'\\')) << u"actUndecided"_s
                        << u"Задумчивость"_s << 11;
    QTest::newRow("15") << 15 << u";-)"_s << u"actWink"_s << u"Подмигивание"_s << 3;
}

void TestSmileInsert::codes()
{
    QFETCH(int, index);
    QFETCH(QString, code);
    QFETCH(QString, action);
    QFETCH(QString, hint);
    QFETCH(int, position);

    QCOMPARE(SmileCodes::all().size(), size_t(16));
    const SmileCode &entry = SmileCodes::at(index);
    QCOMPARE(entry.index, index);
    QCOMPARE(entry.code.toString(), code);
    QCOMPARE(QString(entry.action), action);
    QCOMPARE(entry.hint.toString(), hint);
    QCOMPARE(entry.toolBarPosition, position);
    QCOMPARE(SmileCodes::toolBarOrder().at(position - 1), index);

    // The code inserted into an empty box is exactly the table's code.
    QCOMPARE(insertSmile(QString(), 0, 0, index).text, code);
}

void TestSmileInsert::toolBarOrder()
{
    // Улыбка, Грусть, Подмигивание, Смех, Удивление, Слезы, Дразнение, Стиснение, Поцелуй,
    // Отвращение, Задумчивость, Крутой, Сумасшедший, Злость, Усталость, Доброта.
    const std::array<int, 16> expected = {11, 5, 15, 8, 12, 2, 13, 3, 7, 10, 14, 1, 4, 0, 9, 6};
    QCOMPARE(SmileCodes::toolBarOrder(), expected);
    QVERIFY(!SmileCodes::isValidIndex(-1));
    QVERIFY(!SmileCodes::isValidIndex(16));
}

void TestSmileInsert::insert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("newStart");
    QTest::addColumn<int>("newLength");
    QTest::addColumn<bool>("changed");

    // A caret: the code goes in at the caret and the caret ends after it.
    QTest::newRow("empty box") << u""_s << 0 << 0 << 11 << u":-)"_s << 3 << 0 << true;
    QTest::newRow("caret at start") << u"abc"_s << 0 << 0 << 8 << u"LOLabc"_s << 3 << 0 << true;
    QTest::newRow("caret in the middle") << u"abcd"_s << 2 << 0 << 3 << u"ab(blush)cd"_s << 9 << 0 << true;
    QTest::newRow("caret at end") << u"abc"_s << 3 << 0 << 6 << u"abcO :-)"_s << 8 << 0 << true;
    QTest::newRow("same code again at the caret") << u":-)"_s << 3 << 0 << 11 << u":-):-)"_s << 6 << 0 << true;
    QTest::newRow("after a line break") << u"one\ntwo"_s << 4 << 0 << 15 << u"one\n;-)two"_s << 7 << 0 << true;
    QTest::newRow("Cyrillic") << u"привет"_s << 6 << 0 << 7 << u"привет:*"_s << 8 << 0 << true;

    // A selection: exactly the selection is replaced and the code is left selected.
    QTest::newRow("selection in the middle")
        << u"hello world!"_s << 6 << 5 << 3 << u"hello (blush)!"_s << 6 << 7 << true;
    QTest::newRow("whole text selected") << u"abc"_s << 0 << 3 << 7 << u":*"_s << 0 << 2 << true;
    QTest::newRow("selection across a line break")
        << u"ab\ncd"_s << 1 << 3 << 14 << QString(u"a:-"_s + QChar(u'\\') + u"d"_s) << 1 << 3 << true;
    QTest::newRow("selection longer than the code")
        << u"xxxxxxxx"_s << 2 << 5 << 11 << u"xx:-)x"_s << 2 << 3 << true;
    QTest::newRow("selection as long as another code")
        << u"a:-(b"_s << 1 << 3 << 11 << u"a:-)b"_s << 1 << 3 << true;
    QTest::newRow("selection already the code")
        << u"a:-)b"_s << 1 << 3 << 11 << u"a:-)b"_s << 1 << 3 << false;
    QTest::newRow("O :-) over itself") << u"O :-)"_s << 0 << 5 << 6 << u"O :-)"_s << 0 << 5 << false;

    // Positions the box would never report are clamped, never trusted.
    QTest::newRow("start before the text") << u"abc"_s << -5 << 0 << 11 << u":-)abc"_s << 3 << 0 << true;
    QTest::newRow("start past the text") << u"abc"_s << 99 << 0 << 11 << u"abc:-)"_s << 6 << 0 << true;
    QTest::newRow("length past the text") << u"abcdef"_s << 4 << 99 << 11 << u"abcd:-)"_s << 4 << 3 << true;
    QTest::newRow("negative length") << u"abc"_s << 1 << -2 << 11 << u"a:-)bc"_s << 4 << 0 << true;

    // Not a smile: nothing happens.
    QTest::newRow("index -1") << u"abc"_s << 1 << 1 << -1 << u"abc"_s << 1 << 1 << false;
    QTest::newRow("index 16") << u"abc"_s << 1 << 0 << 16 << u"abc"_s << 1 << 0 << false;
}

void TestSmileInsert::insert()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, index);
    QFETCH(QString, newText);
    QFETCH(int, newStart);
    QFETCH(int, newLength);
    QFETCH(bool, changed);

    const SmileInsertion r = insertSmile(text, start, length, index);
    QCOMPARE(r.text, newText);
    QCOMPARE(r.selectionStart, newStart);
    QCOMPARE(r.selectionLength, newLength);
    QCOMPARE(r.changed, changed);
    QCOMPARE(r.changed, r.text != text);
}

QTEST_GUILESS_MAIN(TestSmileInsert)
#include "tst_smileinsert.moc"
