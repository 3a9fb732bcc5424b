#include "platform/SettingsBackend.h"
#include "settings/Options.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
const QString P = QStringLiteral("Program");

void writeFile(const QByteArray &bytes)
{
    const QString path = platform::settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile()
{
    QFile f(platform::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QFile::remove(platform::settingsFilePath()); }

    void emptyStoreGivesDefaults()
    {
        SettingsStore st;
        QCOMPARE(st.ReadString(P, QStringLiteral("Nick"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(st.ReadInteger(P, QStringLiteral("Width"), 635), 635);
        QCOMPARE(st.ReadBool(P, QStringLiteral("Sounds"), true), true);
        Options o;
        StoredConnectionState c;
        loadOptions(st, o, c);
        QCOMPARE(o.CountMessages, 30);
        QCOMPARE(o.Smiles, QStringLiteral("Агент"));
        QCOMPARE(c.Record, 4);
        QCOMPARE(c.Ban, false);
    }

    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("integer");
        QTest::addColumn<bool>("boolean");
        // Integers fall back to the default (7) unless the text is a decimal integer;
        // booleans are integers with the default 1 (true), true when not 0.
        QTest::newRow("number") << QByteArray("30") << 30 << true;
        QTest::newRow("negative") << QByteArray("-5") << -5 << true;
        QTest::newRow("zero") << QByteArray("0") << 0 << false;
        QTest::newRow("five is true") << QByteArray("5") << 5 << true;
        QTest::newRow("minus one is true") << QByteArray("-1") << -1 << true;
        QTest::newRow("letters") << QByteArray("x") << 7 << true;
        QTest::newRow("yes") << QByteArray("yes") << 7 << true;
        QTest::newRow("empty") << QByteArray("") << 7 << true;
        QTest::newRow("blank padded") << QByteArray(" 3") << 7 << true;
        QTest::newRow("too big") << QByteArray("99999999999") << 7 << true;
    }
    void readingRules()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, integer);
        QFETCH(bool, boolean);
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nValue=" + stored + "\r\n");
        SettingsStore st;
        QCOMPARE(st.ReadInteger(P, QStringLiteral("Value"), 7), integer);
        QCOMPARE(st.ReadBool(P, QStringLiteral("Value"), true), boolean);
    }

    void emptyStringIsKeptNotDefaulted()
    {
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nNick=\r\n");
        SettingsStore st;
        QCOMPARE(st.ReadString(P, QStringLiteral("Nick"), QStringLiteral("def")), QString());
    }

    void namesMatchWithoutRegardToCase()
    {
        {
            SettingsStore st;
            st.WriteInteger(P, QStringLiteral("page"), 1);
            st.close();
        }
        {
            SettingsStore st;
            QCOMPARE(st.ReadInteger(P, QStringLiteral("Page"), 0), 1);
            // Writing under another case replaces the value, it does not add a second one.
            st.WriteInteger(P, QStringLiteral("PAGE"), 0);
            st.close();
        }
        QCOMPARE(readFile().count("age="), 1);
        SettingsStore st;
        QCOMPARE(st.ReadInteger(P, QStringLiteral("Page"), 5), 0);
    }

    void fileIsWindows1251TextUnderTheProgramKey()
    {
        {
            SettingsStore st;
            st.WriteString(P, QStringLiteral("Smiles"), QStringLiteral("Агент"));
            st.WriteBool(P, QStringLiteral("Sounds"), true);
            st.WriteInteger(P, QStringLiteral("PortFS"), -5);
            st.WriteString(P, QStringLiteral("Nick"), QStringLiteral("a\\b\r\nc"));
            st.close();
        }
        const QByteArray file = readFile();
        QVERIFY(file.startsWith("[Software\\Zarnik Client\\Options\\Program]\r\n"));
        QVERIFY(file.contains("Smiles=\xC0\xE3\xE5\xED\xF2\r\n"));
        QVERIFY(file.contains("Sounds=1\r\n"));
        QVERIFY(file.contains("PortFS=-5\r\n"));
        SettingsStore st;
        QCOMPARE(st.ReadString(P, QStringLiteral("Nick"), QString()), QStringLiteral("a\\b\r\nc"));
    }

    void garbageFileYieldsWhatCanBeRecognised()
    {
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk += char((i * 7919) % 251 + 1);
        writeFile(junk + "\n[Software\\Zarnik Client\\Options\\Program]\nCountMessages=77\n=novalue\n[broken\n"
                  + junk);
        SettingsStore st;
        Options o;
        StoredConnectionState c;
        loadOptions(st, o, c);
        QCOMPARE(o.CountMessages, 77);
        QCOMPARE(o.Sounds, true);
    }

    void nonTextValueStopsTheLoadThere()
    {
        QByteArray bytes("[Software\\Zarnik Client\\Options\\Program]\r\nSounds=0\r\nSkin=0\r\nNewUser=");
        bytes += '\0';
        bytes += "\x01\r\nFiles=1\r\n";
        writeFile(bytes);
        SettingsStore st;
        Options o;
        StoredConnectionState c;
        try {
            loadOptions(st, o, c);
            QFAIL("expected a settings error");
        } catch (const SettingsError &e) {
            QCOMPARE(e.text, QStringLiteral("Invalid data type for 'NewUser'"));
        }
        QCOMPARE(o.Sounds, false);
        QCOMPARE(o.Skin, false);
        QCOMPARE(o.Files, false);  // not reached: keeps its initial value
    }

    void skinNameOnlyLoadedWhileSkinIsOn()
    {
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nSkin=0\r\nSkinName=Pulsar\r\n");
        SettingsStore st;
        Options o;
        StoredConnectionState c;
        loadOptions(st, o, c);
        QCOMPARE(o.SkinName, QStringLiteral("Blue Skin"));
    }

    void everyValueOfTheThreeOwnersIsWrittenAsText()
    {
        {
            SettingsStore st;
            saveOptions(st, Options(), StoredConnectionState());
            saveMainWindowValues(st, MainWindowValues());
            saveConnectionDialogValues(st, ConnectionDialogValues());
            st.close();
        }
        const QByteArray file = readFile();
        const char *names[] = {"Sounds", "Skin", "NewUser", "Files", "AlwaysOnTop", "TimeOnChat", "AutoConnect",
                               "History", "PrivateChat", "SendYouWrite", "SendWeWrite", "Smiles", "SkinName",
                               "Panel", "PMessage", "Informers", "Autostatus", "ServerNews", "SystemServer",
                               "CountMessages", "Font", "AutoAway", "AutoNA", "SkinColors", "SkinSaturation",
                               "PortFS", "PortFC", "Record", "Ban", "Private", "Height", "Width", "Left", "Top",
                               "IG", "page", "IP", "Port", "Nick"};
        for (const char *n : names)
            QVERIFY2(file.contains("\r\n" + QByteArray(n) + "="), n);
        QVERIFY(file.contains("CountMessages=30\r\n"));
        QVERIFY(file.contains("Port=2009\r\n"));
        QVERIFY(file.contains("IG=0\r\n"));
    }

    void unwritableStoreReportsTheFailure()
    {
        // A file where the config folder should be: the folder cannot be created.
        const QString path = platform::settingsFilePath();
        const QString folder = QFileInfo(path).absolutePath();
        QDir(folder).removeRecursively();
        QDir().mkpath(QFileInfo(folder).absolutePath());
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        bool failed = false;
        try {
            SettingsStore st;
            st.WriteString(P, QStringLiteral("Nick"), QStringLiteral("x"));
            st.close();
        } catch (const SettingsError &e) {
            failed = e.text.startsWith(QStringLiteral("Failed to create key Software\\Zarnik Client\\Options\\Program"))
                     || e.text == QStringLiteral("Failed to set data for 'Nick'");
        }
        QFile::remove(folder);
        QVERIFY(failed);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
