// When a message names the own nick: as a word of its own, in any case, "ё" as "е".
#include "conversation/Mention.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestMention : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesNick_data();
    void namesNick();
};

void TestMention::namesNick_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<bool>("named");
    QTest::newRow("alone") << u"Аня"_s << u"Аня"_s << true;
    QTest::newRow("lower case") << u"аня, привет"_s << u"Аня"_s << true;
    QTest::newRow("upper case") << u"ПРИВЕТ, АНЯ!"_s << u"Аня"_s << true;
    QTest::newRow("ё for е") << u"Алена, ты где?"_s << u"Алёна"_s << true;
    QTest::newRow("е for ё") << u"алёна"_s << u"Алена"_s << true;
    QTest::newRow("after @") << u"@аня глянь"_s << u"Аня"_s << true;
    QTest::newRow("at the end") << u"спроси у аня"_s << u"Аня"_s << true;
    QTest::newRow("latin") << u"hi BOB."_s << u"Bob"_s << true;
    QTest::newRow("second of two") << u"Анюта и Аня"_s << u"Аня"_s << true;
    QTest::newRow("inside a longer word") << u"Анюта"_s << u"Аня"_s << false;
    QTest::newRow("start of a longer word") << u"Аняша пришла"_s << u"Аня"_s << false;
    QTest::newRow("end of a longer word") << u"Таня"_s << u"Аня"_s << false;
    QTest::newRow("digit after") << u"Аня2 тут"_s << u"Аня"_s << false;
    QTest::newRow("underscore after") << u"Аня_Бот"_s << u"Аня"_s << false;
    QTest::newRow("nick with signs") << u"спасибо, [Бот]!"_s << u"[Бот]"_s << true;
    QTest::newRow("nick with signs inside a word") << u"x[бот]y"_s << u"[Бот]"_s << true;
    QTest::newRow("nick with a space") << u"привет, анна мария"_s << u"Анна Мария"_s << true;
    QTest::newRow("empty nick") << u"кто угодно"_s << QString() << false;
    QTest::newRow("other letters") << u"Аnя"_s << u"Аня"_s << false; // a Latin n
}

void TestMention::namesNick()
{
    QFETCH(QString, text);
    QFETCH(QString, nick);
    QFETCH(bool, named);
    QCOMPARE(::namesNick(text, nick), named);
}

QTEST_GUILESS_MAIN(TestMention)
#include "tst_mention.moc"
