#include "conversation/SmileCodes.h"
#include "conversation/SmileScanner.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <array>
#include <initializer_list>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

QString shown(QStringView text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() == 0)
            out += QLatin1String("\\0");
        else
            out += c;
    }
    return out;
}

// T'text'  P<index>/<code length>  ON  OFF, separated by blanks.
QString describe(const SmileItems &items)
{
    QStringList parts;
    for (const SmileItem &item : items) {
        std::visit(Overloaded{
                       [&](const SmileText &t) { parts << u"T'"_s + shown(t.text) + u"'"_s; },
                       [&](const SmilePicture &p) {
                           parts << QStringLiteral("P%1/%2").arg(p.index).arg(p.codeLength);
                       },
                       [&](const ReadOnlySwitch &s) { parts << (s.on ? u"ON"_s : u"OFF"_s); },
                   },
                   item);
    }
    return parts.join(u' ');
}

QString describeScan(const QString &line)
{
    return describe(SmileScanner::scan(line));
}

// The forms each index may be drawn from; any other picture code is a fault.
const std::array<QStringList, SmileCodes::Count> kForms = {{
    {u":-@"_s, u":@"_s},
    {u"8-)"_s},
    {u":,("_s, u":,-("_s},
    {u"(blush)"_s},
    {u":-&"_s},
    {u":-("_s, u":("_s},
    {u"O :-)"_s},
    {u":*"_s},
    {u"LOL"_s, u":-D"_s, u":D"_s},
    {u":-$"_s},
    {u":-x"_s, u":-X"_s},
    {u":-)"_s, u":)"_s},
    {u":-o"_s},
    {u":-p"_s},
    {u":-\\"_s, u":-/"_s},
    {u";-)"_s},
}};

// A second, deliberately literal transcription of the recognition table, row by row, with
// states named as in the table. Slow and string-based on purpose: it shares no code with
// the scanner, so a random comparison catches a mistyped case in either.
struct Row {
    QString chars;    // any of these characters
    QStringList from; // states; empty means any state, or any state not named before
    QString result;   // a state name, "idle", "pic K N", "on" or "off"
};

const std::vector<Row> &referenceRows()
{
    static const std::vector<Row> rows = {
        {u" "_s, {u"LO"_s}, u"O "_s},
        {u" "_s, {u"O"_s}, u"O "_s},
        {u" "_s, {u"read-only"_s}, u"read-only "_s},
        {u"\""_s, {}, u"quoted"_s},
        {u"$"_s, {u":-"_s, u"O :-"_s}, u"pic 9 3"_s},
        {u"&"_s, {u":-"_s, u"O :-"_s}, u"pic 4 3"_s},
        {u"("_s, {u":"_s, u"O :"_s}, u"pic 5 2"_s},
        {u"("_s, {u":-"_s, u"O :-"_s}, u"pic 5 3"_s},
        {u"("_s, {u":,"_s}, u"pic 2 3"_s},
        {u"("_s, {u":,-"_s}, u"pic 2 4"_s},
        {u"("_s, {}, u"("_s},
        {u")"_s, {u":"_s, u"O :"_s}, u"pic 11 2"_s},
        {u")"_s, {u":-"_s}, u"pic 11 3"_s},
        {u")"_s, {u"O :-"_s}, u"pic 6 5"_s},
        {u")"_s, {u"(blush"_s}, u"pic 3 7"_s},
        {u")"_s, {u"8-"_s}, u"pic 1 3"_s},
        {u")"_s, {u";-"_s}, u"pic 15 3"_s},
        {u"*"_s, {u":"_s, u"O :"_s}, u"pic 7 2"_s},
        {u","_s, {u":"_s, u"O :"_s}, u":,"_s},
        {u"-"_s, {u":"_s}, u":-"_s},
        {u"-"_s, {u"O :"_s}, u"O :-"_s},
        {u"-"_s, {u":,"_s}, u":,-"_s},
        {u"-"_s, {u"8"_s}, u"8-"_s},
        {u"-"_s, {u";"_s}, u";-"_s},
        {u"-"_s, {u"read"_s}, u"read-"_s},
        {u"/\\"_s, {u":-"_s, u"O :-"_s}, u"pic 14 3"_s},
        {u"8"_s, {}, u"8"_s},
        {u":"_s, {u"O "_s}, u"O :"_s},
        {u":"_s, {}, u":"_s},
        {u";"_s, {}, u";"_s},
        {u"@"_s, {u":"_s, u"O :"_s}, u"pic 0 2"_s},
        {u"@"_s, {u":-"_s, u"O :-"_s}, u"pic 0 3"_s},
        {u"D"_s, {u":"_s, u"O :"_s}, u"pic 8 2"_s},
        {u"D"_s, {u":-"_s, u"O :-"_s}, u"pic 8 3"_s},
        {u"L"_s, {u"LO"_s}, u"pic 8 3"_s},
        {u"L"_s, {}, u"L"_s},
        {u"O"_s, {u"L"_s}, u"LO"_s},
        {u"O"_s, {}, u"O"_s},
        {u"Xx"_s, {u":-"_s, u"O :-"_s}, u"pic 10 3"_s},
        {u"a"_s, {u"re"_s}, u"rea"_s},
        {u"b"_s, {u"("_s}, u"(b"_s},
        {u"d"_s, {u"rea"_s}, u"read"_s},
        {u"e"_s, {u"r"_s}, u"re"_s},
        {u"f"_s, {u"read-only o"_s}, u"read-only of"_s},
        {u"f"_s, {u"read-only of"_s}, u"off"_s},
        {u"h"_s, {u"(blus"_s}, u"(blush"_s},
        {u"l"_s, {u"(b"_s}, u"(bl"_s},
        {u"l"_s, {u"read-on"_s}, u"read-onl"_s},
        {u"n"_s, {u"read-o"_s}, u"read-on"_s},
        {u"n"_s, {u"read-only o"_s}, u"on"_s},
        {u"o"_s, {u":-"_s, u"O :-"_s}, u"pic 12 3"_s},
        {u"o"_s, {u"read-"_s}, u"read-o"_s},
        {u"o"_s, {u"read-only "_s}, u"read-only o"_s},
        {u"p"_s, {u":-"_s, u"O :-"_s}, u"pic 13 3"_s},
        {u"r"_s, {u"quoted"_s}, u"idle"_s},
        {u"r"_s, {}, u"r"_s},
        {u"s"_s, {u"(blu"_s}, u"(blus"_s},
        {u"u"_s, {u"(bl"_s}, u"(blu"_s},
        {u"y"_s, {u"read-onl"_s}, u"read-only"_s},
    };
    return rows;
}

// Emits every text item the rule yields, empty ones included, then drops the empty ones:
// what a pane shows is the same either way.
QString referenceScan(const QString &line)
{
    QStringList parts;
    QString state = u"idle"_s;
    qsizetype textStart = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        QString result = u"idle"_s;
        for (const Row &row : referenceRows()) {
            if (row.chars.contains(line.at(i)) && (row.from.isEmpty() || row.from.contains(state))) {
                result = row.result;
                break;
            }
        }
        if (result.startsWith(u"pic ")) {
            const QStringList f = result.split(u' ');
            const int n = f.at(2).toInt();
            const QString text = line.mid(textStart, i + 1 - n - textStart);
            parts << u"T'"_s + shown(text) + u"'"_s;
            parts << u"P"_s + f.at(1) + u"/"_s + f.at(2);
            textStart = i + 1;
            state = u"idle"_s;
        } else if (result == u"on" || result == u"off") {
            parts << result.toUpper();
        } else {
            state = result;
        }
    }
    if (textStart < line.size())
        parts << u"T'"_s + shown(line.mid(textStart)) + u"'"_s;
    parts.removeAll(u"T''"_s);
    return parts.join(u' ');
}

QString repeatedItems(QStringView item, int times)
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << item.toString();
    return parts.join(u' ');
}

QString withNul(QStringView before, QStringView after)
{
    return before.toString() + QChar(0) + after.toString();
}

} // namespace

class TestSmileScanner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scan_data();
    void scan();
    void randomLinesRebuildAndMatchTheTable();
    void reusedItemsAreReplaced();
};

void TestSmileScanner::scan_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *name, const QString &line, const QString &expected) {
        QTest::newRow(name) << line << expected;
    };

    row("empty line", u""_s, u""_s);
    row("plain text", u"привет всем"_s, u"T'привет всем'"_s);

    // The sixteen codes as the tool bar inserts them.
    row("0 :-@", u":-@"_s, u"P0/3"_s);
    row("1 8-)", u"8-)"_s, u"P1/3"_s);
    row("2 :,(", u":,("_s, u"P2/3"_s);
    row("3 (blush)", u"(blush)"_s, u"P3/7"_s);
    row("4 :-&", u":-&"_s, u"P4/3"_s);
    row("5 :-(", u":-("_s, u"P5/3"_s);
    row("6 O :-)", u"O :-)"_s, u"P6/5"_s);
    row("7 :*", u":*"_s, u"P7/2"_s);
    row("8 LOL", u"LOL"_s, u"P8/3"_s);
    row("9 :-$", u":-$"_s, u"P9/3"_s);
    row("10 :-x", u":-x"_s, u"P10/3"_s);
    row("11 :-)", u":-)"_s, u"P11/3"_s);
    row("12 :-o", u":-o"_s, u"P12/3"_s);
    row("13 :-p", u":-p"_s, u"P13/3"_s);
    row("14 :-\\", u":-\\"_s, u"P14/3"_s);
    row("15 ;-)", u";-)"_s, u"P15/3"_s);

    // Other forms of the same pictures.
    row("0 :@", u":@"_s, u"P0/2"_s);
    row("2 :,-(", u":,-("_s, u"P2/4"_s);
    row("5 :(", u":("_s, u"P5/2"_s);
    row("8 :-D", u":-D"_s, u"P8/3"_s);
    row("8 :D", u":D"_s, u"P8/2"_s);
    row("10 :-X", u":-X"_s, u"P10/3"_s);
    row("11 :)", u":)"_s, u"P11/2"_s);
    row("14 :-/", u":-/"_s, u"P14/3"_s);

    // Case matters; these are not codes.
    row(":-P", u":-P"_s, u"T':-P'"_s);
    row(":-O", u":-O"_s, u"T':-O'"_s);
    row(":o", u":o"_s, u"T':o'"_s);
    row(":p", u":p"_s, u"T':p'"_s);
    row(":&", u":&"_s, u"T':&'"_s);
    row(":-*", u":-*"_s, u"T':-*'"_s);
    row(":x", u":x"_s, u"T':x'"_s);
    row(":d", u":d"_s, u"T':d'"_s);
    row("lol", u"lol"_s, u"T'lol'"_s);
    row("(Blush)", u"(Blush)"_s, u"T'(Blush)'"_s);
    row("8) and ;)", u"8) ;)"_s, u"T'8) ;)'"_s);
    row("8 ) apart", u"8 -)"_s, u"T'8 -)'"_s);
    row("(blus) short", u"(blus)"_s, u"T'(blus)'"_s);

    // Position in the line.
    row("code at start", u":-)abc"_s, u"P11/3 T'abc'"_s);
    row("code at end", u"abc:-)"_s, u"T'abc' P11/3"_s);
    row("code in the middle", u"ab :-) cd"_s, u"T'ab ' P11/3 T' cd'"_s);
    row("8-) inside a word", u"abc8-)def"_s, u"T'abc' P1/3 T'def'"_s);
    row("two smiles back to back", u":-):-)"_s, u"P11/3 P11/3"_s);
    row("every code back to back",
        u":-@8-):,((blush):-&:-(O :-):*LOL:-$:-x:-):-o:-p:-\\;-)"_s,
        u"P0/3 P1/3 P2/3 P3/7 P4/3 P5/3 P6/5 P7/2 P8/3 P9/3 P10/3 P11/3 P12/3 P13/3 P14/3 P15/3"_s);
    row("Cyrillic around", u"Привет:)пока"_s, u"T'Привет' P11/2 T'пока'"_s);

    // No look-ahead: a code is taken at its last character; longer wins only by the table.
    row("digit 8 before :-)", u"8:-)"_s, u"T'8' P11/3"_s);
    row("8-8-)", u"8-8-)"_s, u"T'8-' P1/3"_s);
    row(":-:-)", u":-:-)"_s, u"T':-' P11/3"_s);
    row(":::)", u":::)"_s, u"T'::' P11/2"_s);
    row(";-;-)", u";-;-)"_s, u"T';-' P15/3"_s);
    row(":,:,(", u":,:,("_s, u"T':,' P2/3"_s);
    row("LOLOL", u"LOLOL"_s, u"P8/3 T'OL'"_s);
    row("LOLLOL", u"LOLLOL"_s, u"P8/3 P8/3"_s);
    row("LLOL", u"LLOL"_s, u"T'L' P8/3"_s);
    row("LOL inside a word", u"XLOLX"_s, u"T'X' P8/3 T'X'"_s);
    row("LO L", u"LO L"_s, u"T'LO L'"_s);
    row("((blush)", u"((blush)"_s, u"T'(' P3/7"_s);
    row("(b(blush)", u"(b(blush)"_s, u"T'(b' P3/7"_s);
    row(":-(blush)", u":-(blush)"_s, u"P5/3 T'blush)'"_s);

    // "O :-)" against ":-)": the O and one blank belong to the code only for that code.
    row("X O :-)", u"X O :-)"_s, u"T'X ' P6/5"_s);
    row("O :)", u"O :)"_s, u"T'O ' P11/2"_s);
    row("O  :-) two blanks", u"O  :-)"_s, u"T'O  ' P11/3"_s);
    row("LO :-)", u"LO :-)"_s, u"T'L' P6/5"_s);
    row("O :-( ", u"O :-("_s, u"T'O ' P5/3"_s);
    row("O :(", u"O :("_s, u"T'O ' P5/2"_s);
    row("O :-@", u"O :-@"_s, u"T'O ' P0/3"_s);
    row("O :@", u"O :@"_s, u"T'O ' P0/2"_s);
    row("O :*", u"O :*"_s, u"T'O ' P7/2"_s);
    row("O :D", u"O :D"_s, u"T'O ' P8/2"_s);
    row("O :-D", u"O :-D"_s, u"T'O ' P8/3"_s);
    row("O :,(", u"O :,("_s, u"T'O ' P2/3"_s);
    row("O :-x", u"O :-x"_s, u"T'O ' P10/3"_s);
    row("O :-o", u"O :-o"_s, u"T'O ' P12/3"_s);
    row("O :-p", u"O :-p"_s, u"T'O ' P13/3"_s);
    row("O :-/", u"O :-/"_s, u"T'O ' P14/3"_s);
    row("O :-$", u"O :-$"_s, u"T'O ' P9/3"_s);
    row("O :-&", u"O :-&"_s, u"T'O ' P4/3"_s);
    row("o :-) lower case", u"o :-)"_s, u"T'o ' P11/3"_s);
    row(":-O :-) makes an O", u":-O :-)"_s, u"T':-' P6/5"_s);

    // Read-only phrases: switch at once, state kept, characters stay in the text.
    row("read-only off", u"read-only off"_s, u"OFF T'read-only off'"_s);
    row("read-only on", u"read-only on"_s, u"ON T'read-only on'"_s);
    row("phrase inside text", u"xxread-only onyy"_s, u"ON T'xxread-only onyy'"_s);
    row("switch before the text holding it", u"read-only off :-)"_s,
        u"OFF T'read-only off ' P11/3"_s);
    row("switch after a picture", u"a :-) read-only on b"_s,
        u"T'a ' P11/3 ON T' read-only on b'"_s);
    row("on then off", u"read-only on read-only off"_s,
        u"ON OFF T'read-only on read-only off'"_s);
    row("onn: state kept", u"read-only onn"_s, u"ON ON T'read-only onn'"_s);
    row("offf: state kept", u"read-only offf"_s, u"OFF OFF T'read-only offf'"_s);
    row("onff", u"read-only onff"_s, u"ON OFF T'read-only onff'"_s);
    row("rread-only on", u"rread-only on"_s, u"ON T'rread-only on'"_s);
    row("read-read-only on", u"read-read-only on"_s, u"ON T'read-read-only on'"_s);
    row("unfinished of", u"read-only of"_s, u"T'read-only of'"_s);
    row("unfinished o", u"read-only o"_s, u"T'read-only o'"_s);
    row("quoted phrase", u"\"read-only off\""_s, u"T'\"read-only off\"'"_s);
    row("quote directly before", u"\"read-only on"_s, u"T'\"read-only on'"_s);
    row("quote not directly before", u"\"x read-only on"_s, u"ON T'\"x read-only on'"_s);
    row("quote then blank", u"\" read-only on"_s, u"ON T'\" read-only on'"_s);
    row("two blanks", u"read-only  off"_s, u"T'read-only  off'"_s);
    row("upper case R", u"Read-only on"_s, u"T'Read-only on'"_s);
    row("all capitals", u"READ-ONLY OFF"_s, u"T'READ-ONLY OFF'"_s);
    row("no hyphen", u"read only on"_s, u"T'read only on'"_s);

    // The quoted state only changes what an "r" does.
    row("only quotes", u"\"\"\"\""_s, u"T'\"\"\"\"'"_s);
    row("quote then (blush)", u"\"(blush)"_s, u"T'\"' P3/7"_s);
    row("quote then :-)", u"\":-)\""_s, u"T'\"' P11/3 T'\"'"_s);
    row("quote inside a code", u":\")"_s, u"T':\")'"_s);

    // A NUL is an ordinary character here; cutting the line at it is the renderer's job.
    row("NUL breaks a code", withNul(u":", u")"), u"T':\\0)'"_s);
    row("NUL before a code", withNul(u"a", u":-)"), u"T'a\\0' P11/3"_s);

    // Large inputs: one pass, nothing quadratic, no empty text items between pictures.
    row("100 000 characters of :-)", QString(u":-)"_s).repeated(33334), repeatedItems(u"P11/3", 33334));
    row("100 000 characters of LOL", QString(u"LOL"_s).repeated(33334), repeatedItems(u"P8/3", 33334));
    row("100 000 characters of O :-)", QString(u"O :-)"_s).repeated(20000), repeatedItems(u"P6/5", 20000));
    row("100 000 characters of read-only on", QString(u"read-only on"_s).repeated(8334),
        repeatedItems(u"ON", 8334) + u" T'"_s + QString(u"read-only on"_s).repeated(8334) + u"'"_s);
}

void TestSmileScanner::scan()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(describeScan(line), expected);
}

void TestSmileScanner::randomLinesRebuildAndMatchTheTable()
{
    // Every character the table names, plus characters it does not.
    const QString alphabet = u" \"$&()*,-/\\8:;@DLOXxabdefhlnoprsuyPqЯ"_s + QChar(0);
    QRandomGenerator random(20240917);
    for (int round = 0; round < 5000; ++round) {
        QString line;
        const int length = random.bounded(0, 48);
        for (int i = 0; i < length; ++i)
            line += alphabet.at(random.bounded(int(alphabet.size())));

        const SmileItems items = SmileScanner::scan(line);
        QString rebuilt;
        bool lastWasText = false;
        for (const SmileItem &item : items) {
            if (const auto *t = std::get_if<SmileText>(&item)) {
                QVERIFY2(!t->text.isEmpty(), qPrintable(line));
                QVERIFY2(!lastWasText, qPrintable(line)); // text items are maximal
                rebuilt += t->text;
                lastWasText = true;
            } else if (const auto *p = std::get_if<SmilePicture>(&item)) {
                QVERIFY2(SmileCodes::isValidIndex(p->index), qPrintable(line));
                QVERIFY2(p->codeLength > 0 && rebuilt.size() + p->codeLength <= line.size(),
                         qPrintable(line));
                const QString code = line.mid(rebuilt.size(), p->codeLength);
                QVERIFY2(kForms[p->index].contains(code), qPrintable(line + u" -> "_s + code));
                rebuilt += code;
                lastWasText = false;
            }
        }
        QCOMPARE(rebuilt, line);
        QCOMPARE(describe(items), referenceScan(line));
    }
}

void TestSmileScanner::reusedItemsAreReplaced()
{
    SmileItems items;
    const QString first = u"read-only on :-) LOL tail"_s;
    const QString second = u":D"_s;
    SmileScanner::scan(first, items);
    QCOMPARE(describe(items), u"ON T'read-only on ' P11/3 T' ' P8/3 T' tail'"_s);
    SmileScanner::scan(second, items);
    QCOMPARE(describe(items), u"P8/2"_s);
}

QTEST_GUILESS_MAIN(TestSmileScanner)
#include "tst_smilescanner.moc"
