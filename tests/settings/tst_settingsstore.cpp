#include "platform/SettingsBackend.h"
#include "settings/Options.h"
#include "settings/SettingsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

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
        QCOMPARE(st.readString(P, QStringLiteral("Nick"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(st.readInteger(P, QStringLiteral("Width"), 635), 635);
        QCOMPARE(st.readBool(P, QStringLiteral("Sounds"), true), true);
        Options o;
        StoredSessionState c;
        QVERIFY(loadOptions(st, o));
        QVERIFY(loadSessionState(st, c));
        QCOMPARE(o.CountMessages, 30);
        QCOMPARE(o.Smiles, QStringLiteral("Агент"));
        QCOMPARE(c.Record, 4);
        QCOMPARE(c.Ban, false);
        QCOMPARE(c.IG, QStringLiteral("0"));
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
        QCOMPARE(st.readInteger(P, QStringLiteral("Value"), 7), integer);
        QCOMPARE(st.readBool(P, QStringLiteral("Value"), true), boolean);
    }

    void emptyStringIsKeptNotDefaulted()
    {
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nNick=\r\n");
        SettingsStore st;
        QCOMPARE(st.readString(P, QStringLiteral("Nick"), QStringLiteral("def")), QString());
    }

    void namesMatchWithoutRegardToCase()
    {
        {
            SettingsStore st;
            st.writeInteger(P, QStringLiteral("page"), 1);
            QVERIFY(st.close());
        }
        {
            SettingsStore st;
            QCOMPARE(st.readInteger(P, QStringLiteral("Page"), 0), 1);
            // Writing under another case replaces the value, it does not add a second one.
            st.writeInteger(P, QStringLiteral("PAGE"), 0);
            QVERIFY(st.close());
        }
        QCOMPARE(readFile().count("age="), 1);
        SettingsStore st;
        QCOMPARE(st.readInteger(P, QStringLiteral("Page"), 5), 0);
    }

    void fileIsWindows1251TextUnderTheProgramKey()
    {
        {
            SettingsStore st;
            st.writeString(P, QStringLiteral("Smiles"), QStringLiteral("Агент"));
            st.writeBool(P, QStringLiteral("Sounds"), true);
            st.writeInteger(P, QStringLiteral("PortFS"), -5);
            st.writeString(P, QStringLiteral("Nick"), QStringLiteral("a\\b\r\nc"));
            QVERIFY(st.close());
        }
        const QByteArray file = readFile();
        QVERIFY(file.startsWith("[Software\\Zarnik Client\\Options\\Program]\r\n"));
        QVERIFY(file.contains("Smiles=\xC0\xE3\xE5\xED\xF2\r\n"));
        QVERIFY(file.contains("Sounds=1\r\n"));
        QVERIFY(file.contains("PortFS=-5\r\n"));
        SettingsStore st;
        QCOMPARE(st.readString(P, QStringLiteral("Nick"), QString()), QStringLiteral("a\\b\r\nc"));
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
        QVERIFY(loadOptions(st, o));
        QCOMPARE(o.CountMessages, 77);
        QCOMPARE(o.Sounds, true);
    }

    // A NUL byte, wherever it stands, is dropped: every value still reads as text, so no
    // owner's load stops with a box at start-up.
    void nulBytesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<int>("count");
        // "~" stands for a NUL byte.
        const auto nul = [](const char *text) { return QByteArray(text).replace('~', '\0'); };
        const QByteArray section("[Software\\Zarnik Client\\Options\\Program]\r\n");
        QTest::newRow("in a value") << section + nul("Nick=An~na\r\nCountMessages=7~7\r\n") << "Anna" << 77;
        QTest::newRow("a value of NULs only") << section + nul("Nick=~~\r\nCountMessages=~\r\n") << "" << 30;
        QTest::newRow("in a name") << section + nul("Ni~ck=Anna\r\nCount~Messages=5\r\n") << "Anna" << 5;
        QTest::newRow("in the section") << nul("[Software\\Zarnik Client\\Opt~ions\\Program]\r\nNick=Anna\r\n")
                                        << "Anna" << 30;
    }
    void nulBytesAreDropped()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, nick);
        QFETCH(int, count);
        writeFile(file + "Files=1\r\n");
        {
            SettingsStore st;
            Options o;
            QVERIFY(loadOptions(st, o)); // refuses nothing
            QCOMPARE(o.CountMessages, count);
            QCOMPARE(o.Files, true); // the load went on past the NUL
            QCOMPARE(st.readString(P, QStringLiteral("Nick"), QStringLiteral("default")), nick);
            st.writeInteger(P, QStringLiteral("Height"), 500);
            QVERIFY(st.close());
        }
        QVERIFY(!readFile().contains('\0'));
        SettingsStore st;
        QCOMPARE(st.readString(P, QStringLiteral("Nick"), QStringLiteral("default")), nick);
    }

    // A file far larger than the program writes is not read in part and then overwritten:
    // it is set aside whole and the store starts empty.
    void tooLargeFileIsSetAsideWhole()
    {
        QByteArray file("[Software\\Zarnik Client\\Options\\Program]\r\nNick=Anna\r\n");
        const QByteArray junk(1023, 'x');
        while (file.size() < 50 * 1024 * 1024)
            file += "Junk=" + junk + "\r\n";
        file += "CountMessages=77\r\n";
        writeFile(file);
        const QByteArray digest = QCryptographicHash::hash(file, QCryptographicHash::Sha1);
        {
            SettingsStore st;
            QCOMPARE(st.readString(P, QStringLiteral("Nick"), QStringLiteral("default")), QStringLiteral("default"));
            QCOMPARE(st.readInteger(P, QStringLiteral("CountMessages"), 30), 30);
            st.writeString(P, QStringLiteral("IP"), QStringLiteral("localhost"));
            QVERIFY(st.close());
        }
        QCOMPARE(readFile(), QByteArray("[Software\\Zarnik Client\\Options\\Program]\r\nIP=localhost\r\n"));
        const QFileInfo settings(platform::settingsFilePath());
        const QStringList aside = settings.dir().entryList({settings.fileName() + u".too-large-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression(u"\\.too-large-\\d{8}-\\d{6}$"_s).match(aside.first()).hasMatch());
        QFile kept(settings.dir().filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(kept.readAll(), QCryptographicHash::Sha1), digest);
        kept.remove();
    }

    // Up to the limit every line is read, the last one too, and a save keeps all of them.
    void fileUpToTheLimitIsReadToTheEnd()
    {
        QByteArray file("[Software\\Zarnik Client\\Options\\Program]\r\nNick=Anna\r\n");
        const QByteArray last("CountMessages=77\r\n");
        const QByteArray filler = "Junk=" + QByteArray(platform::kMaxSettingsFileBytes - file.size() - last.size() - 7, 'x') + "\r\n";
        file += filler + last;
        QCOMPARE(file.size(), platform::kMaxSettingsFileBytes);
        writeFile(file);
        {
            SettingsStore st;
            QCOMPARE(st.readString(P, QStringLiteral("Nick"), QString()), QStringLiteral("Anna"));
            QCOMPARE(st.readInteger(P, QStringLiteral("CountMessages"), 30), 77);
            st.writeInteger(P, QStringLiteral("Height"), 500);
            QVERIFY(st.close());
        }
        const QByteArray saved = readFile();
        QVERIFY(saved.contains("\r\nNick=Anna\r\n"));
        QVERIFY(saved.contains("\r\nCountMessages=77\r\n"));
        QVERIFY(saved.contains("\r\n" + filler));
        QVERIFY(saved.contains("\r\nHeight=500\r\n"));
    }

    // Values outside every section, and those of other sections, stay where they were when
    // the program's own values are saved.
    void otherValuesKeepTheirPlace()
    {
        writeFile("Top=1\r\n[Other]\r\nx=2\r\n[Software\\Zarnik Client\\Options\\Program]\r\nNick=A\r\n");
        {
            SettingsStore st;
            st.writeInteger(P, QStringLiteral("Height"), 500);
            QVERIFY(st.close());
        }
        QCOMPARE(readFile(), QByteArray("Top=1\r\n\r\n[Other]\r\nx=2\r\n\r\n"
                                        "[Software\\Zarnik Client\\Options\\Program]\r\nHeight=500\r\nNick=A\r\n"));
        SettingsStore st;
        QCOMPARE(st.readString(P, QStringLiteral("Top"), QStringLiteral("none")), QStringLiteral("none"));
    }

    void skinNameOnlyLoadedWhileSkinIsOn()
    {
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nSkin=0\r\nSkinName=Pulsar\r\n");
        SettingsStore st;
        Options o;
        QVERIFY(loadOptions(st, o));
        QCOMPARE(o.SkinName, QStringLiteral("Blue Skin"));
    }

    void everyValueOfTheThreeOwnersIsWrittenAsText()
    {
        {
            SettingsStore st;
            saveOptions(st, Options());
            saveSessionState(st, StoredSessionState());
            saveMainWindowValues(st, MainWindowValues());
            saveConnectionDialogValues(st, ConnectionDialogValues());
            QVERIFY(st.close());
        }
        const QByteArray file = readFile();
        const char *names[] = {"Sounds", "Skin", "NewUser", "Files", "AlwaysOnTop", "TimeOnChat", "AutoConnect",
                               "History", "PrivateChat", "SendYouWrite", "SendWeWrite", "Smiles", "SkinName",
                               "Panel", "PMessage", "Informers", "Autostatus", "ServerNews", "SystemServer",
                               "CountMessages", "Font", "AutoAway", "AutoNA", "SkinColors", "SkinSaturation",
                               "PortFS", "PortFC", "Record", "Ban", "Private", "Height", "Width", "Left", "Top",
                               "IG", "page", "IP", "Port", "Nick", "DesktopNotifications"};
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
        QString error;
        {
            SettingsStore st;
            st.writeString(P, QStringLiteral("Nick"), QStringLiteral("x"));
            error = st.close().error();
        }
        QFile::remove(folder);
        QVERIFY2(error.startsWith(QStringLiteral("Failed to create key Software\\Zarnik Client\\Options\\Program"))
                     || error == QStringLiteral("Failed to set data for 'Nick'"),
                 qPrintable(error));
    }

    // A home shared by two machines: the other one died while it wrote the settings and left
    // its lock file behind, fresh. Qt alone takes such a lock as stale only at 30 s of age
    // (it cannot ask another host whether the writer lives), and the exit waited that long.
    // The bound checked is far above the wait allowed and far below Qt's 30 s.
    void lockLeftByAnotherHostIsWaitedForBriefly()
    {
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nNick=old\r\n");
        const QString lockPath = platform::settingsFilePath() + u".lock"_s;
        {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
            lock.write("4242\nzarnik-client\nanother-host.example\n");
        }
        QElapsedTimer clock;
        clock.start();
        {
            SettingsStore st;
            st.writeString(P, u"Nick"_s, u"Вася"_s);
            st.writeString(P, u"Width"_s, u"700"_s);
            QVERIFY(st.close());
        }
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFileInfo::exists(lockPath));
        const QByteArray file = readFile();
        QVERIFY(file.contains("Nick=\xc2\xe0\xf1\xff\r\n"));
        QVERIFY(file.contains("Width=700\r\n"));
    }

    // A live writer of this machine that never lets go: the batch gives up after its wait,
    // reports the failure, writes nothing, and leaves the lock alone.
    void lockHeldByALiveWriterFailsTheBatchInBoundedTime()
    {
        writeFile("[Software\\Zarnik Client\\Options\\Program]\r\nNick=old\r\n");
        const QByteArray before = readFile();
        QLockFile held(platform::settingsFilePath() + u".lock"_s);
        QVERIFY(held.tryLock(0));
        QElapsedTimer clock;
        clock.start();
        QString error;
        {
            SettingsStore st;
            st.writeString(P, u"Nick"_s, u"new"_s);
            error = st.close().error();
        } // and its end does not wait either
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(error, u"Failed to set data for 'Nick'"_s);
        QCOMPARE(readFile(), before);
        QVERIFY(held.isLocked());
        held.unlock();

        // Once it is free, the next batch is written as ever.
        SettingsStore st;
        st.writeString(P, u"Nick"_s, u"new"_s);
        QVERIFY(st.close());
        QVERIFY(readFile().contains("Nick=new\r\n"));
    }

    // Values written in one batch are read back and matched by name as stored values are.
    void aBatchReadsWhatItWrote()
    {
        SettingsStore st;
        st.writeString(P, u"page"_s, u"1"_s);
        QCOMPARE(st.readInteger(P, u"Page"_s, 0), 1);
        st.writeString(P, u"Page"_s, u"0"_s);
        QVERIFY(st.close());
        const QByteArray file = readFile();
        QVERIFY(file.contains("page=0\r\n"));
        QVERIFY(!file.contains("Page="));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
