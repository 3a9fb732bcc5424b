// Broken files where the program reads its own: settings files at start-up and history files
// when a connection starts. The program starts, runs and closes without a crash or a hang,
// tells what it could not read, and loses nothing: a file it cannot use is kept aside
// byte for byte, values it does not know stay in the settings file.
#include "../ui/ClientFixture.h"

#include "conversation/HistoryName.h"
#include "history/HistoryFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsBackend.h"
#include "ui/AppShell.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

#include <sys/stat.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray randomBytes(quint32 seed, int n)
{
    QRandomGenerator random(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(random.bounded(256));
    return b;
}

const QByteArray kSection = "[Software\\Zarnik Client\\Options\\Program]\r\n";
// A value no version of the program knows: it must survive the program's save.
const QByteArray kForeign = "SomeoneElsesValue=keep me\r\n";

MainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<MainWindow *>(w))
            return f;
    return nullptr;
}

enum class Entry { File,
                   Folder,
                   Fifo,
                   LinkToDevice,
                   Sparse };

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestBrokenFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void settingsAtStartUp_data();
    void settingsAtStartUp();
    void oversizedSettingsAreKeptAside();
    void historyAtConnect_data();
    void historyAtConnect();

private:
    struct Run {
        int exitCode = -1;
        QStringList boxes;
        QRect geometry;
    };
    Run runProgram();
};

void TestBrokenFiles::init()
{
    if (geteuid() != 0)
        ChatSession::sideConnectionPort = 24911;
    const QString settings = platform::settingsFilePath();
    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile::remove(settings);
}

// Runs the whole program as main() does. Whatever box start-up opened is read and closed the
// way the user would close it, then the main window; a run that does not end is cut off.
TestBrokenFiles::Run TestBrokenFiles::runProgram()
{
    Run run;
    QTimer user;
    user.setInterval(100);
    connect(&user, &QTimer::timeout, [&run] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (auto *m = qobject_cast<QMessageBox *>(box))
                run.boxes << m->text();
            box->close();
            return;
        }
        if (MainWindow *w = mainWindow()) {
            run.geometry = w->geometry();
            w->close();
        }
    });
    user.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool cutOff = false;
    connect(&watchdog, &QTimer::timeout, [&cutOff] {
        cutOff = true;
        QCoreApplication::exit(99);
    });
    watchdog.start(15000);
    run.exitCode = runZarnikClient(*qApp);
    if (cutOff)
        qWarning("the program did not end");
    return run;
}

void TestBrokenFiles::settingsAtStartUp_data()
{
    static const char kNuls[] = "Nick=\xc0\0\xc1\r\nFont=Ta\0homa\rSmiles=\0\r\nWidth=7\0"
                                "00\r\n\0\0\0\r\n";
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("startAgain"); // and check that the file it saved reads back clean
    QTest::addColumn<bool>("quiet");      // no box at the first start either
    QTest::newRow("random bytes around the section")
        << randomBytes(31, 4096) + "\r\n" + kSection + kForeign + randomBytes(32, 4096) << true << false;
    QTest::newRow("numbers out of every range, words where numbers go")
        << kSection + "Width=999999999\r\nHeight=-999999999\r\nLeft=2147483648\r\nTop=-1\r\nCountMessages=0\r\n"
                      "PortFS=70000\r\nPortFC=-1\r\nAutoAway=99999999999999999999\r\nRecord=x\r\nIG=1e9\r\n"
                      "Sounds=maybe\r\nBan=\xc4\xe0\r\nPrivate=\r\nPage=second\r\nAutoNA=\xff\r\n"
               + kForeign
        << true << false;
    // NUL bytes are dropped as the file is read: nothing to tell the user before the window.
    QTest::newRow("NUL bytes and lone CRs") << kSection + QByteArray(kNuls, sizeof kNuls - 1) + kForeign << false << true;
    QTest::newRow("overlong texts, paths, broken sections")
        << "[Software\\Zarnik Client\\Options\\Program\r\n=\r\n==\r\n[]\r\n[\r\n]\r\n[" + QByteArray(4096, '[') + "\r\n"
               + kSection + "Smiles=../../../../etc\r\nFont=" + QByteArray(100000, 'F') + "\r\nFileName=/etc/passwd\r\n"
                                                                                          "Skin="
               + QByteArray(50000, '\\') + "\r\n" + kForeign
        << false << false;
    QTest::newRow("the same value in other cases")
        << kSection + "width=700\r\nWIDTH=800\r\nWidth=750\r\n" + kForeign << false << true;
}

void TestBrokenFiles::settingsAtStartUp()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, startAgain);
    QFETCH(bool, quiet);
    const QString path = platform::settingsFilePath();
    QVERIFY(put(path, file));
    const Run run = runProgram();
    QCOMPARE(run.exitCode, 0);
    if (quiet)
        QCOMPARE(run.boxes, QStringList());
    // Whatever was read, the window opened on the screen and within its size.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(run.geometry.topLeft()), qPrintable(QStringLiteral("%1,%2").arg(run.geometry.x()).arg(run.geometry.y())));
    QVERIFY2(run.geometry.width() <= screen.width() && run.geometry.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2 on %3 x %4").arg(run.geometry.width()).arg(run.geometry.height()).arg(screen.width()).arg(screen.height())));
    // The file was written anew and holds what the program did not know.
    const QByteArray saved = contents(path);
    QVERIFY(saved.contains("Width="));
    QVERIFY2(saved.contains(kForeign), saved.left(400).constData());
    if (!startAgain)
        return;
    // The next start reads it back without a word.
    const Run again = runProgram();
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.boxes, QStringList());
}

void TestBrokenFiles::oversizedSettingsAreKeptAside()
{
    const QString path = platform::settingsFilePath();
    const QByteArray big = kSection + kForeign + QByteArray(platform::kMaxSettingsFileBytes, ';') + "\r\nWidth=700\r\n";
    QVERIFY(put(path, big));
    const Run run = runProgram();
    QCOMPARE(run.exitCode, 0);
    const QFileInfo info(path);
    const QStringList aside = info.dir().entryList({info.fileName() + platform::kTooLargeSuffix.toString() + u'*'});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(contents(info.dir().filePath(aside.first())), big);
    QVERIFY(contents(path).contains("Width="));
    QFile::remove(info.dir().filePath(aside.first()));
}

void TestBrokenFiles::historyAtConnect_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("random bytes") << Entry::File << randomBytes(41, 200 * 1024);
    QTest::newRow("RTF cut short") << Entry::File << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Tahoma;}}"
                                                                "{\\colortbl;\\red255\\green0");
    QTest::newRow("groups nested a million deep") << Entry::File << "{\\rtf1 " + QByteArray(1000000, '{');
    QTest::newRow("a binary run longer than the file") << Entry::File << QByteArray("{\\rtf1 \\bin999999999 x}");
    QTest::newRow("a picture that lies") << Entry::File
                                         << QByteArray("{\\rtf1{\\pict\\pngblip\\picw99999\\pich99999 89504e47}}");
    QTest::newRow("one line of 4 MB") << Entry::File << QByteArray(4 * 1024 * 1024, 'w');
    QTest::newRow("text of 100000 short lines") << Entry::File << QByteArray("строка\r\n").repeated(100000);
    QTest::newRow("NUL bytes") << Entry::File << QByteArray(512 * 1024, '\0');
    QTest::newRow("over 64 MB") << Entry::Sparse << QByteArray();
    QTest::newRow("a folder") << Entry::Folder << QByteArray();
    QTest::newRow("a pipe") << Entry::Fifo << QByteArray();
    QTest::newRow("a link to a device") << Entry::LinkToDevice << QByteArray();
}

void TestBrokenFiles::historyAtConnect()
{
    QFETCH(Entry, entry);
    QFETCH(QByteArray, bytes);
    const QString nick = QStringLiteral("Сломанная");
    const QString path = platform::writableFile(QStringLiteral("History/") + historyFileName(nick));
    QDir history(QFileInfo(path).absolutePath());
    QVERIFY(history.mkpath(QStringLiteral(".")));
    const QStringList damagedFilter{QFileInfo(path).fileName() + QStringLiteral(".damaged-*")};
    const auto removeAll = [&] {
        QFile::remove(path);
        QDir(path).removeRecursively();
        for (const QString &n : history.entryList(damagedFilter, QDir::AllEntries | QDir::System | QDir::Hidden))
            if (!history.remove(n))
                QDir(history.filePath(n)).removeRecursively();
    };
    removeAll();
    switch (entry) {
    case Entry::File: QVERIFY(put(path, bytes)); break;
    case Entry::Folder: QVERIFY(history.mkdir(QFileInfo(path).fileName())); break;
    case Entry::Fifo: QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
    case Entry::LinkToDevice: QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path)); break;
    case Entry::Sparse: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(65 * 1024 * 1024));
        break;
    }
    }

    ScriptedChat chat;
    QVERIFY(chat.listen(QStringLiteral("127.0.98.1"), 24801));
    ClientFixture f;
    f.options->checkBox(&Options::History)->setChecked(true); // "Сохранять историю"
    f.connectTo(QStringLiteral("127.0.98.1"), QStringLiteral("24801"), nick);
    QVERIFY(chat.main.waitForUnits(0, 1));
    auto *pane = control<QPlainTextEdit>(*f.w, "Memo1");

    // Either read (as RTF or as text) and left as it is until the next save, or kept aside
    // as it was, under a name the user is told.
    const QStringList aside = history.entryList(damagedFilter, QDir::AllEntries | QDir::System | QDir::Hidden);
    if (aside.isEmpty()) {
        QCOMPARE(entry, Entry::File);
        QCOMPARE(contents(path), bytes);
    } else {
        QCOMPARE(aside.size(), 1);
        const QFileInfo kept(history.filePath(aside.first()));
        QCOMPARE(kept.isDir(), entry == Entry::Folder);
        QCOMPARE(kept.isSymLink(), entry == Entry::LinkToDevice);
        if (entry == Entry::File)
            QCOMPARE(contents(kept.filePath()), bytes);
        if (entry == Entry::Sparse)
            QCOMPARE(kept.size(), 65 * 1024 * 1024);
        QVERIFY(pane->toPlainText().contains(aside.first()));
    }
    QVERIFY(f.boxes.isEmpty());

    // The chat goes on, and its end is saved as a history that reads back.
    chat.main.send(0, QStringLiteral("#MБоб;после сбоя"));
    QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("после сбоя")));
    f.w->session().disconnectFromServer();
    QTRY_VERIFY(QFileInfo(path).isFile() && contents(path) != bytes);
    QTextDocument read;
    QCOMPARE(loadHistory(read, path), LoadResult::Rtf);
    QVERIFY(read.toPlainText().contains(QStringLiteral("после сбоя")));
    QVERIFY(f.boxes.isEmpty());
    removeAll();
}

QTEST_MAIN(TestBrokenFiles)
#include "tst_brokenfiles.moc"
