#include "conversation/TextTransforms.h"
#include "protocol/Sending.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kRussianLetters = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"_s;

// One command of the box, as the window runs it.
BoxEdit run(const QString &command, const QString &text, int start, int length)
{
    if (command == u"translit")
        return transformLines(text, CharacterTable::Transliteration);
    if (command == u"recode en") // the English button is down
        return transformLines(text, recodeTable(true));
    if (command == u"recode ru")
        return transformLines(text, recodeTable(false));
    if (command == u"round trip") {
        const BoxEdit there = transformLines(text, CharacterTable::CyrillicToLatinKeys);
        return transformLines(there.text, CharacterTable::LatinToCyrillicKeys);
    }
    if (command == u"quote")
        return quote(text, start, length);
    if (command == u"add line")
        return addLine(text, start);
    qFatal("unknown command");
}

} // namespace

class TestTextTransforms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commands_data();
    void commands();
    void linesAreTheTypedLines();
};

void TestTextTransforms::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");  // selection start, or the caret
    QTest::addColumn<int>("length"); // selection length
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("caret"); // -1: after the whole result
    QTest::addColumn<bool>("changed");

    // "Транслит": every line ends in a line break (CR LF on the wire).
    QTest::newRow("translit Щука") << u"translit"_s << u"Щука"_s << 0 << 0 << u"Chuka\n"_s << -1 << true;
    QTest::newRow("translit Объём") << u"translit"_s << u"Объём"_s << 0 << 0 << u"Ob'yem\n"_s << -1 << true;
    QTest::newRow("translit upper case")
        << u"translit"_s << kRussianLetters.first(33) << 0 << 0 << u"ABVGDEYeZhZIYKLMNOPRSTUFChZChShCh'Y'EYuYa\n"_s << -1 << true;
    QTest::newRow("translit lower case")
        << u"translit"_s << kRussianLetters.sliced(33) << 0 << 0 << u"abvgdeyezhziyklmnoprstufchzchshch'y'eyuya\n"_s << -1 << true;
    QTest::newRow("translit keeps the rest")
        << u"translit"_s << u"Hello, мир! 12:30 ☺"_s << 0 << 0 << u"Hello, mir! 12:30 ☺\n"_s << -1 << true;
    QTest::newRow("translit two lines")
        << u"translit"_s << u"привет\nмир"_s << 0 << 0 << u"privet\nmir\n"_s << -1 << true;
    QTest::newRow("translit blank line kept")
        << u"translit"_s << u"да\n\nнет"_s << 0 << 0 << u"da\n\nnet\n"_s << -1 << true;
    QTest::newRow("translit CR LF pasted in") << u"translit"_s << u"я\r\nты"_s << 0 << 0 << u"ya\nty\n"_s << -1 << true;

    // "Перекодировать", English button down: Latin keys meant as Russian letters.
    QTest::newRow("recode ghbdtn") << u"recode en"_s << u"ghbdtn"_s << 0 << 0 << u"привет\n"_s << -1 << true;
    QTest::newRow("recode Ghbdtn") << u"recode en"_s << u"Ghbdtn"_s << 0 << 0 << u"Привет\n"_s << -1 << true;
    QTest::newRow("recode US keys")
        << u"recode en"_s << u"qwertyuiop[]asdfghjkl;'zxcvbnm,./"_s << 0 << 0
        << u"йцукенгшщзхъфывапролдж'ячсмитьбю/\n"_s << -1 << true;
    QTest::newRow("recode US keys with shift")
        << u"recode en"_s << u"QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?`~@"_s << 0 << 0
        << u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖэЯЧСМИТЬБЮ?ёЁЭ\n"_s << -1 << true;
    QTest::newRow("recode en keeps digits and Cyrillic")
        << u"recode en"_s << u"1234567890-=#$%^&*()_+|\\ уже"_s << 0 << 0 << u"1234567890-=#$%^&*()_+|\\ уже\n"_s << -1 << true;

    // "Перекодировать", Russian button down: Russian letters meant as Latin keys.
    QTest::newRow("recode руддщ") << u"recode ru"_s << u"руддщ"_s << 0 << 0 << u"hello\n"_s << -1 << true;
    QTest::newRow("recode Russian upper case")
        << u"recode ru"_s << kRussianLetters.first(33) << 0 << 0 << u"F,DULT`;PBQRKVYJGHCNEA[WXIO]SM\".Z\n"_s << -1 << true;
    QTest::newRow("recode Russian lower case")
        << u"recode ru"_s << kRussianLetters.sliced(33) << 0 << 0 << u"f,dult`;pbqrkvyjghcnea[wxio]sm\".z\n"_s << -1 << true;
    QTest::newRow("recode ru keeps Latin") << u"recode ru"_s << u"Zarnik 1.7.7"_s << 0 << 0 << u"Zarnik 1.7.7\n"_s << -1 << true;

    // There and back: seven letters whose key carries punctuation come back in lower case.
    QTest::newRow("round trip") << u"round trip"_s << kRussianLetters << 0 << 0
                                << QString(kRussianLetters)
                                           .replace(u'Б', u'б')
                                           .replace(u'Ж', u'ж')
                                           .replace(u'Х', u'х')
                                           .replace(u'Ъ', u'ъ')
                                           .replace(u'Ю', u'ю')
                                           .replace(u'Ё', u'ё')
                                           .replace(u'Э', u'э')
                                       + u'\n'
                                << -1 << true;

    // A result equal to the text is no change at all.
    QTest::newRow("empty box stays empty") << u"translit"_s << u""_s << 0 << 0 << u""_s << 0 << false;
    QTest::newRow("empty box, recode") << u"recode en"_s << u""_s << 0 << 0 << u""_s << 0 << false;
    QTest::newRow("nothing to do") << u"translit"_s << u"Chuka\n"_s << 0 << 0 << u"Chuka\n"_s << -1 << false;
    QTest::newRow("only an empty line") << u"recode ru"_s << u"\n"_s << 0 << 0 << u"\n"_s << -1 << false;
    QTest::newRow("transformed twice") << u"recode ru"_s << u"hello\n"_s << 0 << 0 << u"hello\n"_s << -1 << false;

    // "Цитировать".
    QTest::newRow("quote a selection")
        << u"quote"_s << u"привет мир"_s << 7 << 3 << u"привет \"мир\""_s << 12 << true;
    QTest::newRow("quote the whole text") << u"quote"_s << u"привет мир"_s << 3 << 0 << u"\"привет мир\""_s << 12 << true;
    QTest::newRow("quote an empty box") << u"quote"_s << u""_s << 0 << 0 << u"\"\""_s << 2 << true;
    QTest::newRow("quote over a line break") << u"quote"_s << u"ab\ncd"_s << 1 << 3 << u"a\"b\nc\"d"_s << 6 << true;
    QTest::newRow("quote a selection past the end") << u"quote"_s << u"abc"_s << 1 << 99 << u"a\"bc\""_s << 5 << true;

    // "Добавить строку": an empty line below the caret's line, never a split at the caret; the
    // caret right after the inserted break, where the next line now starts.
    QTest::newRow("add line, empty box") << u"add line"_s << u""_s << 0 << 0 << u"\n"_s << 1 << true;
    QTest::newRow("add line, caret inside the only line")
        << u"add line"_s << u"привет"_s << 2 << 0 << u"привет\n"_s << 7 << true;
    QTest::newRow("add line, caret inside the first of two")
        << u"add line"_s << u"ab\ncd"_s << 1 << 0 << u"ab\n\ncd"_s << 4 << true;
    QTest::newRow("add line, caret at the start of a line")
        << u"add line"_s << u"ab\ncd"_s << 0 << 0 << u"ab\n\ncd"_s << 4 << true;
    QTest::newRow("add line, caret at the end of a line")
        << u"add line"_s << u"ab\ncd"_s << 2 << 0 << u"ab\n\ncd"_s << 4 << true;
    QTest::newRow("add line, caret on the last line")
        << u"add line"_s << u"ab\ncd"_s << 4 << 0 << u"ab\ncd\n"_s << 6 << true;
    QTest::newRow("add line, caret on the empty last line")
        << u"add line"_s << u"ab\n"_s << 3 << 0 << u"ab\n\n"_s << 4 << true;
    QTest::newRow("add line, caret on an empty line between")
        << u"add line"_s << u"a\n\nb"_s << 2 << 0 << u"a\n\n\nb"_s << 4 << true;
    QTest::newRow("add line, caret on the last line before a final break")
        << u"add line"_s << u"ab\n"_s << 1 << 0 << u"ab\n\n"_s << 4 << true;
    QTest::newRow("add line, below a CR LF break")
        << u"add line"_s << u"ab\r\ncd"_s << 1 << 0 << u"ab\r\n\ncd"_s << 5 << true;
    QTest::newRow("add line, caret past the end") << u"add line"_s << u"ab"_s << 50 << 0 << u"ab\n"_s << 3 << true;
    QTest::newRow("add line, caret before the start") << u"add line"_s << u"ab\ncd"_s << -4 << 0 << u"ab\n\ncd"_s << 4 << true;
}

void TestTextTransforms::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, result);
    QFETCH(int, caret);
    QFETCH(bool, changed);

    const BoxEdit edit = run(command, text, start, length);
    QCOMPARE(edit.text, result);
    QCOMPARE(edit.selectionStart, caret < 0 ? int(result.size()) : caret);
    QCOMPARE(edit.selectionLength, 0);
    QCOMPARE(edit.changed, changed);
}

// The box gives its text without the rows it wraps a line into; whatever breaks the user
// typed are the lines, and on the wire each of them ends in CR LF.
void TestTextTransforms::linesAreTheTypedLines()
{
    QCOMPARE(hardLines(u""), QStringList());
    QCOMPARE(hardLines(u"\n"), QStringList{QString()});
    QCOMPARE(hardLines(u"a\n"), QStringList{u"a"_s});
    QCOMPARE(hardLines(u"a\r\nb\rc\u2029d\u2028e"), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));
    QCOMPARE(hardLines(u"a\n\n"), (QStringList{u"a"_s, QString()}));

    const QString longLine = QString(u"длинная строка без переноса "_s).repeated(20);
    const BoxEdit edit = transformLines(longLine + u'\n' + u"вторая"_s, CharacterTable::Transliteration);
    QCOMPARE(hardLines(edit.text).size(), 2);
    QCOMPARE(toWireLineBreaks(edit.text),
             QString(u"dlinnaya stroka bez perenosa "_s).repeated(20) + u"\r\nvtoraya\r\n"_s);
}

QTEST_GUILESS_MAIN(TestTextTransforms)
#include "tst_texttransforms.moc"
