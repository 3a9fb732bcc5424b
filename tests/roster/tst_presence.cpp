#include "roster/Presence.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"

#include <QTest>

#include <limits>

class PresenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandTable();
    void applyingAStatus_data();
    void applyingAStatus();
    void statusReachesOwnRowAndServer();
    void nonNumberIdStopsAfterTheButton();
    void autoTick_data();
    void autoTick();
    void activation_data();
    void activation();
    void intervals_data();
    void intervals();
    void timerRuns_data();
    void timerRuns();
};

void PresenceTest::commandTable()
{
    const QList<StatusCommand> &c = statusCommands();
    QCOMPARE(c.size(), 6);
    const QStringList captions{"Онлайн", "Готов поболтать", "Отошёл", "Недоступен", "Не беспокоить", "Отключен"};
    const QList<int> images{0, 4, 1, 2, 5, 3};
    const QStringList dropDown{"N24", "N31", "N25", "N26", "N34", "N28"};
    const QStringList mainMenu{"N24", "N31", "N25", "N26", "N36", ""};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(c[i].caption, captions[i]);
        QCOMPARE(c[i].status, captions[i]);
        QCOMPARE(c[i].image, images[i]);
        QCOMPARE(c[i].dropDownControl, dropDown[i]);
        QCOMPARE(c[i].mainMenuControl, mainMenu[i]);
        QCOMPARE(c[i].separatorBefore, i == 5);
        QCOMPARE(statusApply(c[i]).disconnect, i == 5);
    }
}

void PresenceTest::applyingAStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("disconnect");
    QTest::newRow("away tick") << "Отошёл" << 1 << false;
    QTest::newRow("not available tick") << "Недоступен" << 2 << false;
    QTest::newRow("activation") << "Онлайн" << 0 << false;
    QTest::newRow("offline") << "Отключен" << 3 << true;
    QTest::newRow("not one of the six") << "Занят" << -1 << false;
}

void PresenceTest::applyingAStatus()
{
    QFETCH(QString, status);
    QFETCH(int, image);
    QFETCH(bool, disconnect);
    const StatusApply apply = statusApply(QStringView(status));
    QCOMPARE(apply.status, status);
    QCOMPARE(apply.image, image);
    QCOMPARE(apply.disconnect, disconnect);
    ClientState state;
    state.Status = QStringLiteral("Не беспокоить");
    applyStatus(state, apply);
    QCOMPARE(state.Status, status);
}

// The command in the order the main window runs it: Status, button, own row, RefreshInfo.
void PresenceTest::statusReachesOwnRowAndServer()
{
    RosterModel roster;
    roster.rebuild(QStringLiteral("Аня|Онлайн|Нет|a|v|o|0|;Вася|Онлайн|Нет|a|v|o|0|;"));
    ClientState state;
    state.Nick = state.ListedNick = QStringLiteral("Вася");
    state.Status = QStringLiteral("Онлайн");
    state.BanText = QStringLiteral("Нет");
    state.Id = QStringLiteral("1");

    const StatusApply apply = statusApply(statusCommands().at(4)); // "Не беспокоить"
    applyStatus(state, apply);
    roster.setRowStatusImage(ownRow(state).value(), apply.image);
    QCOMPARE(roster.entry(1).StatusImage, 5);
    QCOMPARE(roster.entry(0).StatusImage, 0);
    QCOMPARE(refreshInfo(state, roster).unit, QStringLiteral("#Q1|Вася|Не беспокоить|Нет|0|"));

    // An Id that names no row: the row step is skipped, the report still goes.
    state.Id = QStringLiteral("9");
    state.ListedNick = QStringLiteral("Другой");
    applyStatus(state, statusApply(statusCommands().at(2)));
    roster.setRowStatusImage(ownRow(state).value(), 1);
    QCOMPARE(roster.entry(1).StatusImage, 5);
    QCOMPARE(refreshInfo(state, roster).unit, QStringLiteral("#Q9|Вася|Отошёл|Нет|0|"));
}

void PresenceTest::nonNumberIdStopsAfterTheButton()
{
    ClientState state;
    state.Id = QStringLiteral("x1");
    applyStatus(state, statusApply(statusCommands().at(2)));
    QCOMPARE(state.Status, QStringLiteral("Отошёл"));
    QVERIFY(!ownRow(state));
    QCOMPARE(ownRow(state).error(), QStringLiteral("'x1' is not a valid integer value"));
    state.Id = QStringLiteral("99999999999");
    QCOMPARE(ownRow(state).value(), -1);
    state.Id = QStringLiteral("-3");
    QCOMPARE(ownRow(state).value(), -1);
}

void PresenceTest::autoTick_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("applies");
    QTest::newRow("on, connected") << true << true << true;
    QTest::newRow("on, disconnected") << true << false << false;
    QTest::newRow("off, connected") << false << true << false;
    QTest::newRow("off, disconnected") << false << false << false;
}

void PresenceTest::autoTick()
{
    QFETCH(bool, option);
    QFETCH(bool, connected);
    QFETCH(bool, applies);
    QCOMPARE(autoTickApplies(option, connected), applies);
}

void PresenceTest::activation_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("restores");
    QTest::newRow("away") << true << "Отошёл" << true << true;
    QTest::newRow("not available") << true << "Недоступен" << true << true;
    QTest::newRow("do not disturb stays") << true << "Не беспокоить" << true << false;
    QTest::newRow("free for chat stays") << true << "Готов поболтать" << true << false;
    QTest::newRow("online stays") << true << "Онлайн" << true << false;
    QTest::newRow("option off") << false << "Отошёл" << true << false;
    QTest::newRow("disconnected") << true << "Недоступен" << false << false;
}

void PresenceTest::activation()
{
    QFETCH(bool, option);
    QFETCH(QString, status);
    QFETCH(bool, connected);
    QFETCH(bool, restores);
    QCOMPARE(activationRestoresOnline(option, status, connected), restores);
}

void PresenceTest::intervals_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("ms");
    QTest::newRow("default away") << 10 << 600000;
    QTest::newRow("default not available") << 20 << 1200000;
    QTest::newRow("one minute") << 1 << 60000;
    QTest::newRow("zero means stopped") << 0 << 0;
    QTest::newRow("negative means stopped") << -5 << 0;
    QTest::newRow("beyond int") << 100000 << std::numeric_limits<int>::max();
}

void PresenceTest::intervals()
{
    QFETCH(int, minutes);
    QFETCH(int, ms);
    QCOMPARE(autoIntervalMs(minutes), ms);
}

void PresenceTest::timerRuns_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("runs");
    QTest::newRow("enabled") << true << 600000 << true;
    QTest::newRow("enabled, zero interval") << true << 0 << false;
    QTest::newRow("stopped") << false << 600000 << false;
}

void PresenceTest::timerRuns()
{
    QFETCH(bool, enabled);
    QFETCH(int, interval);
    QFETCH(bool, runs);
    QCOMPARE(autoTimerRuns(enabled, interval), runs);
}

QTEST_GUILESS_MAIN(PresenceTest)
#include "tst_presence.moc"
