// The server's rules as plain values: what a field may hold, how reads become units, and the
// budgets that bound a client.
#include "links/UnitAssembler.h"
#include "rules/FieldRules.h"
#include "rules/FloodLedger.h"
#include "rules/TokenBucket.h"

#include "wire/Wire.h"

#include <QtTest>

namespace {

// Whether a client that takes this read for a unit would act on it: a unit prefix of either
// connection, or a ban word as the whole read.
bool readAsUnit(QStringView read)
{
    static constexpr QStringView kPrefixes[] = {u"#U", u"#M", u"#N", u"#P", u"#F", u"#Z", u"#X", u"#G",
                                                u"#W", u"#K", u"#O", u"#H", u"#E", u"#Q", u"#Restart", u"#ID",
                                                u"#AF", u"#B", u"#V", u"#RK", u"#J", u"#Y"};
    for (QStringView prefix : kPrefixes)
        if (read.startsWith(prefix))
            return true;
    return read == u"Ban" || read == u"BanAllTime" || read == u"UnBan";
}

// One completed unit as the test writes it: its text, or "TOO LONG n" for a refused one.
QString shown(const UnitAssembler::Unit &unit)
{
    return unit.tooLong ? QStringLiteral("TOO LONG %1 %2").arg(unit.size).arg(unit.text.left(8)) : unit.text;
}

} // namespace

class TestServerRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nicks_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QStringLiteral("anna") << true;
        QTest::newRow("cyrillic with space inside") << QStringLiteral("Анна Петрова") << true;
        QTest::newRow("32 characters") << QString(32, u'я') << true;
        QTest::newRow("looks like a ban word") << QStringLiteral("BanAllTime") << true;
        QTest::newRow("hash inside, as in \"#M\" + nick") << QStringLiteral("a#E") << false;
        QTest::newRow("hash at the end") << QStringLiteral("anna#") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("33 characters") << QString(33, u'я') << false;
        QTest::newRow("5000 characters") << QString(5000, u'x') << false;
        QTest::newRow("semicolon adds list rows") << QStringLiteral("a;b") << false;
        QTest::newRow("bar adds list fields") << QStringLiteral("a|b") << false;
        QTest::newRow("starts like a unit") << QStringLiteral("#Eve") << false;
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + u'b' << false;
        QTest::newRow("line break") << QStringLiteral("a\r\nb") << false;
        QTest::newRow("escape sequence") << QStringLiteral("\x1b[31mred") << false;
        QTest::newRow("byte 0x98 of no character") << QStringLiteral("a") + QChar(0x98) << false;
        QTest::newRow("soft hyphen") << QStringLiteral("an") + QChar(0xAD) + QStringLiteral("na") << false;
        QTest::newRow("leading space") << QStringLiteral(" anna") << false;
        QTest::newRow("trailing space") << QStringLiteral("anna ") << false;
    }
    void nicks()
    {
        QFETCH(QString, nick);
        QFETCH(bool, accepted);
        const auto refusal = fields::nickRefusal(nick);
        QCOMPARE(!refusal.has_value(), accepted);
        if (refusal)
            QVERIFY(!refusal->isEmpty());
    }

    void nicksDifferingInCaseAreOne()
    {
        QVERIFY(fields::sameNick(u"Анна", u"аННа"));
        QVERIFY(!fields::sameNick(u"anna", u"anna2"));
    }

    void versionIsCleaned_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ordinary") << QStringLiteral("1.7.7") << QStringLiteral("1.7.7");
        QTest::newRow("fake list rows") << QStringLiteral("1.7.7|x|;evil|Онлайн|") << QStringLiteral("1.7.7xevilОнлайн");
        QTest::newRow("control characters") << QStringLiteral("1\r\n\x1b[2J") + QChar(0) << QStringLiteral("1[2J");
        QTest::newRow("bounded") << QString(100, u'9') << QString(32, u'9');
        QTest::newRow("hash that would begin a unit") << QStringLiteral("1.7#E") << QStringLiteral("1.7E");
    }
    void versionIsCleaned()
    {
        QFETCH(QString, sent);
        QFETCH(QString, stored);
        QCOMPARE(fields::cleanVersion(sent), stored);
    }

    // A "#P" text reaches the notice tests of a client whose own nick is not the recipient.
    void textsAClientWouldObey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        for (const char *word : {"#F", "#Z", "#X", "#G", "#W", "#K", "#O", "#H", "#E", "#Q", "#Restart", "#ID", "#AF", "#B", "#V"})
            QTest::addRow("%s", word) << QString::fromLatin1(word) + QStringLiteral("rest") << QString::fromLatin1(word);
        QTest::newRow("Ban") << QStringLiteral("Ban") << QStringLiteral("Ban");
        QTest::newRow("BanAllTime") << QStringLiteral("BanAllTime") << QStringLiteral("BanAllTime");
        QTest::newRow("UnBan") << QStringLiteral("UnBan") << QStringLiteral("UnBan");
        QTest::newRow("Ban with more text is talk") << QStringLiteral("Ban him") << QString();
        QTest::newRow("hash and a number") << QStringLiteral("#1 в списке") << QString();
        QTest::newRow("public prefix is no notice") << QStringLiteral("#Mx;y") << QString();
        QTest::newRow("word later in the text") << QStringLiteral("see #E") << QString();
        QTest::newRow("plain") << QStringLiteral("привет") << QString();
    }
    void textsAClientWouldObey()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QCOMPARE(fields::obeyedWord(text), word);
    }

    // What a relayed text becomes: it reads as written, and no read that begins inside it (and
    // runs to its end, or on into a ban word sent next) is a unit. "~" stands for the soft
    // hyphen in the expected texts.
    void textsAreGuarded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("relayed");
        QTest::newRow("plain") << QStringLiteral("привет всем") << QStringLiteral("привет всем");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("exit order") << QStringLiteral("#E") << QStringLiteral("#~E");
        QTest::newRow("exit orders back to back") << QStringLiteral("#E#E#E") << QStringLiteral("#~E#~E#~E");
        QTest::newRow("hash of no unit") << QStringLiteral("#1 в списке") << QStringLiteral("#~1 в списке");
        QTest::newRow("two hashes") << QStringLiteral("##") << QStringLiteral("#~#~");
        // "#" + "UnBan" sent next would begin "#U".
        QTest::newRow("hash at the end") << QStringLiteral("see #") << QStringLiteral("see #~");
        QTest::newRow("Ban at the end") << QStringLiteral("Ban") << QStringLiteral("Ba~n");
        QTest::newRow("UnBan at the end") << QStringLiteral("so UnBan") << QStringLiteral("so UnBa~n");
        QTest::newRow("BanAllTime at the end") << QStringLiteral("BanAllTime") << QStringLiteral("BanAllTim~e");
        // "Un" + "Ban" sent next reads "UnBan".
        QTest::newRow("Un at the end") << QStringLiteral("Un") << QStringLiteral("U~n");
        QTest::newRow("hash and Ban") << QStringLiteral("#Ban") << QStringLiteral("#~Ba~n");
        QTest::newRow("Ban followed by more") << QStringLiteral("Ban him") << QStringLiteral("Ban him");
        QTest::newRow("Ban inside a word") << QStringLiteral("Banana") << QStringLiteral("Banana");
        QTest::newRow("letter case") << QStringLiteral("ban un") << QStringLiteral("ban un");
        QTest::newRow("Ban then a hash") << QStringLiteral("Ban#") << QStringLiteral("Ban#~");
        // The writer's own soft hyphens get one more where the server puts one, so that the
        // client takes out exactly what the server put in.
        QTest::newRow("soft hyphen after a hash") << QStringLiteral("#~E") << QStringLiteral("#~~E");
        QTest::newRow("soft hyphen in a Ban at the end") << QStringLiteral("Ba~n") << QStringLiteral("Ba~~n");
        QTest::newRow("soft hyphen elsewhere") << QStringLiteral("an~na") << QStringLiteral("an~na");
    }
    void textsAreGuarded()
    {
        QFETCH(QString, text);
        QFETCH(QString, relayed);
        const auto hyphens = [](QString t) { return t.replace(u'~', fields::kSoftHyphen); };
        const QString guarded = fields::guardedText(hyphens(text));
        QCOMPARE(guarded, hyphens(relayed));
        QCOMPARE(wire::unguardedText(guarded), hyphens(text));
        // As the client gets it: behind a public message's head, followed by each unit the
        // server may send next.
        const QString unit = wire::kPublic.toString() + QStringLiteral("anna;") + guarded;
        for (const QString &next : {QStringLiteral("Ban"), QStringLiteral("BanAllTime"), QStringLiteral("UnBan"), QStringLiteral("#E")}) {
            const QString stream = unit + next;
            for (qsizetype from = 1; from < unit.size(); ++from)
                for (qsizetype end : {unit.size(), stream.size()})
                    QVERIFY2(!readAsUnit(QStringView(stream).sliced(from, end - from)),
                             qPrintable(stream.sliced(from, end - from)));
        }
    }

    // A long text goes out in pieces of one segment each, guarded; the pieces unguarded and
    // joined are the text.
    void longTextsAreRelayedInPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("sizes");
        const QString x1000(1000, u'x');
        QTest::newRow("short") << QStringLiteral("hello") << QList<int>{5};
        QTest::newRow("empty") << QString() << QList<int>{0};
        QTest::newRow("exactly one piece") << x1000 << QList<int>{1000};
        QTest::newRow("one character more") << x1000 + u'y' << QList<int>{1000, 1};
        QTest::newRow("30 000 characters") << QString(30000, u'x') << QList<int>(30, 1000);
        QTest::newRow("cut after a blank") << QString(700, u'a') + u' ' + QString(700, u'b') << QList<int>{701, 700};
        QTest::newRow("cut after a line break") << QString(600, u'a') + QStringLiteral("\r\n") + QString(600, u'b')
                                                << QList<int>{602, 600};
        QTest::newRow("blank too early is not used") << QString(100, u'a') + u' ' + QString(1200, u'b')
                                                     << QList<int>{1000, 301};
        // 998 characters of "#E": 499 soft hyphens more.
        QString exits;
        for (int i = 0; i < 499; ++i)
            exits += QStringLiteral("#E");
        QTest::newRow("exit orders") << exits << QList<int>{999, 498};
        QTest::newRow("exit word at the cut") << x1000 + QStringLiteral("#E") + QString(500, u'x') << QList<int>{1000, 503};
        QTest::newRow("hash that would not fit with its hyphen") << QString(999, u'x') + QStringLiteral("#E")
                                                                 << QList<int>{999, 3};
        QTest::newRow("ban word as the last piece") << x1000 + QStringLiteral("BanAllTime") << QList<int>{1000, 11};
        QTest::newRow("ban word whose hyphen would not fit") << QString(997, u'x') + QStringLiteral("Ban")
                                                             << QList<int>{999, 1};
        QTest::newRow("line break before an exit word") << QString(900, u'x') + QStringLiteral("\r\n#E") + QString(500, u'x')
                                                        << QList<int>{902, 503};
    }
    void longTextsAreRelayedInPieces()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, sizes);
        const QStringList pieces = fields::relayedPieces(text);
        QList<int> got;
        QString joined;
        for (const QString &p : pieces) {
            got << int(p.size());
            QCOMPARE(p, fields::guardedText(wire::unguardedText(p)));
            joined += wire::unguardedText(p);
        }
        QCOMPARE(got, sizes);
        QCOMPARE(joined, text);
    }

    void printableKeepsOneLine()
    {
        QCOMPARE(fields::printable(QStringLiteral("a\r\nb\tc") + QChar(0) + QStringLiteral("Я")),
                 QStringLiteral("a\\x0d\\x0ab\\x09c\\x00Я"));
    }

    // Reads, one string each, and the units complete after each read ("|" between units);
    // "settle" as a read stands for the client falling quiet.
    void assembly_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("completed");
        auto row = [](const char *name, const QStringList &reads, const QStringList &completed) {
            QTest::newRow(name) << reads << completed;
        };
        row("fixed shape completes at once", {"#ON0|5|"}, {"#ON0|5|"});
        row("free text waits for quiet", {"#Manna;hi", "settle"}, {"", "#Manna;hi"});
        row("free text in two reads is one unit", {"#Manna;hel", "lo there", "settle"}, {"", "", "#Manna;hello there"});
        row("a read that starts a unit ends the open one", {"#Manna;one", "#Manna;two", "settle"},
            {"", "#Manna;one", "#Manna;two"});
        row("merged fixed shapes and text", {"#Yb;a;MSGNIL#Manna;hi", "settle"}, {"#Yb;a;MSGNIL", "#Manna;hi"});
        row("fixed shape cut by the read boundary", {"#Q0|anna|Он", "лайн|Нет|0|"}, {"", "#Q0|anna|Онлайн|Нет|0|"});
        row("text then a shape completed across reads", {"#Manna;x#Yb;a;MSG", "NIL"}, {"", "#Manna;x|#Yb;a;MSGNIL"});
        row("long text in many reads", {"#Manna;" + QString(20000, u'a'), QString(10000, u'b'), "settle"},
            {"", "", "#Manna;" + QString(20000, u'a') + QString(10000, u'b')});
        row("too long in one read", {"#Manna;" + QString(40000, u'a'), "settle"}, {"", "TOO LONG 40007 #Manna;a"});
        row("too long across reads, rest swallowed", {"#Manna;" + QString(30000, u'a'), QString(30000, u'b'), "more", "settle"},
            {"", "", "", "TOO LONG 60011 #Manna;a"});
        row("too long, then a new unit", {"#Manna;" + QString(40000, u'a'), "#Manna;ok", "settle"},
            {"", "TOO LONG 40007 #Manna;a", "#Manna;ok"});
    }
    void assembly()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, completed);
        UnitAssembler assembler(32 * 1024);
        QStringList got;
        for (const QString &read : reads) {
            QStringList now;
            if (read == u"settle") {
                if (const auto unit = assembler.takeOpenUnit())
                    now << shown(*unit);
            } else {
                for (const auto &unit : assembler.feed(read))
                    now << shown(unit);
            }
            got << now.join(u'|');
        }
        QCOMPARE(got, completed);
        QVERIFY(!assembler.hasOpenUnit());
    }

    // A short unit that came in one read is complete at once; nothing more of it is on the way.
    void shortUnitInOneReadIsWhole()
    {
        UnitAssembler assembler(32 * 1024);
        assembler.feed(u"#Manna;hi");
        QVERIFY(assembler.openUnitIsShortAndWhole());
        assembler.takeOpenUnit();
        assembler.feed(u"#Manna;hel");
        assembler.feed(u"lo");
        QVERIFY(!assembler.openUnitIsShortAndWhole());
        assembler.takeOpenUnit();
        assembler.feed(QString(UnitAssembler::kShortUnitLength, u'x').prepend(u"#Manna;"));
        QVERIFY(assembler.hasOpenUnit());
        QVERIFY(!assembler.openUnitIsShortAndWhole());
    }

    void bucketRefillsAndCapsItsDebt()
    {
        TokenBucket bucket({10, 20}, 0);
        QVERIFY(bucket.spend(20, 0));
        QVERIFY(!bucket.spend(1, 0));
        QVERIFY(bucket.spend(0, 200)); // 2 refilled, 1 owed
        QCOMPARE(bucket.level(), 1.0);
        QVERIFY(!bucket.affords(2, 200));
        QCOMPARE(bucket.msUntil(2), qint64(101));
        bucket.spend(1000, 200);
        QCOMPARE(bucket.level(), -40.0); // at most two bursts owed
        QVERIFY(bucket.deepInDebt());
        QVERIFY(bucket.full(200 + 6000));
    }

    void ledgerFollowsTheKeyAcrossConnections()
    {
        FloodLedger ledger;
        const FloodLedger::Budget budget{{1, 3}, {1000, 1000}};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ledger.spend(QStringLiteral("addr"), budget, 1, 10, 0), FloodLedger::Verdict::Allowed);
        QCOMPARE(ledger.spend(QStringLiteral("addr"), budget, 1, 10, 0), FloodLedger::Verdict::Refused);
        QCOMPARE(ledger.spend(QStringLiteral("other"), budget, 1, 10, 0), FloodLedger::Verdict::Allowed);
        for (int i = 0; i < 3; ++i)
            ledger.spend(QStringLiteral("addr"), budget, 1, 10, 0);
        QVERIFY(ledger.hostile(QStringLiteral("addr"), 0));
        QCOMPARE(ledger.spend(QStringLiteral("big"), budget, 0, 2500, 0), FloodLedger::Verdict::Hostile);
        ledger.forgetSettled(0);
        QCOMPARE(ledger.size(), 3);
        ledger.forgetSettled(60000);
        QCOMPARE(ledger.size(), 0);
    }

    // The mark a flooder leaves on its address: new connections wait for 20 s.
    void overdrawnBudgetTurnsAwayForAWhile()
    {
        FloodLedger ledger;
        ledger.overdraw(QStringLiteral("addr"), budgets::kFlooderAddress, 1000);
        QVERIFY(ledger.hostile(QStringLiteral("addr"), 1000));
        QVERIFY(ledger.hostile(QStringLiteral("addr"), 1000 + 19'900));
        QVERIFY(!ledger.hostile(QStringLiteral("addr"), 1000 + 20'100));
        QVERIFY(!ledger.hostile(QStringLiteral("other"), 1000));
    }
};

QTEST_GUILESS_MAIN(TestServerRules)
#include "tst_serverrules.moc"
