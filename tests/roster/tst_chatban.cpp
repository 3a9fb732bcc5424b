#include "roster/ChatBan.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "wire/Codec.h"

#include <QTest>

#include <limits>

// The ban as the main window drives it: each operation that asks for it is followed by
// RefreshInfo, whose "#Q" is collected here as Windows-1251 bytes, the way it goes out.
class BanFixture {
public:
    BanFixture() : ban(state)
    {
        roster.rebuild(QStringLiteral("Аня|Онлайн|Нет|10.0.0.1|1.7.7|1 мин|0|;"
                                      "Вася|Онлайн|Нет|10.0.0.2|1.7.7|1 мин|0|;"));
        state.Nick = state.ListedNick = QStringLiteral("Вася");
        state.Status = QStringLiteral("Онлайн");
        state.BanCount = QStringLiteral("0");
        updateBanText(state);
    }
    void report(bool needed)
    {
        if (needed)
            sent << codec::encode(refreshInfo(state, roster).unit);
    }
    // Ticks of TimerBan until one ends the ban; the number of ticks, or -1 after `limit`.
    int ticksToEnd(int limit = 100000)
    {
        for (int n = 1; n <= limit; ++n) {
            const bool ended = ban.tick();
            report(ended);
            if (ended)
                return n;
        }
        return -1;
    }

    ClientState state;
    RosterModel roster;
    ChatBan ban;
    QList<QByteArray> sent;
};

namespace {
const QByteArray kReportNo("#Q1|\xC2\xE0\xF1\xFF|\xCE\xED\xEB\xE0\xE9\xED|\xCD\xE5\xF2|0|"); // ban text "Нет"
const QByteArray kReportYes("#Q1|\xC2\xE0\xF1\xFF|\xCE\xED\xEB\xE0\xE9\xED|\xC4\xE0|0|");    // ban text "Да"
} // namespace

class ChatBanTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timedBanCountsDownIn30Ticks();
    void ticksUntilTheEnd_data();
    void ticksUntilTheEnd();
    void liftDuringCountdown();
    void banForeverDuringCountdownEndsWithIt();
    void banForeverAlone();
    void disconnectDuringCountdown();
    void newTimedBanContinuesFromNewPosition();
    void hugeLengthFitsTheBar();
    void countBan_data();
    void countBan();
    void countBanRejectsNonNumbers_data();
    void countBanRejectsNonNumbers();
    void updateBanTextCopiesTheFlag();
};

void ChatBanTest::timedBanCountsDownIn30Ticks()
{
    BanFixture f;
    QCOMPARE(f.state.BanText, QStringLiteral("Нет"));
    f.report(f.ban.startTimed(3000));
    QVERIFY(f.state.Banned);
    QCOMPARE(f.state.BanLength, 3000);
    QCOMPARE(f.ban.bar().maximum, 3000);
    QCOMPARE(f.ban.bar().position, 3000);
    QVERIFY(f.ban.bar().visible);
    QVERIFY(f.ban.timerRunning());
    // The report of "#B" still carries the text from before: TimerCheck has not run yet.
    QCOMPARE(f.sent, QList<QByteArray>{kReportNo});

    updateBanText(f.state);
    QCOMPARE(f.state.BanText, QStringLiteral("Да"));
    for (int n = 1; n < 30; ++n) {
        QVERIFY(!f.ban.tick());
        QCOMPARE(f.ban.bar().position, 3000 - 100 * n);
        QVERIFY(f.state.Banned);
        QVERIFY(f.ban.bar().visible);
    }
    f.report(f.ban.tick());
    QVERIFY(!f.state.Banned);
    QCOMPARE(f.ban.bar().position, 0);
    QVERIFY(!f.ban.bar().visible);
    QVERIFY(!f.ban.timerRunning());
    QCOMPARE(f.sent, (QList<QByteArray>{kReportNo, kReportYes}));

    updateBanText(f.state);
    QCOMPARE(f.state.BanText, QStringLiteral("Нет"));
    // A stray tick after the timer stopped changes nothing and reports nothing.
    QVERIFY(!f.ban.tick());
    QCOMPARE(f.sent.size(), 2);
}

void ChatBanTest::ticksUntilTheEnd_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("maximum");
    QTest::newRow("0 ends at the first tick") << qint64(0) << 1 << 0;
    QTest::newRow("99") << qint64(99) << 1 << 99;
    QTest::newRow("100") << qint64(100) << 1 << 100;
    QTest::newRow("101") << qint64(101) << 2 << 101;
    QTest::newRow("150") << qint64(150) << 2 << 150;
    QTest::newRow("3000") << qint64(3000) << 30 << 3000;
    QTest::newRow("negative is taken as 0") << qint64(-500) << 1 << 0;
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << 1 << 0;
}

void ChatBanTest::ticksUntilTheEnd()
{
    QFETCH(qint64, length);
    QFETCH(int, ticks);
    QFETCH(int, maximum);
    BanFixture f;
    QVERIFY(f.ban.startTimed(length));
    QVERIFY(f.state.Banned);
    QCOMPARE(f.ban.bar().maximum, maximum);
    QCOMPARE(f.ban.bar().position, maximum);
    QCOMPARE(f.state.BanLength, maximum);
    QCOMPARE(f.ticksToEnd(), ticks);
    QVERIFY(!f.state.Banned);
    QVERIFY(!f.ban.bar().visible);
}

void ChatBanTest::liftDuringCountdown()
{
    BanFixture f;
    f.ban.startTimed(3000);
    updateBanText(f.state);
    for (int n = 0; n < 5; ++n)
        f.ban.tick();
    f.report(f.ban.lift());
    QVERIFY(!f.state.Banned);
    QVERIFY(!f.ban.bar().visible);
    QVERIFY(!f.ban.timerRunning());
    // "UnBan" reports the text from before the change.
    QCOMPARE(f.sent, QList<QByteArray>{kReportYes});
    updateBanText(f.state);
    QCOMPARE(f.state.BanText, QStringLiteral("Нет"));
    QCOMPARE(f.ticksToEnd(50), -1);
    QCOMPARE(f.sent.size(), 1);
}

void ChatBanTest::banForeverDuringCountdownEndsWithIt()
{
    BanFixture f;
    f.ban.startTimed(1000);
    for (int n = 0; n < 3; ++n)
        f.ban.tick();
    f.ban.banForever();
    QVERIFY(f.state.Banned);
    QVERIFY(f.ban.timerRunning());
    QVERIFY(f.ban.bar().visible);
    QCOMPARE(f.ban.bar().position, 700);
    QCOMPARE(f.ticksToEnd(), 7);
    QVERIFY(!f.state.Banned);
}

void ChatBanTest::banForeverAlone()
{
    BanFixture f;
    f.ban.banForever();
    QVERIFY(f.state.Banned);
    QVERIFY(!f.ban.bar().visible);
    QVERIFY(!f.ban.timerRunning());
    QVERIFY(f.ban.iconVisible(true));
    QCOMPARE(f.ticksToEnd(50), -1);
    QVERIFY(f.state.Banned);
    f.report(f.ban.lift());
    QVERIFY(!f.state.Banned);
    QCOMPARE(f.sent, QList<QByteArray>{kReportNo}); // TimerCheck never ran in between
}

void ChatBanTest::disconnectDuringCountdown()
{
    BanFixture f;
    f.ban.startTimed(500);
    QVERIFY(f.ban.iconVisible(true));
    f.ban.tick();
    f.ban.connectionClosed();
    QVERIFY(!f.ban.bar().visible);
    QVERIFY(!f.ban.iconVisible(false));
    QVERIFY(f.ban.timerRunning());
    QVERIFY(!f.ban.tick());
    QCOMPARE(f.ban.bar().position, 300);
    // Reconnected: the icon is back, the bar stays hidden until the countdown ends.
    QVERIFY(f.ban.iconVisible(true));
    QVERIFY(!f.ban.bar().visible);
    QCOMPARE(f.ticksToEnd(), 3);
    QVERIFY(!f.state.Banned);
    QVERIFY(!f.ban.iconVisible(true));
}

void ChatBanTest::newTimedBanContinuesFromNewPosition()
{
    BanFixture f;
    f.ban.startTimed(1000);
    for (int n = 0; n < 4; ++n)
        f.ban.tick();
    QCOMPARE(f.ban.bar().position, 600);
    f.report(f.ban.startTimed(300));
    QVERIFY(f.ban.timerRunning());
    QCOMPARE(f.ban.bar().maximum, 300);
    QCOMPARE(f.ban.bar().position, 300);
    QCOMPARE(f.state.BanLength, 300);
    QCOMPARE(f.ticksToEnd(), 3);
    QCOMPARE(f.sent.size(), 2);
}

void ChatBanTest::hugeLengthFitsTheBar()
{
    BanFixture f;
    f.ban.startTimed(qint64(1) << 40);
    QCOMPARE(f.ban.bar().maximum, std::numeric_limits<int>::max());
    QCOMPARE(f.state.BanLength, std::numeric_limits<int>::max());
    QVERIFY(!f.ban.tick());
    QCOMPARE(f.ban.bar().position, std::numeric_limits<int>::max() - 100);
}

void ChatBanTest::countBan_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("banned");
    QTest::newRow("0") << "0"
                       << "1" << false;
    QTest::newRow("9") << "9"
                       << "10" << false;
    QTest::newRow("while banned") << "41"
                                  << "42" << true;
    QTest::newRow("negative") << "-1"
                              << "0" << false;
}

void ChatBanTest::countBan()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, banned);
    BanFixture f;
    f.state.Banned = banned;
    updateBanText(f.state);
    f.state.BanCount = before;
    f.report(f.ban.countBan().ok());
    QCOMPARE(f.state.BanCount, after);
    QCOMPARE(f.state.Banned, banned);
    QVERIFY(!f.ban.bar().visible);
    QVERIFY(!f.ban.timerRunning());
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(codec::decode(f.sent.first()),
             QStringLiteral("#Q1|Вася|Онлайн|%1|%2|").arg(banned ? QStringLiteral("Да") : QStringLiteral("Нет"), after));
}

void ChatBanTest::countBanRejectsNonNumbers_data()
{
    QTest::addColumn<QString>("banCount");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing space") << "1 ";
    QTest::newRow("hex") << "0x1";
}

void ChatBanTest::countBanRejectsNonNumbers()
{
    QFETCH(QString, banCount);
    BanFixture f;
    f.state.BanCount = banCount;
    const platform::Result<> counted = f.ban.countBan();
    f.report(counted.ok());
    QVERIFY(!counted);
    QCOMPARE(counted.error(), QStringLiteral("'%1' is not a valid integer value").arg(banCount));
    QCOMPARE(f.state.BanCount, banCount);
    QVERIFY(f.sent.isEmpty());
}

void ChatBanTest::updateBanTextCopiesTheFlag()
{
    ClientState state;
    QCOMPARE(state.BanText, QString());
    updateBanText(state);
    QCOMPARE(state.BanText, QStringLiteral("Нет"));
    state.Banned = true;
    QCOMPARE(state.BanText, QStringLiteral("Нет"));
    updateBanText(state);
    QCOMPARE(state.BanText, QStringLiteral("Да"));
}

QTEST_GUILESS_MAIN(ChatBanTest)
#include "tst_chatban.moc"
