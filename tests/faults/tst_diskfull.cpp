// A full disk and a folder that takes no writes, while the history, a download cache or a
// received file is written: the earlier file stays whole, byte for byte, and the user is told
// once. The disks are small tmpfs mounts in a mount namespace of this process alone, so
// nothing outside the test sees them; without the right to mount, the tests skip.
#include "../directory/RecordingViews.h"
#include "../ui/ClientFixture.h"
#include "HttpTestServer.h"
#include "TransferRig.h"

#include "conversation/HistoryName.h"
#include "directory/Mirrors.h"
#include "filetransfer/TransferRules.h"
#include "history/HistoryFile.h"
#include "history/RtfWriter.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsBackend.h"
#include "ui/AppShell.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool g_privateMounts = false;

// Mounts made from here on are seen by this process only.
bool enterPrivateMountNamespace()
{
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
           && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

enum class Breakage { Full,
                      ReadOnly };

// A small tmpfs over one folder, which the test fills up or turns read-only.
class SmallDisk {
public:
    ~SmallDisk()
    {
        if (!m_folder.isEmpty())
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mount(const QString &folder, int kilobytes)
    {
        if (!QDir().mkpath(folder))
            return false;
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        if (::mount("zarnik-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0)
            return false;
        m_folder = folder;
        return true;
    }
    QString folder() const { return m_folder; }

    void breakIt(Breakage how) { how == Breakage::Full ? fill() : setReadOnly(true); }
    void mend(Breakage how)
    {
        if (how == Breakage::Full)
            QFile::remove(filler());
        else
            setReadOnly(false);
    }

    // Takes every free byte.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        QVERIFY(fd >= 0);
        const QByteArray chunk(4096, 'x');
        while (::write(fd, chunk.constData(), chunk.size()) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
    }
    void setReadOnly(bool on)
    {
        QCOMPARE(::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0),
                         nullptr),
                 0);
    }

private:
    QString filler() const { return m_folder + QStringLiteral("/.filler"); }
    QString m_folder;
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString reason(Breakage how)
{
    return how == Breakage::Full ? QStringLiteral("No space left on device") : QStringLiteral("Read-only file system");
}

void breakages()
{
    QTest::addColumn<Breakage>("how");
    QTest::newRow("disk full") << Breakage::Full;
    QTest::newRow("read-only") << Breakage::ReadOnly;
}

MainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<MainWindow *>(w))
            return m;
    return nullptr;
}

enum class Exit { Close,
                  ExitOrder };

const QByteArray kOldServers = "Old|old.example|2009|24|1|\r\n";
const QByteArray kNewServers = "New|new.example|2009|24|1|\r\nMore|more.example|2009|24|1|\r\n";
const QByteArray kOldNews = "Старые новости\r\nhttp://old.example/\r\n";

} // namespace

Q_DECLARE_METATYPE(Breakage)
Q_DECLARE_METATYPE(Exit)

class TestDiskFull : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void historyKeptAndToldOnce_data() { breakages(); }
    void historyKeptAndToldOnce();
    void linesLeftUnsavedReachTheFileAtExit_data();
    void linesLeftUnsavedReachTheFileAtExit();
    void cachesKeptWhole_data() { breakages(); }
    void cachesKeptWhole();
    void receivedFileFailsAloneAndOnce_data() { breakages(); }
    void receivedFileFailsAloneAndOnce();

private:
    HttpTestServer m_web;
    QTemporaryDir m_siteRoot;
};

void TestDiskFull::initTestCase()
{
    if (!g_privateMounts)
        QSKIP("no mount namespace of our own (needs root): a full disk cannot be made here");
    m_web.setRoot(m_siteRoot.path());
    QVERIFY(m_web.listen(QStringLiteral("127.0.95.2")));
    qputenv(mirrors::kBaseVariable, m_web.baseUrl().toUtf8());
}

void TestDiskFull::historyKeptAndToldOnce()
{
    QFETCH(Breakage, how);
    SmallDisk disk;
    QVERIFY(disk.mount(platform::writableFolder() + QStringLiteral("/History"), 512));
    const QString nick = QStringLiteral("Полный");
    const QString path = platform::writableFile(QStringLiteral("History/") + historyFileName(nick));

    ScriptedChat chat;
    QVERIFY(chat.listen(QStringLiteral("127.0.95.1"), 24501));
    ClientFixture f;
    f.options->checkBox(&Options::History)->setChecked(true); // "Сохранять историю"
    QTest::qWait(150);                                        // the first ban check has run, as for any user
    auto *pane = control<QPlainTextEdit>(*f.w, "Memo1");
    const auto say = [&](const QString &text) {
        const int peer = chat.main.connections();
        f.connectTo(QStringLiteral("127.0.95.1"), QStringLiteral("24501"), nick);
        QVERIFY(chat.main.waitForUnits(peer, 1));
        chat.main.send(peer, QStringLiteral("#MБоб;") + text);
        QTRY_VERIFY(pane->toPlainText().contains(text));
        const qsizetype offline = f.sounds.count(QStringLiteral("Offline.wav"));
        f.w->session().disconnectFromServer();
        QTRY_COMPARE(f.sounds.count(QStringLiteral("Offline.wav")), offline + 1); // saved by now
    };
    // Qt words the read-only folder its own way.
    const QString why = how == Breakage::Full ? reason(how) : QStringLiteral("Existing file %1 is not writable").arg(path);
    const QString told = QStringLiteral("Zarnik Client|Cannot create file \"%1\". %2").arg(path, why);

    say(QStringLiteral("первое"));
    QVERIFY(f.boxes.isEmpty());
    const QByteArray saved = contents(path);
    QTextDocument read;
    QCOMPARE(loadHistory(read, path), LoadResult::Rtf);

    disk.breakIt(how);
    // The pane says so too, in a line of its own that the file never gets: a box that some
    // other box hides or keeps waiting is not all the user has.
    const QString notSaved = QStringLiteral("Zarnik Client> История не сохранена в файл %1 (%2). Строки остаются в "
                                            "окне; сохранение повторится при следующем отключении и при выходе из "
                                            "программы.")
                                 .arg(historyFileName(nick), why);
    const QString savedAgain = QStringLiteral("Zarnik Client> История сохранена в файл %1.").arg(historyFileName(nick));
    const auto timesInPane = [&](const QString &line) { return pane->toPlainText().split(u'\n').count(line); };

    say(QStringLiteral("второе"));
    QCOMPARE(f.boxes, QStringList{told});
    QCOMPARE(timesInPane(notSaved), 1);
    QCOMPARE(contents(path), saved);

    // Still broken: no second box or line, and the pane keeps what the file could not take.
    say(QStringLiteral("третье"));
    QCOMPARE(f.boxes, QStringList{told});
    QCOMPARE(timesInPane(notSaved), 1);
    QCOMPARE(contents(path), saved);
    QVERIFY(pane->toPlainText().contains(QStringLiteral("второе")));

    // Mended: everything reaches the file, and the pane says so.
    disk.mend(how);
    say(QStringLiteral("четвёртое"));
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(timesInPane(savedAgain), 1);
    QCOMPARE(loadHistory(read, path), LoadResult::Rtf);
    for (const char *line : {"первое", "второе", "третье", "четвёртое"})
        QVERIFY2(read.toPlainText().contains(QString::fromUtf8(line)), line);
    QVERIFY(!read.toPlainText().contains(QStringLiteral("История")));

    // Broken again after a save that worked: the user hears of it again, once.
    const QByteArray mended = contents(path);
    disk.breakIt(how);
    say(QStringLiteral("пятое"));
    QCOMPARE(f.boxes, (QStringList{told, told}));
    QCOMPARE(contents(path), mended);
    disk.mend(how);
    QFile::remove(path);
}

void TestDiskFull::linesLeftUnsavedReachTheFileAtExit_data()
{
    QTest::addColumn<Exit>("exit");
    QTest::newRow("the window closed") << Exit::Close;
    QTest::newRow("the server's exit order") << Exit::ExitOrder;
}

// The whole program, as main() runs it: the disk is full when the connection ends, space is
// freed later, and the program then ends the ordinary way. The lines the failed save left in
// the pane reach the file at the exit, written as every save writes them.
void TestDiskFull::linesLeftUnsavedReachTheFileAtExit()
{
    QFETCH(Exit, exit);
    constexpr int kLines = 20; // with the notices, within the pane's default 30 lines
    SmallDisk disk;
    QVERIFY(disk.mount(platform::writableFolder() + QStringLiteral("/History"), 512));
    const QString nick = QStringLiteral("Выход");
    const QString path = platform::writableFile(QStringLiteral("History/") + historyFileName(nick));
    QFile::remove(platform::settingsFilePath()); // "Сохранять историю" as it starts: on
    ScriptedChat chat;
    QVERIFY(chat.listen(QStringLiteral("127.0.95.6"), 24502));

    QStringList boxes;
    QByteArray expected;
    bool scripted = false;
    QTimer::singleShot(300, [&] {
        MainWindow *w = mainWindow();
        const auto end = qScopeGuard([&] {
            if (MainWindow *still = mainWindow(); still && !scripted)
                still->close();
        });
        QVERIFY(w);
        w->boxHook = [&](BoxKind, const QString &, const QString &text) { boxes << text; };
        w->connectDialogHook = [&](ConnectDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("127.0.95.6"));
            d.findChild<PortEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("24502"));
            d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(nick);
            return int(QDialog::Accepted);
        };
        auto *pane = control<QPlainTextEdit>(*w, "Memo1");
        w->connectToServer();
        QVERIFY(chat.main.waitForUnits(0, 1));
        for (int k = 1; k <= kLines; ++k) {
            const QString line = QStringLiteral("строка %1 из %2").arg(k).arg(kLines);
            chat.main.send(0, QStringLiteral("#MБоб;") + line);
            QTRY_VERIFY(pane->toPlainText().contains(line));
        }
        disk.breakIt(Breakage::Full);
        w->session().disconnectFromServer();
        QTRY_COMPARE(boxes.size(), 1);
        QVERIFY(pane->toPlainText().contains(QStringLiteral("История не сохранена")));
        QCOMPARE(contents(path), QByteArray("<missing>"));
        disk.mend(Breakage::Full);
        if (exit == Exit::ExitOrder) {
            // Back in the chat (the pane keeps its lines: the file is not read over them),
            // and the server sends the user away.
            w->connectToServer();
            QVERIFY(chat.main.waitForUnits(1, 1));
            QVERIFY(pane->toPlainText().contains(QStringLiteral("строка 1 из")));
        }
        expected = writeRtf(*pane->document());
        scripted = true;
        if (exit == Exit::ExitOrder)
            chat.main.send(1, QStringLiteral("#E"));
        else
            w->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    QCOMPARE(runZarnikClient(*qApp), 0);
    QVERIFY(scripted);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(contents(path), expected);
    QTextDocument read;
    QCOMPARE(loadHistory(read, path), LoadResult::Rtf);
    for (int k = 1; k <= kLines; ++k) {
        const QString line = QStringLiteral("строка %1 из %2").arg(k).arg(kLines);
        QVERIFY2(read.toPlainText().contains(line), qPrintable(line));
    }
    QVERIFY(!read.toPlainText().contains(QStringLiteral("История")));
    QFile::remove(path);
}

void TestDiskFull::cachesKeptWhole()
{
    QFETCH(Breakage, how);
    QTemporaryDir program;
    SmallDisk disk;
    QVERIFY(disk.mount(program.filePath(QStringLiteral("Data")), 256));
    const QString servers = disk.folder() + QStringLiteral("/Servers.dat");
    const QString news = disk.folder() + QStringLiteral("/News.dat");
    QVERIFY(put(servers, kOldServers));
    QVERIFY(put(news, kOldNews));
    m_web.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kNewServers);
    m_web.putFile(QStringLiteral("mirror1/news.dat"), QByteArray(64 * 1024, 'n'));
    disk.breakIt(how);

    // The directory: one error box, the old list still on the disk.
    RecordingDirectoryView view;
    DirectoryDownload directory(view);
    directory.setInternetCheck([] { return true; });
    directory.setCacheFile(servers);
    directory.refresh(mirrors::baseAddresses()[0]);
    QVERIFY(m_web.waitForRequests(1));
    QTRY_COMPARE(directory.stage(), DirectoryDownload::Stage::Idle);
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors[0].startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(servers)), qPrintable(view.errors[0]));
    QCOMPARE(contents(servers), kOldServers);

    // The news: failures to write the cache are not shown, and the old file stays.
    RecordingInformerView informer;
    NewsDownload newsDownload(informer);
    newsDownload.setInternetCheck([] { return true; });
    newsDownload.setCacheFile(news);
    newsDownload.fetch(true, mirrors::baseAddresses()[0]);
    QVERIFY(m_web.waitForRequests(2));
    QTRY_COMPARE(newsDownload.stage(), NewsDownload::Stage::Idle);
    QVERIFY(informer.shown.isEmpty());
    QCOMPARE(contents(news), kOldNews);

    // Nothing else was left on the disk.
    disk.mend(how);
    QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("News.dat"), QStringLiteral("Servers.dat")}));
}

void TestDiskFull::receivedFileFailsAloneAndOnce()
{
    QFETCH(Breakage, how);
    using namespace transfer;
    const QString kServer = QStringLiteral("127.0.95.3"), kAnna = QStringLiteral("127.0.95.4"),
                  kBoris = QStringLiteral("127.0.95.5");
    constexpr quint16 kData = 41500, kAck = 41501;
    QTemporaryDir program;
    SmallDisk disk;
    QVERIFY(disk.mount(program.filePath(QStringLiteral("in")), 512));
    const QString earlier = disk.folder() + QStringLiteral("/NEW_FILE.file");
    const QByteArray earlierBytes = "a file received before, to be kept";
    QVERIFY(put(earlier, earlierBytes));

    TransferRig rig(kServer, kAnna, kBoris, kData, kAck, disk.folder());
    RecordingTransferView &view = rig.view;
    FileTransfer &core = rig.core;
    UdpStation relay, borisAck;
    QVERIFY(relay.bind(kServer, kData));
    QVERIFY(borisAck.bind(kBoris, kAck));
    core.offerReceived(QStringLiteral("Boris"), QStringLiteral("Anna"));
    core.accept();

    // Eight packets fit when the header comes. The disk fills up in the middle of the file;
    // a folder turned read-only (which cannot happen under an open file) refuses it at once.
    constexpr int kPackets = 8;
    const QByteArray block(kPacketSize, 'b');
    if (how == Breakage::ReadOnly)
        disk.breakIt(how);
    relay.send(headerDatagram(kPackets), kAnna, kData);
    QTRY_VERIFY(view.statusPanel);
    if (how == Breakage::Full) {
        relay.send(block, kAnna, kData);
        QTRY_COMPARE(borisAck.received.size(), 1);
        disk.breakIt(how);
    }
    for (int k = 2; k <= kPackets; ++k)
        relay.send(block, kAnna, kData);
    QTRY_COMPARE(view.boxes.size(), 1);
    // Whatever comes after is not written and not told again.
    QVERIFY(!QTest::qWaitFor([&] { return view.boxes.size() > 1; }, 300));
    QCOMPARE(view.boxes[0].kind, BoxKind::Warning);
    QVERIFY2(view.boxes[0].text.contains(reason(how)), qPrintable(view.boxes[0].text));
    QCOMPARE(contents(earlier), earlierBytes);
    disk.mend(how);
    QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("NEW_FILE.file")});
}

int main(int argc, char *argv[])
{
    // Before any thread starts: the namespace is the whole process's only then.
    g_privateMounts = enterPrivateMountNamespace();
    QApplication app(argc, argv);
    TestDiskFull test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfull.moc"
