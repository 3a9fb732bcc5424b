#include "platform/DownloadFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The folder a received file lands in: the desktop's download folder as user-dirs.dirs names
// it, read without running a program.
class TestDownloadFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void userDirsFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("folder"); // empty: none
        const QByteArray header = "# This file is written by xdg-user-dirs-update\n"
                                  "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n";
        QTest::newRow("as the desktop writes it") << header + "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\nXDG_MUSIC_DIR=\"$HOME/Музыка\"\n"
                                                  << QStringLiteral("/home/anna/Загрузки");
        QTest::newRow("absolute") << QByteArray("XDG_DOWNLOAD_DIR=\"/data/incoming\"") << QStringLiteral("/data/incoming");
        QTest::newRow("braces") << QByteArray("XDG_DOWNLOAD_DIR=\"${HOME}/dl\"") << QStringLiteral("/home/anna/dl");
        QTest::newRow("bare") << QByteArray("XDG_DOWNLOAD_DIR=$HOME/dl # mine") << QStringLiteral("/home/anna/dl");
        QTest::newRow("escapes") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\" \\$c\\\\\"") << QStringLiteral("/home/anna/a \"b\" $c\\");
        QTest::newRow("CR LF and blanks") << QByteArray("  XDG_DOWNLOAD_DIR=\"$HOME/dl/\"  \r\n") << QStringLiteral("/home/anna/dl");
        QTest::newRow("last one counts") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"$HOME/two\"\n")
                                         << QStringLiteral("/home/anna/two");
        QTest::newRow("turned off") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/\"") << QString();
        QTest::newRow("turned off, no slash") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME\"") << QString();
        QTest::newRow("home written out") << QByteArray("XDG_DOWNLOAD_DIR=\"/home/anna\"") << QString();
        QTest::newRow("relative") << QByteArray("XDG_DOWNLOAD_DIR=\"Downloads\"") << QString();
        QTest::newRow("another variable") << QByteArray("XDG_DOWNLOAD_DIR=\"$XDG_DATA_HOME/dl\"") << QString();
        QTest::newRow("a longer name") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOMER/dl\"") << QString();
        QTest::newRow("command") << QByteArray("XDG_DOWNLOAD_DIR=\"/tmp/`id`\"") << QString();
        QTest::newRow("no closing quote") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/dl") << QString();
        QTest::newRow("commented out") << QByteArray("#XDG_DOWNLOAD_DIR=\"$HOME/dl\"") << QString();
        QTest::newRow("other folders only") << header << QString();
        QTest::newRow("similar name") << QByteArray("XDG_DOWNLOADS_DIR=\"$HOME/dl\"") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("binary") << QByteArray("\x00\xff\n\x01XDG_DOWNLOAD_DIR", 20) << QString();
    }
    void userDirsFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, folder);
        QCOMPARE(platform::userDirFromFile(contents, u"DOWNLOAD", QStringLiteral("/home/anna")).value_or(QString()), folder);
    }

    // The desktop's folder when it is there, else ~/Downloads when it is there, else the
    // program's own folder: a name that leads nowhere never becomes a failed download.
    void choice_data()
    {
        QTest::addColumn<QByteArray>("userDirs"); // empty: no file
        QTest::addColumn<QStringList>("made");    // folders under home that exist
        QTest::addColumn<QString>("chosen");      // relative to home; "!" for the fallback
        QTest::newRow("desktop's folder") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n")
                                          << QStringList{QStringLiteral("Загрузки"), QStringLiteral("Downloads")} << QStringLiteral("Загрузки");
        QTest::newRow("desktop's folder missing") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n")
                                                  << QStringList{QStringLiteral("Downloads")} << QStringLiteral("Downloads");
        QTest::newRow("no file") << QByteArray() << QStringList{QStringLiteral("Downloads")} << QStringLiteral("Downloads");
        QTest::newRow("turned off") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/\"\n") << QStringList{QStringLiteral("Downloads")}
                                    << QStringLiteral("Downloads");
        QTest::newRow("nothing there") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n") << QStringList{} << QStringLiteral("!");
        QTest::newRow("a file, not a folder") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/file\"\n") << QStringList{} << QStringLiteral("!");
    }
    void choice()
    {
        QFETCH(QByteArray, userDirs);
        QFETCH(QStringList, made);
        QFETCH(QString, chosen);
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        const QString config = root.filePath(QStringLiteral("config"));
        const QString fallback = root.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(config));
        QVERIFY(QDir().mkpath(home));
        for (const QString &folder : made)
            QVERIFY(QDir().mkpath(home + u'/' + folder));
        QVERIFY(writeRaw(home + QStringLiteral("/file"), "x"));
        if (!userDirs.isEmpty())
            QVERIFY(writeRaw(config + QStringLiteral("/user-dirs.dirs"), userDirs));
        const QString expected = chosen == u"!" ? fallback : home + u'/' + chosen;
        QCOMPARE(platform::chooseDownloadFolder(config, home, fallback), expected);
    }

    void thisUsersFolder()
    {
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        const QString config = root.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Загрузки")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config")));
        QVERIFY(QDir().mkpath(config));
        QVERIFY(writeRaw(config + QStringLiteral("/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n"));
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString fromConfigHome = platform::downloadFolder();
        // A relative XDG_CONFIG_HOME counts for nothing: ~/.config, which has no user-dirs.dirs.
        qputenv("XDG_CONFIG_HOME", "config");
        const QString fromRelative = platform::downloadFolder();
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(fromConfigHome, home + QStringLiteral("/Загрузки"));
        QVERIFY(fromRelative != fromConfigHome);
    }
};

QTEST_GUILESS_MAIN(TestDownloadFolder)
#include "tst_downloadfolder.moc"
