#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "wire/Codec.h"

#include <QTest>

namespace {

// A "#U" body of the given nicks, each Online, with its position as the counter.
QString users(const QStringList &nicks)
{
    QString body;
    for (qsizetype i = 0; i < nicks.size(); ++i)
        body += nicks[i] + QStringLiteral("|Онлайн|Нет|10.0.0.%1|1.7.7|1 мин|%1|;").arg(i);
    return body;
}

ClientState connectedAs(const QString &nick)
{
    ClientState s;
    s.Nick = nick;
    s.ListedNick = nick;
    s.Status = QStringLiteral("Онлайн");
    s.BanText = QStringLiteral("Нет");
    s.BanCount = QStringLiteral("0");
    s.OnlineMinutes = QStringLiteral("12");
    return s;
}

} // namespace

class RosterRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refreshInfo_data();
    void refreshInfo();
    void refreshInfoBytes();
    void refreshOnline_data();
    void refreshOnline();
    void rebuildSetsBanCountFromTheLastEntry_data();
    void rebuildSetsBanCountFromTheLastEntry();
    void record_data();
    void record();
    void recordOnceForTheSameList();
    void ignore_data();
    void ignore();
    void nickChangeRenamesTheOwnRow();
    void cancelledNickChangeSendsTheSameNick();
    void emptyNickAnswerChangesNothing();
    void writeToUser_data();
    void writeToUser();
    void profileOnline_data();
    void profileOnline();
};

void RosterRulesTest::refreshInfo_data()
{
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QString>("listedNick");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("idAfter");
    QTest::addColumn<bool>("idChanged");

    QTest::newRow("own row found")
        << QStringList{"Аня", "Вася", "Петя"} << "Вася"
        << "0"
        << "#Q1|Вася|Онлайн|Нет|0|"
        << "1" << true;
    QTest::newRow("last match wins")
        << QStringList{"Вася", "Аня", "Вася", "Петя"} << "Вася"
        << "0"
        << "#Q2|Вася|Онлайн|Нет|0|"
        << "2" << true;
    QTest::newRow("no match keeps Id")
        << QStringList{"Аня", "Петя"} << "Вася"
        << "5"
        << "#Q5|Вася|Онлайн|Нет|0|"
        << "5" << false;
    QTest::newRow("empty list keeps Id") << QStringList{} << "Вася"
                                         << "3"
                                         << "#Q3|Вася|Онлайн|Нет|0|"
                                         << "3" << false;
    QTest::newRow("Admin keeps the Id of #ID")
        << QStringList{"Аня", "Admin"} << "Admin"
        << "7"
        << "#Q7|Admin|Онлайн|Нет|0|"
        << "7" << false;
    QTest::newRow("Admin rows of others do not matter")
        << QStringList{"Admin", "Вася", "Admin"} << "Вася"
        << "0"
        << "#Q1|Вася|Онлайн|Нет|0|"
        << "1" << true;
    QTest::newRow("a non-number Id is sent as it is")
        << QStringList{"Аня"} << "Вася"
        << "abc"
        << "#Qabc|Вася|Онлайн|Нет|0|"
        << "abc" << false;
}

void RosterRulesTest::refreshInfo()
{
    QFETCH(QStringList, nicks);
    QFETCH(QString, listedNick);
    QFETCH(QString, id);
    QFETCH(QString, unit);
    QFETCH(QString, idAfter);
    QFETCH(bool, idChanged);

    RosterModel roster;
    roster.rebuild(users(nicks));
    ClientState state = connectedAs(listedNick);
    state.Id = id;
    const RefreshOutcome out = ::refreshInfo(state, roster);
    QCOMPARE(out.unit, unit);
    QCOMPARE(out.idChanged, idChanged);
    QCOMPARE(state.Id, idAfter);
}

void RosterRulesTest::refreshInfoBytes()
{
    RosterModel roster;
    roster.rebuild(users({"Аня", "Вася"}));
    ClientState state = connectedAs(QStringLiteral("Вася"));
    state.Status = QStringLiteral("Отошёл");
    state.BanText = QStringLiteral("Да");
    state.BanCount = QStringLiteral("12");
    QCOMPARE(codec::encode(::refreshInfo(state, roster).unit),
             QByteArray("#Q1|\xC2\xE0\xF1\xFF|\xCE\xF2\xEE\xF8\xB8\xEB|\xC4\xE0|12|"));
}

void RosterRulesTest::refreshOnline_data()
{
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QString>("listedNick");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("unit");

    QTest::newRow("own row") << QStringList{"Аня", "Вася"} << "Вася"
                             << "0"
                             << "#ON1|12|";
    QTest::newRow("last match wins") << QStringList{"Вася", "Вася", "Аня"} << "Вася"
                                     << "0"
                                     << "#ON1|12|";
    QTest::newRow("Admin takes the row index") << QStringList{"Аня", "Admin"} << "Admin"
                                               << "7"
                                               << "#ON1|12|";
    QTest::newRow("no match keeps Id") << QStringList{"Аня"} << "Вася"
                                       << "4"
                                       << "#ON4|12|";
}

void RosterRulesTest::refreshOnline()
{
    QFETCH(QStringList, nicks);
    QFETCH(QString, listedNick);
    QFETCH(QString, id);
    QFETCH(QString, unit);

    RosterModel roster;
    roster.rebuild(users(nicks));
    ClientState state = connectedAs(listedNick);
    state.Id = id;
    QCOMPARE(::refreshOnline(state, roster), unit);
    QCOMPARE(state.Id, unit.mid(3).section(u'|', 0, 0));
}

void RosterRulesTest::rebuildSetsBanCountFromTheLastEntry_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("banCount");
    QTest::newRow("five users") << users({"a", "b", "c", "d", "e"}) << "4";
    QTest::newRow("last counter, not the largest")
        << QStringLiteral("a|Онлайн|Нет|x|v|o|9|;b|Онлайн|Нет|x|v|o|2|;") << "2";
    QTest::newRow("no entries keeps the own counter") << QStringLiteral("no entries") << "17";
    QTest::newRow("a missing counter is empty") << QStringLiteral("a|Онлайн|Нет|;") << "";
}

void RosterRulesTest::rebuildSetsBanCountFromTheLastEntry()
{
    QFETCH(QString, body);
    QFETCH(QString, banCount);
    RosterModel roster;
    ClientState state;
    state.BanCount = QStringLiteral("17");
    applyRebuild(state, roster.rebuild(body));
    QCOMPARE(state.BanCount, banCount);
}

void RosterRulesTest::record_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("recordAfter");
    QTest::newRow("default record reached") << 4 << 4 << "" << 4;
    QTest::newRow("default record beaten") << 4 << 5 << "Установлен максимум пользователей - 5 человек" << 5;
    QTest::newRow("empty list") << 4 << 0 << "" << 4;
    QTest::newRow("large list") << 120 << 1000 << "Установлен максимум пользователей - 1000 человек" << 1000;
}

void RosterRulesTest::record()
{
    QFETCH(int, record);
    QFETCH(int, rows);
    QFETCH(QString, message);
    QFETCH(int, recordAfter);
    ClientState state;
    state.UserRecord = record;
    const RecordOutcome out = checkRecord(state, rows);
    QCOMPARE(out.newRecord, !message.isEmpty());
    QCOMPARE(out.message, message);
    QCOMPARE(state.UserRecord, recordAfter);
}

void RosterRulesTest::recordOnceForTheSameList()
{
    RosterModel roster;
    ClientState state;
    QCOMPARE(state.UserRecord, 4);
    const QString five = users({"a", "b", "c", "d", "e"});
    const RecordOutcome first = checkRecord(state, roster.rebuild(five).rows);
    QCOMPARE(first.message, QStringLiteral("Установлен максимум пользователей - 5 человек"));
    const RecordOutcome second = checkRecord(state, roster.rebuild(five).rows);
    QVERIFY(!second.newRecord);
    QCOMPARE(second.message, QString());
    QCOMPARE(state.UserRecord, 5);
}

void RosterRulesTest::ignore_data()
{
    QTest::addColumn<QString>("ownNick");
    QTest::addColumn<QString>("selectedNick");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("unit");
    QTest::newRow("another user") << "Аня"
                                  << "Борис" << 1 << ""
                                  << "#IБорис|Аня|1|";
    QTest::newRow("oneself") << "Аня"
                             << "Аня" << 0 << "Вы не можете игнорировать самого себя!"
                             << "";
    QTest::newRow("the same nick on another row") << "Аня"
                                                  << "Аня" << 3 << "Вы не можете игнорировать самого себя!"
                                                  << "";
    QTest::newRow("nicks differ by case") << "Аня"
                                          << "аня" << 2 << ""
                                          << "#Iаня|Аня|2|";
    QTest::newRow("no row selected") << "Аня"
                                     << "" << -1 << ""
                                     << "";
}

void RosterRulesTest::ignore()
{
    QFETCH(QString, ownNick);
    QFETCH(QString, selectedNick);
    QFETCH(int, row);
    QFETCH(QString, refusal);
    QFETCH(QString, unit);
    const IgnoreOutcome out = ignoreUser(connectedAs(ownNick), selectedNick, row);
    QCOMPARE(out.refusal, refusal);
    QCOMPARE(out.unit, unit);
}

void RosterRulesTest::nickChangeRenamesTheOwnRow()
{
    RosterModel roster;
    roster.rebuild(users({"Аня", "Вася", "Петя"}));
    ClientState state = connectedAs(QStringLiteral("Вася"));

    QVERIFY(applyNickChange(state, QStringLiteral("Василий")).changed);
    QCOMPARE(state.ListedNick, QStringLiteral("Вася"));
    QCOMPARE(state.Nick, QStringLiteral("Василий"));
    QCOMPARE(::refreshInfo(state, roster).unit, QStringLiteral("#Q1|Василий|Онлайн|Нет|0|"));

    // The server renames the row; ListedNick no longer matches and Id keeps the last index found.
    roster.rebuild(users({"Василий", "Аня", "Петя"}));
    const RefreshOutcome later = ::refreshInfo(state, roster);
    QVERIFY(!later.idChanged);
    QCOMPARE(later.unit, QStringLiteral("#Q1|Василий|Онлайн|Нет|0|"));
}

void RosterRulesTest::cancelledNickChangeSendsTheSameNick()
{
    RosterModel roster;
    roster.rebuild(users({"Аня", "Вася"}));
    ClientState state = connectedAs(QStringLiteral("Вася"));
    // A cancelled dialog answers its default text, the current nick.
    QVERIFY(applyNickChange(state, state.Nick).changed);
    QCOMPARE(state.ListedNick, QStringLiteral("Вася"));
    QCOMPARE(state.Nick, QStringLiteral("Вася"));
    QCOMPARE(::refreshInfo(state, roster).unit, QStringLiteral("#Q1|Вася|Онлайн|Нет|0|"));
}

void RosterRulesTest::emptyNickAnswerChangesNothing()
{
    ClientState state = connectedAs(QStringLiteral("Вася"));
    state.ListedNick = QStringLiteral("Старый");
    QVERIFY(!applyNickChange(state, QString()).changed);
    QCOMPARE(state.Nick, QStringLiteral("Вася"));
    QCOMPARE(state.ListedNick, QStringLiteral("Старый"));
}

void RosterRulesTest::writeToUser_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty box") << "Аня"
                               << ""
                               << "Аня, ";
    QTest::newRow("text kept after the nick") << "Аня"
                                              << "привет"
                                              << "Аня, привет";
    QTest::newRow("several lines") << "Аня"
                                   << "раз\r\nдва"
                                   << "Аня, раз\r\nдва";
    QTest::newRow("twice") << "Борис"
                           << "Аня, привет"
                           << "Борис, Аня, привет";
}

void RosterRulesTest::writeToUser()
{
    QFETCH(QString, nick);
    QFETCH(QString, previous);
    QFETCH(QString, text);
    QCOMPARE(writeToUserText(nick, previous), text);
}

void RosterRulesTest::profileOnline_data()
{
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no data") << "Нет данных мин"
                             << "Нет данных";
    QTest::newRow("minutes") << "1 мин"
                             << "1 мин";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only the exact text") << "Нет данных мин."
                                         << "Нет данных мин.";
}

void RosterRulesTest::profileOnline()
{
    QFETCH(QString, online);
    QFETCH(QString, shown);
    QCOMPARE(profileOnlineText(online), shown);
}

QTEST_GUILESS_MAIN(RosterRulesTest)
#include "tst_rosterrules.moc"
