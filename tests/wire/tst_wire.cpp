#include "wire/Wire.h"

#include <QTest>

class TestWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pipeFields()
    {
        QString rest = QStringLiteral("a|b||c");
        QCOMPARE(wire::takePipeField(rest), QStringLiteral("a"));
        QCOMPARE(wire::takePipeField(rest), QStringLiteral("b"));
        QCOMPARE(wire::takePipeField(rest), QString());
        QCOMPARE(rest, QStringLiteral("c"));
        // No "|" left: empty, and nothing removed, so every later field is empty too.
        QCOMPARE(wire::takePipeField(rest), QString());
        QCOMPARE(rest, QStringLiteral("c"));
        QString few = QStringLiteral("x|y|");
        QCOMPARE(wire::takePipeFields(few, 4), (QStringList{QStringLiteral("x"), QStringLiteral("y"), QString(), QString()}));
    }

    void semicolonFields()
    {
        QString rest = QStringLiteral("to;from;text; with | and\r\nbreaks");
        QCOMPARE(wire::takeSemiField(rest), QStringLiteral("to"));
        QCOMPARE(wire::takeSemiField(rest), QStringLiteral("from"));
        QCOMPARE(rest, QStringLiteral("text; with | and\r\nbreaks"));
        QString none = QStringLiteral("hello");
        QCOMPARE(wire::takeSemiField(none), QString());
        QCOMPARE(none, QStringLiteral("hello"));
    }

    void decimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << QStringLiteral("0") << true << qint64(0);
        QTest::newRow("number") << QStringLiteral("3000") << true << qint64(3000);
        QTest::newRow("negative") << QStringLiteral("-5") << true << qint64(-5);
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("letters") << QStringLiteral("3s") << false << qint64(0);
        QTest::newRow("blank") << QStringLiteral(" 3") << false << qint64(0);
        QTest::newRow("line break") << QStringLiteral("3\r\n") << false << qint64(0);
        QTest::newRow("hex") << QStringLiteral("0x10") << false << qint64(0);
    }
    void decimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const auto v = wire::parseDecimal(text);
        QCOMPARE(v.has_value(), ok);
        if (ok)
            QCOMPARE(*v, value);
        // The same rule where a unit's handling needs the number, with the text it fails with.
        const platform::Result<qint64> field = wire::integerValue(text);
        QCOMPARE(field.ok(), ok);
        QCOMPARE(field.valueOr(0), value);
        QCOMPARE(field.error(), ok ? QString() : QStringLiteral("'%1' is not a valid integer value").arg(text));
    }

    void rowUpdates_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("read"); // row|nick|status|ban, or the failure's text
        QTest::newRow("four fields") << QStringLiteral("2|Bob|Отошёл|Нет|") << QStringLiteral("2|Bob|Отошёл|Нет");
        QTest::newRow("the rest is not read") << QStringLiteral("0|A|Онлайн|Да|5|x|") << QStringLiteral("0|A|Онлайн|Да");
        QTest::newRow("missing fields are empty") << QStringLiteral("7|") << QStringLiteral("7|||");
        QTest::newRow("negative index") << QStringLiteral("-1|A|") << QStringLiteral("-1|A||");
        QTest::newRow("letter") << QStringLiteral("x|A|Онлайн|Нет|") << QStringLiteral("'x' is not a valid integer value");
        QTest::newRow("empty index") << QStringLiteral("|A|Онлайн|Нет|") << QStringLiteral("'' is not a valid integer value");
        QTest::newRow("no separator") << QStringLiteral("1") << QStringLiteral("'' is not a valid integer value");
        QTest::newRow("leading space") << QStringLiteral(" 1|A|") << QStringLiteral("' 1' is not a valid integer value");
        QTest::newRow("fraction") << QStringLiteral("1.0|A|") << QStringLiteral("'1.0' is not a valid integer value");
    }
    void rowUpdates()
    {
        QFETCH(QString, body);
        QFETCH(QString, read);
        const platform::Result<wire::RowUpdate> r = wire::readRowUpdate(body);
        QCOMPARE(r ? QStringLiteral("%1|%2|%3|%4").arg(r->row).arg(r->nick, r->status, r->banText) : r.error(), read);
    }

    void builders()
    {
        QCOMPARE(wire::loginReply({QStringLiteral("Anna"), QStringLiteral("Онлайн"), QStringLiteral("Нет"),
                                   QStringLiteral("10.1.2.3"), QStringLiteral("1.7.7"), QStringLiteral("0"),
                                   QStringLiteral("ZRK1"), QStringLiteral("0"), QStringLiteral("0")}),
                 QStringLiteral("#NAnna|Онлайн|Нет|10.1.2.3|1.7.7|0|0|ZRK1|0|0|"));
        QCOMPARE(wire::versionReply(QStringLiteral("1.7.7")), QStringLiteral("#R1.7.7"));
        QCOMPARE(wire::publicMessage(QStringLiteral("A"), QStringLiteral("x\r\ny")), QStringLiteral("#MA;x\r\ny"));
        QCOMPARE(wire::privateMessage(QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("t")), QStringLiteral("#PB;A;t"));
        QCOMPARE(wire::rowUpdate(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("Отошёл"), QStringLiteral("Да"), QStringLiteral("1")),
                 QStringLiteral("#Q2|A|Отошёл|Да|1|"));
        QCOMPARE(wire::onlineReport(QStringLiteral("2"), QStringLiteral("5")), QStringLiteral("#ON2|5|"));
        QCOMPARE(wire::ignoreRequest(QStringLiteral("B"), QStringLiteral("A"), 3), QStringLiteral("#IB|A|3|"));
        QCOMPARE(wire::fileOffer(QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("#AFA|B|"));
        QCOMPARE(wire::fileSent(QStringLiteral("A"), QStringLiteral("B")),
                 QStringLiteral("#SFПользователь \"A\" отправил файл пользователю \"B\""));
        QCOMPARE(wire::typing(QStringLiteral("B"), QStringLiteral("A")), QStringLiteral("#JB;A;MSG"));
        QCOMPARE(wire::typingStopped(QStringLiteral("B"), QStringLiteral("A")), QStringLiteral("#YB;A;MSGNIL"));
    }

    void statusPictures()
    {
        const char16_t *names[] = {u"Онлайн", u"Отошёл", u"Недоступен", u"Отключен", u"Готов поболтать", u"Не беспокоить"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(wire::statusImageIndex(QString::fromUtf16(names[i])), i);
            QCOMPARE(wire::statusName(i), QString::fromUtf16(names[i]));
        }
        QCOMPARE(wire::statusImageIndex(u"онлайн"), -1);
        QCOMPARE(wire::statusImageIndex(u""), -1);
    }
};

QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
