// The user list, the chat ban and auto-status of a whole client against a scripted server.
#include "ClientFixture.h"
#include "Controls.h"

#include "wire/Codec.h"
#include "roster/RosterModel.h"
#include "settings/SettingsStore.h"
#include "ui/ProfileDialog.h"
#include "ui/InputBox.h"
#include "ui/RosterView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

const QString kFive = u"Ира|Онлайн|Нет|10.0.0.1|1.7.7|3 мин|0|;"
                      u"Анна|Готов поболтать|Нет|10.0.0.2|1.7.7|1 мин|2|;"
                      u"Олег|Отошёл|Да|10.0.0.3|1.7.6|9 мин|1|;"
                      u"Петя|Недоступен|Нет|10.0.0.4|1.7.7|0 мин|0|;"
                      u"Соня|Не беспокоить|Нет|10.0.0.5|1.7.7|5 мин|0|;"_s;

// The units the client sent since `from`, decoded.
QStringList sentSince(ScriptedServer &s, int from)
{
    QStringList out;
    const auto &units = s.peer(0).units;
    for (int i = from; i < units.size(); ++i)
        out << codec::decode(units[i]);
    return out;
}

} // namespace

class TestRosterBan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listUpdatesBanAndStoredFlag();
    void autoAwayWhileDeactivatedAndBackOnActivation();
    void rowCommands();
};

void TestRosterBan::listUpdatesBanAndStoredFlag()
{
    ScriptedChat chat;
    QVERIFY(chat.listen(u"127.0.63.1"_s, 24309));
    ScriptedServer &main = chat.main;
    const QString sec = kProgramSection.toString();
    {
        SettingsStore clean; // whatever an earlier run stored
        clean.writeBool(sec, u"Ban"_s, false);
        clean.writeInteger(sec, u"IG"_s, 0);
    }
    {
        ClientFixture f;
        QVERIFY(logIn(f, chat, u"127.0.63.1"_s, 24309, u"Анна"_s));

        main.send(0, u"#ID1"_s);
        QCOMPARE(f.w->session().state().Id, u"1"_s);
        f.w->session().state().UserRecord = 4;
        main.send(0, u"#U"_s + kFive);
        RosterModel &roster = control<RosterView>(*f.w, "ListView1")->roster();
        QCOMPARE(roster.rowCount(), 5);
        QCOMPARE(control<RosterView>(*f.w, "ListView1")->caption(), u"В сети (5)"_s);
        QStringList nicks;
        for (int r = 0; r < 5; ++r)
            nicks << roster.entry(r).Nick;
        QCOMPARE(nicks, (QStringList{u"Ира"_s, u"Анна"_s, u"Олег"_s, u"Петя"_s, u"Соня"_s}));
        QCOMPARE(roster.entry(2).Status, u"Отошёл"_s);
        QCOMPARE(f.boxes, QStringList{u"Zarnik Client|Установлен максимум пользователей - 5 человек"_s});
        QCOMPARE(f.w->session().state().BanCount, u"0"_s); // the counter of the last entry

        // "#Q" patches one row; an unknown status keeps the picture.
        const int before = main.peer(0).units.size();
        QCOMPARE(roster.entry(3).StatusImage, 2);
        main.send(0, u"#Q3|Пётр|Странный|Нет|0|"_s);
        QCOMPARE(roster.entry(3).Nick, u"Пётр"_s);
        QCOMPARE(roster.entry(3).StatusImage, 2);
        QCOMPARE(roster.entry(4).StatusImage, 5);
        main.send(0, u"#Q9|Никто|Онлайн|Нет|0|"_s); // no such row: ignored
        QCOMPARE(roster.rowCount(), 5);
        QCOMPARE(control<RosterView>(*f.w, "ListView1")->caption(), u"В сети (5)"_s);

        // A timed ban: the report still carries the old ban text.
        main.send(0, u"#B3000"_s);
        QVERIFY(f.w->session().state().Banned);
        QVERIFY(control<QProgressBar>(*f.w, "ProgressBarBan")->isVisibleTo(f.w.get()));
        QCOMPARE(control<QProgressBar>(*f.w, "ProgressBarBan")->maximum(), 3000);
        QVERIFY(control<QProgressBar>(*f.w, "ProgressBarBan")->value() > 2000);
        QTRY_VERIFY(control<QLabel>(*f.w, "BanImage")->isVisibleTo(f.w.get())); // at the next check
        QVERIFY(main.waitForUnits(0, before + 1));
        QCOMPARE(sentSince(main, before).first(), u"#Q1|Анна|Онлайн|Нет|0|"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!control<QProgressBar>(*f.w, "ProgressBarBan")->isVisibleTo(f.w.get()), 6000);
        QVERIFY(!f.w->session().state().Banned);
        QTRY_VERIFY(!control<QLabel>(*f.w, "BanImage")->isVisibleTo(f.w.get()));
        QTRY_COMPARE(sentSince(main, before).size(), 2);
        QCOMPARE(sentSince(main, before).last(), u"#Q1|Анна|Онлайн|Да|0|"_s);

        // Counting a ban raises the counter and reports it; "BanAllTime" sends nothing.
        QTest::qWait(150);
        const int beforeCount = main.peer(0).units.size();
        main.send(0, u"Ban"_s);
        QCOMPARE(f.w->session().state().BanCount, u"1"_s);
        QVERIFY(main.waitForUnits(0, beforeCount + 1));
        QCOMPARE(sentSince(main, beforeCount).first(), u"#Q1|Анна|Онлайн|Нет|1|"_s);
        main.send(0, u"BanAllTime"_s);
        QVERIFY(f.w->session().state().Banned);
        QVERIFY(!control<QProgressBar>(*f.w, "ProgressBarBan")->isVisibleTo(f.w.get()));
        QTest::qWait(200);
        QCOMPARE(main.peer(0).units.size(), beforeCount + 1);
        // The own row and the report follow the status button.
        f.w->session().applyStatus(u"Не беспокоить"_s, 5);
        QTRY_COMPARE(sentSince(main, beforeCount).size(), 2);
        QCOMPARE(sentSince(main, beforeCount).last(), u"#Q1|Анна|Не беспокоить|Да|1|"_s);
        QCOMPARE(control<QToolButton>(*f.w, "SpeedButtonStatus")->text(), u"Не беспокоить"_s);
        // Shutdown's save order: the options, then the main window.
        QVERIFY(f.client->save());
        f.w->saveState();
    }
    // Closing while banned without end stores the flag and the counter.
    SettingsStore store;
    QCOMPARE(store.readBool(sec, u"Ban"_s, false), true);
    QCOMPARE(store.readInteger(sec, u"IG"_s, 0), 1);
    QCOMPARE(store.readInteger(sec, u"Record"_s, 0), 5);
    store.writeBool(sec, u"Ban"_s, false);
    store.writeInteger(sec, u"IG"_s, 0);
}

void TestRosterBan::autoAwayWhileDeactivatedAndBackOnActivation()
{
    ScriptedChat chat;
    QVERIFY(chat.listen(u"127.0.63.2"_s, 24310));
    ScriptedServer &main = chat.main;
    {
        SettingsStore clean;
        clean.writeBool(kProgramSection.toString(), u"Ban"_s, false);
    }
    ClientFixture f;
    f.options->checkBox(&Options::Autostatus)->setChecked(true); // automatic status
    QVERIFY(logIn(f, chat, u"127.0.63.2"_s, 24310, u"Вера"_s));
    main.send(0, u"#ID0"_s);
    main.send(0, u"#UВера|Онлайн|Нет|10.0.0.9|1.7.7|0 мин|0|;"_s);
    const int before = main.peer(0).units.size();

    auto *away = f.w->session().findChild<QTimer *>(u"TimerAutoAway"_s);
    QVERIFY(away);
    f.w->session().windowDeactivated();
    QVERIFY(away->isActive());
    away->setInterval(50); // minutes are too long for a test
    QTRY_COMPARE(f.w->session().state().Status, u"Отошёл"_s);
    QTRY_VERIFY(sentSince(main, before).join(QString()).contains(u"#Q0|Вера|Отошёл|Нет|0|"_s));
    QCOMPARE(control<QToolButton>(*f.w, "SpeedButtonStatus")->text(), u"Отошёл"_s);

    f.w->session().windowActivated();
    QVERIFY(!away->isActive());
    QCOMPARE(f.w->session().state().Status, u"Онлайн"_s);
    QTRY_VERIFY(sentSince(main, before).join(QString()).contains(u"#Q0|Вера|Онлайн|Нет|0|"_s));
}

void TestRosterBan::rowCommands()
{
    ScriptedChat chat;
    QVERIFY(chat.listen(u"127.0.63.3"_s, 24311));
    ScriptedServer &main = chat.main;
    ClientFixture f;
    QVERIFY(logIn(f, chat, u"127.0.63.3"_s, 24311, u"Анна"_s));
    main.send(0, u"#ID1"_s);
    main.send(0, u"#U"_s + kFive);
    RosterView *list = control<RosterView>(*f.w, "ListView1");
    const auto select = [&](int row) { list->setCurrentIndex(list->roster().index(row)); };

    // Ignoring oneself is refused; ignoring another sends "#I".
    f.boxes.clear();
    select(1);
    f.w->ignoreUser();
    QCOMPARE(f.boxes, QStringList{u"Zarnik Client|Вы не можете игнорировать самого себя!"_s});
    const int before = main.peer(0).units.size();
    select(2);
    f.w->ignoreUser();
    QVERIFY(main.waitForUnits(0, before + 1));
    QVERIFY(sentSince(main, before).first().startsWith(u"#I"_s));
    QVERIFY(sentSince(main, before).first().contains(u"Олег"_s));

    // Copy the nick; write to the user puts "nick, " before what the box held.
    f.w->copyNick();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Олег"_s);
    control<InputBox>(*f.w, "Edit1")->setPlainText(u"привет"_s);
    f.w->writeToUser();
    QCOMPARE(control<InputBox>(*f.w, "Edit1")->toPlainText(), u"Олег, привет"_s);

    // The profile window shows the row; "Нет данных мин" reads "Нет данных".
    main.send(0, u"#UАнна|Онлайн|Нет|10.0.0.2|1.7.7|Нет данных мин|0|;"_s);
    select(0);
    QTimer::singleShot(0, f.anketa.get(), [&] {
        QCOMPARE(control<QLabel>(*f.anketa, "anick")->text(), u"Анна"_s);
        QCOMPARE(control<QLabel>(*f.anketa, "aonline")->text(), u"Нет данных"_s);
        QCOMPARE(control<QLabel>(*f.anketa, "aip")->text(), u"10.0.0.2"_s);
        f.anketa->reject();
    });
    f.w->showProfile();

    // The nick change asks with its own title and prompt, the current nick offered.
    QStringList asked;
    f.w->inputHook = [&](const QString &title, const QString &prompt, const QString &def) {
        asked << title << prompt << def;
        return u"Аня"_s;
    };
    f.w->changeNick();
    QCOMPARE(asked, (QStringList{u"Изменение ника"_s, u"Введите новый ник:"_s, u"Анна"_s}));
    QCOMPARE(f.w->session().state().Nick, u"Аня"_s);
}

QTEST_MAIN(TestRosterBan)
#include "tst_rosterban.moc"
