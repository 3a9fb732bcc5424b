#include "FakeSessionView.h"

#include "platform/SettingsBackend.h"
#include "protocol/ClientState.h"
#include "session/ChatClient.h"
#include "settings/OptionTable.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kSection = "[Software\\Zarnik Client\\Options\\Program]\r\n";

// What a client that was never shown leaves in an empty store: every option, the session's
// Record, Ban and IG, and nothing of a window. Its font was never resolved against the
// installed families, so it keeps the mark of "the system's sans-serif" (-2).
const QByteArray kEmptyRun = kSection
                             + "AcceptAlways=0\r\nAlwaysOnTop=1\r\nAutoAway=10\r\nAutoConnect=0\r\nAutoNA=20\r\nAutostatus=1\r\n"
                               "Ban=0\r\nCountMessages=30\r\nDefaultFileName=NEW_FILE.file\r\nDesktopNotifications=1\r\nFiles=0\r\n"
                               "Font=-2\r\nHistory=1\r\nIG=0\r\nInformers=1\r\nJoinLeaveLines=0\r\nNewUser=1\r\nPMessage=1\r\n"
                               "Panel=0\r\nPortFC=1001\r\nPortFS=1000\r\nPrivateChat=0\r\nRecord=4\r\nSendWeWrite=1\r\n"
                               "SendYouWrite=1\r\nServerNews=1\r\nSkin=1\r\nSkinColors=0\r\nSkinName=Blue Skin\r\nSkinSaturation=0\r\n"
                               "Smiles=\xC0\xE3\xE5\xED\xF2\r\nSounds=1\r\nSystemServer=http://127.0.0.1:9/mirror1\r\nTimeOnChat=1\r\n";

QString settingsPath() { return platform::settingsFilePath(); }

QByteArray settingsFile()
{
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeSettings(const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(settingsPath()).path());
    QFile f(settingsPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// `from` with each "Name=value" line of `changes` put in its place (a new name goes in its
// sorted place, as the store writes it).
QByteArray withValues(const QByteArray &from, const QList<QByteArray> &changes)
{
    QList<QByteArray> lines = from.mid(kSection.size()).split('\n');
    lines.removeAll(QByteArray());
    for (QByteArray &l : lines)
        l.chop(1); // the '\r'
    for (const QByteArray &change : changes) {
        const QByteArray name = change.left(change.indexOf('=') + 1);
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QByteArray &l) { return l.startsWith(name); }),
                    lines.end());
        lines << change;
    }
    std::sort(lines.begin(), lines.end());
    return kSection + lines.join("\r\n") + "\r\n";
}

} // namespace

Q_DECLARE_METATYPE(std::function<void(ChatClient &)>)

// The chat client without any window: the real options path, from the settings file through
// the options, their effects on the session and back into the file.
class TestChatClient : public QObject {
    Q_OBJECT
    using Change = std::function<void(ChatClient &)>;

private Q_SLOTS:
    void init()
    {
        QFile::remove(settingsPath());
        if (geteuid() != 0)
            ChatSession::sideConnectionPort = 24911;
    }

    void theSettingsFileAfterARun_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("expected");
        const Change nothing = [](ChatClient &) {};
        // A store an earlier run left: values out of their fields' ranges, a theme name kept
        // while the theme is off, a value no one reads and the window's own values, which
        // the client leaves as they are.
        const QByteArray used = kSection
                                + "Skin=0\r\nSkinName=Pulsar\r\nCountMessages=9999\r\nSkinSaturation=99\r\nPortFS=2000\r\n"
                                  "Record=12\r\nIG=3\r\nUnknown=x\r\nHeight=500\r\npage=1\r\n";
        QTest::newRow("empty") << QByteArray() << nothing << kEmptyRun;
        QTest::newRow("used") << used << nothing
                              << withValues(kEmptyRun, {"Skin=0", "CountMessages=5000", "SkinSaturation=50",
                                                        "PortFS=2000", "Record=12", "IG=3", "Unknown=x",
                                                        "Height=500", "page=1"});
        QTest::newRow("edited") << QByteArray() << Change([](ChatClient &c) {
            UserOptions &o = c.userOptions();
            o.set(&Options::AlwaysOnTop, false);
            o.set(&Options::Smiles, u"Kolobok"_s);
            o.edit(&Options::CountMessages, 77);
            o.set(&Options::DefaultFileName, u"входящий.bin"_s);
        }) << withValues(kEmptyRun, {"AlwaysOnTop=0", "Smiles=Kolobok", "CountMessages=77", "DefaultFileName=\xE2\xF5\xEE\xE4\xFF\xF9\xE8\xE9.bin"});
        // A typed port is kept only once "OK" gave it to the endpoints.
        QTest::newRow("port typed") << QByteArray() << Change([](ChatClient &c) {
            c.userOptions().edit(&Options::PortFS, 3000);
        }) << kEmptyRun;
        QTest::newRow("port confirmed") << QByteArray() << Change([](ChatClient &c) {
            c.userOptions().edit(&Options::PortFS, 3000);
            c.userOptions().confirm();
        }) << withValues(kEmptyRun, {"PortFS=3000"});
        // The session's state is what is stored of it at the end.
        QTest::newRow("banned") << QByteArray() << Change([](ChatClient &c) {
            ClientState &s = c.session().state();
            s.Banned = true;
            s.BanCount = u"2"_s;
            s.UserRecord = 9;
        }) << withValues(kEmptyRun, {"Ban=1", "IG=2", "Record=9"});
        // Value names are matched without regard to case: the stored spelling stays.
        QTest::newRow("name case") << kSection + "countmessages=44\r\nig=1\r\n"
                                   << nothing
                                   << withValues(QByteArray(kEmptyRun).replace("CountMessages=30\r\n", "").replace("IG=0\r\n", ""),
                                                 {"countmessages=44", "ig=1"});
    }

    void theSettingsFileAfterARun()
    {
        QFETCH(QByteArray, stored);
        QFETCH(Change, change);
        QFETCH(QByteArray, expected);
        if (!stored.isEmpty())
            writeSettings(stored);
        {
            ChatClient client;
            QVERIFY(client.load());
            change(client);
            QVERIFY(client.save());
            // The last save ends the writing.
            client.userOptions().set(&Options::Sounds, false);
            QVERIFY(client.save());
        }
        QCOMPARE(settingsFile(), expected);
        // And a second run that changes nothing leaves the file as it was.
        {
            ChatClient again;
            QVERIFY(again.load());
            QVERIFY(again.save());
        }
        QCOMPARE(settingsFile(), expected);
    }

    void loadedStateReachesTheSession()
    {
        writeSettings(kSection + "Record=17\r\nBan=1\r\nIG=4\r\nPortFS=1500\r\nPortFC=1501\r\nAutoConnect=1\r\n"
                                 "AutoAway=5\r\nAutoNA=0\r\n");
        ChatClient client;
        QVERIFY(client.load());
        const ChatSession &s = client.session();
        QCOMPARE(s.state().UserRecord, 17);
        QVERIFY(s.state().Banned);
        QCOMPARE(s.state().BanCount, u"4"_s);
        QCOMPARE(s.transferDataPort(), 1500);
        QCOMPARE(s.transferAckPort(), 1501);
        QVERIFY(s.autoConnectEnabled());
        QCOMPARE(client.session().autoAwayTimer().interval(), 5 * 60000);
        QCOMPARE(client.session().autoNotAvailableTimer().interval(), 0);
        // What the session reads of the options is the held record itself.
        QCOMPARE(&s.options(), &client.options());
    }

    // Each option the session reacts to, changed while the program runs; the others are
    // read where they are used and call nothing.
    void changesTakeEffectInTheSession()
    {
        ChatClient client;
        QVERIFY(client.load());
        ChatSession &s = client.session();
        UserOptions &o = client.userOptions();
        o.set(&Options::AutoConnect, true);
        QVERIFY(s.autoConnectEnabled());
        o.edit(&Options::AutoAway, 2);
        QCOMPARE(s.autoAwayTimer().interval(), 2 * 60000);
        o.edit(&Options::AutoNA, 0);
        QCOMPARE(s.autoNotAvailableTimer().interval(), 0);
        // Ports wait for "OK"; it applies them and sets both intervals once more.
        o.edit(&Options::PortFS, 4000);
        o.edit(&Options::PortFC, 4001);
        QCOMPARE(s.transferDataPort(), 1000);
        o.confirm();
        QCOMPARE(s.transferDataPort(), 4000);
        QCOMPARE(s.transferAckPort(), 4001);
        // "По умолчанию" puts every default in at once, ports still waiting.
        o.setAll(Options());
        QVERIFY(!s.autoConnectEnabled());
        QCOMPARE(s.autoAwayTimer().interval(), 10 * 60000);
        QCOMPARE(s.transferDataPort(), 4000);
        // The transfer reads its settings from the same record.
        o.set(&Options::Files, true);
        o.set(&Options::AcceptAlways, true);
        QVERIFY(client.options().Files && client.options().AcceptAlways);
    }

    // Typing the same minutes again sets the interval again (which starts the idle countdown
    // over), as every edit of the field does.
    void retypedMinutesApplyAgain()
    {
        ChatClient client;
        QVERIFY(client.load());
        QTimer &away = client.session().autoAwayTimer();
        client.session().windowDeactivated();
        QVERIFY(away.isActive());
        away.setInterval(50); // as if something else had set it meanwhile
        QSignalSpy changed(&client.userOptions(), &UserOptions::changed);
        client.userOptions().edit(&Options::AutoAway, 10);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(away.interval(), 10 * 60000);
        QVERIFY(away.isActive());
        // A number field without that rule keeps its value quietly.
        QSignalSpy retyped(&client.userOptions(), &UserOptions::retyped);
        client.userOptions().edit(&Options::CountMessages, 30);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(retyped.size(), 0);
    }

    // The session exists before any window and shows nothing until one is attached; what it
    // has to show then reaches the view, and after the view is gone nothing does.
    void aViewAttachesLater()
    {
        ChatClient client;
        QVERIFY(client.load());
        client.reportError(u"Никому"_s);
        FakeSessionView view;
        client.attachView(view);
        client.reportError(u"Ошибка"_s);
        QCOMPARE(view.boxes, QStringList{u"Zarnik Client|Ошибка"_s});
        // The connection dialog is the view's: cancelled there, nothing starts.
        client.session().connectToServer();
        QVERIFY(!client.session().mainConnection()->isActive());
        client.detachView();
        client.reportError(u"Ещё"_s);
        QCOMPARE(view.boxes.size(), 1);
    }

    // A store that can't be written is the save's result, for the error display.
    void aStoreThatFailsIsReported()
    {
        ChatClient client;
        QVERIFY(client.load());
        // The settings file's folder is a file: nothing can be written there.
        const QString folder = QFileInfo(settingsPath()).path();
        QDir(folder).removeRecursively();
        QDir().mkpath(QFileInfo(folder).path());
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const platform::Result<> saved = client.save();
        QFile::remove(folder);
        QVERIFY(!saved);
        QVERIFY2(saved.error().startsWith(u"Failed to"_s), qPrintable(saved.error()));
    }

    // Every stored option has its row, once, with a control that fits its type; the rows'
    // defaults are the record's.
    void everyRowHasItsControl()
    {
        const Options d;
        QStringList keys;
        for (const option::Row &row : option::rows()) {
            keys << row.key.toString().toLower();
            QVERIFY(row.name && *row.name);
            QCOMPARE(&option::rowOf(row.field), &row);
            QVERIFY(!option::differs(row, d, Options()));
        }
        keys.removeDuplicates();
        QCOMPARE(keys.size(), int(option::rows().size()));
        // The save writes exactly the rows, plus the session's three values.
        {
            SettingsStore st;
            saveOptions(st, d);
            saveSessionState(st, StoredSessionState());
            QVERIFY(st.close());
        }
        QCOMPARE(settingsFile().count("\r\n") - 1, qsizetype(option::rows().size() + 3));
    }
};

QTEST_MAIN(TestChatClient)
#include "tst_chatclient.moc"
