// Which side connection is whose, as plain values on a clock of the test's own: connections
// come and go at given times, decisions are asked for whenever they are due, and the test
// reads what was paired, kept and given up.
#include "room/SidePairing.h"

#include <QtTest>

namespace {

using Pairing = SidePairing<int, int>;
constexpr qint64 kLead = Pairing::kLeadMs;
constexpr qint64 kLag = Pairing::kLagMs;

struct Outcome {
    QStringList paired;   // "M1-S1"
    QStringList orphaned; // "S9"
    int kept = 0;         // kept at the end
};

// Events "M1 0" (main 1 arrives at 0 ms), "S2@b 12" (side 2 of address b at 12 ms), "-M1 3000"
// (main 1 goes at 3000 ms), in order of time. The address is "a" unless named.
Outcome run(const QStringList &events)
{
    Pairing pairing;
    Outcome out;
    auto decide = [&](qint64 now) {
        const Pairing::Decisions d = pairing.decide(now);
        for (const auto &[main, side] : d.paired)
            out.paired << QStringLiteral("M%1-S%2").arg(main).arg(side);
        for (int side : d.orphaned)
            out.orphaned << QStringLiteral("S%1").arg(side);
    };
    auto catchUp = [&](qint64 until) {
        for (qint64 due = pairing.nextDecisionMs(); due >= 0 && due <= until; due = pairing.nextDecisionMs())
            decide(due);
    };
    qint64 last = 0;
    for (const QString &event : events) {
        const QStringList parts = event.split(u' ');
        QString what = parts[0];
        const qint64 at = parts[1].toLongLong();
        catchUp(at);
        const bool leaves = what.startsWith(u'-');
        if (leaves)
            what.remove(0, 1);
        const QStringList itemAndAddress = what.split(u'@');
        const QString address = itemAndAddress.value(1, QStringLiteral("a"));
        const int item = itemAndAddress[0].mid(1).toInt();
        const bool main = itemAndAddress[0].startsWith(u'M');
        if (main && leaves)
            pairing.mainLeft(address, item);
        else if (main)
            pairing.mainArrived(address, item, at);
        else if (leaves)
            pairing.sideLeft(address, item);
        else
            pairing.sideArrived(address, item, at);
        decide(at);
        last = at;
    }
    catchUp(last + 10 * (kLead + kLag));
    out.kept = pairing.keptCount();
    return out;
}

} // namespace

class TestSidePairing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairing_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("paired");
        QTest::addColumn<QStringList>("orphaned");
        QTest::addColumn<int>("kept");
        const QStringList none;
        QTest::newRow("one user") << QStringList{"M1 0", "S1 5"} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("side taken first, within the lead")
            << QStringList{"S1 0", QStringLiteral("M1 %1").arg(kLead)} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("side long before the main")
            << QStringList{"S1 0", QStringLiteral("M1 %1").arg(kLead + 1)} << none << none << 0;
        QTest::newRow("side at the end of the window")
            << QStringList{"M1 0", QStringLiteral("S1 %1").arg(kLag)} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("side too late") << QStringList{"M1 0", QStringLiteral("S1 %1").arg(kLag + 1)} << none << none << 0;
        QTest::newRow("no side comes") << QStringList{"M1 0"} << none << none << 0;
        QTest::newRow("two addresses at once")
            << QStringList{"M1@a 0", "M2@b 1", "S2@b 2", "S1@a 3"} << QStringList{"M1-S1", "M2-S2"} << none << 0;

        // Another side connection of the address in the user's window: nobody is paired, both
        // are kept while the user is there.
        QTest::newRow("bare side just before the user's") << QStringList{"S9 0", "M1 50", "S1 60"} << none << none << 2;
        QTest::newRow("bare side between main and side") << QStringList{"M1 0", "S9 2", "S1 5"} << none << none << 2;
        QTest::newRow("bare side just after the user's") << QStringList{"M1 0", "S1 5", "S9 900"} << none << none << 2;
        QTest::newRow("bare side after the window")
            << QStringList{"M1 0", "S1 5", QStringLiteral("S9 %1").arg(kLag + 1)} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("bare side long before the user's")
            << QStringList{"S9 0", "M1 2000", "S1 2005"} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("bare side goes: the user's is its own")
            << QStringList{"M1 0", "S9 2", "S1 5", "-S9 3000"} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("user goes: both given up")
            << QStringList{"S9 0", "M1 50", "S1 60", "-M1 3000"} << none << QStringList{"S9", "S1"} << 0;

        // Two users of one address.
        QTest::newRow("a moment apart") << QStringList{"M1 0", "S1 5", "M2 300", "S2 305"} << none << none << 2;
        QTest::newRow("a second apart: the second one's window closes later")
            << QStringList{"M1 0", "S1 5", QStringLiteral("M2 %1").arg(kLag + 100), QStringLiteral("S2 %1").arg(kLag + 105)}
            << QStringList{"M1-S1", "M2-S2"} << none << 0;
        QTest::newRow("seconds apart") << QStringList{"M1 0", "S1 5", "M2 3000", "S2 3005"} << QStringList{"M1-S1", "M2-S2"}
                                       << none << 0;
        QTest::newRow("crossed, then one goes")
            << QStringList{"M1 0", "S2 2", "M2 3", "S1 5", "-M2 4000", "-S2 4001"} << QStringList{"M1-S1"} << none << 0;
        QTest::newRow("one goes before the windows close")
            << QStringList{"M1 0", "S1 5", "M2 300", "S2 305", "-M2 400", "-S2 401"} << QStringList{"M1-S1"} << none << 0;
        // A user without a side connection holds up a neighbour whose side connection it could
        // own, until it goes.
        QTest::newRow("user without a side connection")
            << QStringList{"M1 0", "M2 500", "S2 505"} << none << none << 1;
        QTest::newRow("user without a side connection goes")
            << QStringList{"M1 0", "M2 500", "S2 505", "-M1 4000"} << QStringList{"M2-S2"} << none << 0;
        // Paired connections are out of the reckoning: a later user of the address pairs as if
        // alone, and a later bare side connection is nobody's.
        QTest::newRow("after a paired user")
            << QStringList{"M1 0", "S1 5", "M2 1300", "S2 1301", "S9 3000"} << QStringList{"M1-S1", "M2-S2"} << none << 0;
    }
    void pairing()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, paired);
        QFETCH(QStringList, orphaned);
        QFETCH(int, kept);
        const Outcome out = run(events);
        QCOMPARE(out.paired, paired);
        QCOMPARE(out.orphaned, orphaned);
        QCOMPARE(out.kept, kept);
    }

    // The pairing is made once both windows are over, not before: a notice that came sooner
    // could be anybody's.
    void decidedOnlyOnceTheWindowsAreOver()
    {
        Pairing pairing;
        pairing.mainArrived(QStringLiteral("a"), 1, 0);
        pairing.sideArrived(QStringLiteral("a"), 1, 5);
        QVERIFY(pairing.decide(kLag - 1).paired.empty());
        QCOMPARE(pairing.keptCount(), 1); // kept from the start: a present user's, perhaps
        const qint64 due = pairing.nextDecisionMs();
        QVERIFY(due >= kLag && due <= 5 + kLead + kLag);
        const Pairing::Decisions d = pairing.decide(due);
        QCOMPARE(d.paired.size(), size_t(1));
        QCOMPARE(pairing.keptCount(), 0);
        QVERIFY(pairing.decide(5 + kLead + kLag).paired.empty());
        QCOMPARE(pairing.nextDecisionMs(), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestSidePairing)
#include "tst_sidepairing.moc"
