#include <QTabBar>
#include "Controls.h"
#include "ScriptedServer.h"

#include "platform/SettingsBackend.h"
#include "protocol/ChatSocket.h"
#include "ui/AppShell.h"
#include "ui/ConnectDialog.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTimer>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
MainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<MainWindow *>(w))
            return f;
    return nullptr;
}

QByteArray settingsFile()
{
    QFile f(platform::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeSettings(const QByteArray &body)
{
    QDir().mkpath(QFileInfo(platform::settingsFilePath()).path());
    QFile f(platform::settingsFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Software\\Zarnik Client\\Options\\Program]\r\n" + body);
}
} // namespace

// The whole program's start-up and shutdown, as main() runs them.
class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QFile::remove(platform::settingsFilePath());
        if (geteuid() != 0)
            ChatSession::sideConnectionPort = 24911;
    }

    void emptyStoreOpensWithTheDefaultsAndSavesEverything()
    {
        QRect geometry;
        bool onTop = false, tabsShown = true, panelShown = true;
        QString caption;
        QTimer::singleShot(300, [&] {
            MainWindow *w = mainWindow();
            QVERIFY(w);
            caption = w->windowTitle();
            geometry = w->geometry();
            onTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            tabsShown = control<QTabWidget>(*w, "PageControl1")->tabBar()->isVisibleTo(w);
            panelShown = control<QFrame>(*w, "Panel1")->isVisibleTo(w);
            w->close();
        });
        QCOMPARE(runZarnikClient(*qApp), 0);
        QCOMPARE(caption, QStringLiteral("Zarnik Client 1.7.7"));
        QCOMPARE(geometry, QRect(450, 350, 635, 465));
        QVERIFY(onTop);
        QVERIFY(!tabsShown);
        QVERIFY(!panelShown);
        const QByteArray file = settingsFile();
        for (const char *n : {"Sounds=1", "Smiles=\xC0\xE3\xE5\xED\xF2", "CountMessages=30", "Record=4", "Ban=0",
                              "PortFS=1000", "PortFC=1001", "Private=0", "Height=465", "Width=635", "Left=450",
                              "Top=350", "IG=0", "page=0"})
            QVERIFY2(file.contains(QByteArray(n) + "\r\n"), n);
    }

    // The windows made on first use change nothing in what is saved: a run that opens one
    // and a run that opens none leave the file the run before them wrote, byte for byte.
    void theSettingsFileIsTheSameRunAfterRun()
    {
        const auto run = [](bool openAbout) {
            QString shown;
            QTimer::singleShot(300, [openAbout, &shown] {
                MainWindow *w = mainWindow();
                QVERIFY(w);
                if (openAbout) {
                    QTimer::singleShot(200, [&shown] {
                        if (QWidget *box = QApplication::activeModalWidget()) {
                            shown = QString::fromLatin1(box->metaObject()->className());
                            box->close();
                        }
                    });
                    control<QAction>(*w, "About1")->trigger();
                }
                w->close();
            });
            QCOMPARE(runZarnikClient(*qApp), 0);
            QCOMPARE(shown, openAbout ? u"AboutDialog"_s : QString());
        };
        run(false);
        const QByteArray first = settingsFile();
        QVERIFY(!first.isEmpty());
        run(true);
        QCOMPARE(settingsFile(), first);
        run(false);
        QCOMPARE(settingsFile(), first);
    }

    void storedBoundsAreRaisedToTheMinimum()
    {
        writeSettings("Width=100\r\nHeight=200\r\nLeft=10\r\nTop=20\r\nPage=1\r\nPrivateChat=1\r\nAlwaysOnTop=0\r\n");
        QRect geometry;
        int page = -1;
        bool tabsShown = false, onTop = true;
        QTimer::singleShot(300, [&] {
            MainWindow *w = mainWindow();
            geometry = w->geometry();
            page = control<QTabWidget>(*w, "PageControl1")->currentIndex();
            tabsShown = control<QTabWidget>(*w, "PageControl1")->tabBar()->isVisibleTo(w);
            onTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            w->close();
        });
        QCOMPARE(runZarnikClient(*qApp), 0);
        QCOMPARE(geometry.size(), QSize(580, 465));
        QCOMPARE(page, 0);  // the private-chat layout selects the public tab
        QVERIFY(tabsShown);
        QVERIFY(!onTop);
    }

    void serverExitOrderEndsWithoutDisconnectAndSaves()
    {
        ScriptedServer main, side;
        QVERIFY(main.listen(QStringLiteral("127.0.62.1"), 24009));
        QVERIFY(side.listen(QStringLiteral("127.0.62.1"), ChatSession::sideConnectionPort));
        main.greeting = "#N";
        QTimer::singleShot(200, [&] {
            MainWindow *w = mainWindow();
            w->connectDialogHook = [](ConnectDialog &d) {
                d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("127.0.62.1"));
                d.findChild<PortEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("24009"));
                d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("Exiter"));
                return int(QDialog::Accepted);
            };
            w->connectToServer();
        });
        QTimer::singleShot(1200, [&] {
            if (main.connections() > 0 && main.peer(0).socket) {
                main.peer(0).socket->write("#E");
                main.peer(0).socket->flush();
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { if (MainWindow *w = mainWindow()) w->close(); });
        watchdog.start(8000);
        QCOMPARE(runZarnikClient(*qApp), 0);
        QVERIFY(watchdog.isActive());  // ended by the exit order, not by the watchdog
        QVERIFY(main.peer(0).units.size() >= 1);
        QVERIFY(main.peer(0).units.first().startsWith("#NExiter|"));
        QVERIFY(settingsFile().contains("Nick=Exiter\r\n"));
        QVERIFY(settingsFile().contains("CountMessages=30\r\n"));
    }

    void terminationSignalRunsTheCloseSequence()
    {
        QTimer::singleShot(300, [] { ::kill(::getpid(), SIGTERM); });
        QCOMPARE(runZarnikClient(*qApp), 0);
        QVERIFY(settingsFile().contains("Width=635\r\n"));
    }

    // A box waits for an answer when the signal comes: the box is closed, the close sequence
    // runs and every value is saved.
    void terminationSignalClosesAnOpenBox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("boxClass");
        QTest::newRow("the About box") << u"about"_s << u"AboutDialog"_s;
        QTest::newRow("the options") << u"options"_s << u"OptionsDialog"_s;
        QTest::newRow("an error box") << u"error"_s << u"QMessageBox"_s;
    }

    void terminationSignalClosesAnOpenBox()
    {
        QFETCH(QString, box);
        QFETCH(QString, boxClass);
        writeSettings("Left=20\r\nCountMessages=77\r\n");
        QString seen;
        std::function<void()> watchForBox = [&] {
            QWidget *open = QApplication::activeModalWidget();
            if (!open) {
                QTimer::singleShot(20, watchForBox);
                return;
            }
            seen = QString::fromLatin1(open->metaObject()->className());
            ::kill(::getpid(), SIGTERM);
        };
        QTimer::singleShot(300, [&] {
            QTimer::singleShot(50, watchForBox);
            MainWindow *w = mainWindow();
            if (box == u"about")
                w->showAbout();
            else if (box == u"options")
                w->showOptions();
            else
                w->session().reportError(u"Cannot create file"_s);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget *open = QApplication::activeModalWidget())
                open->close();
            if (MainWindow *w = mainWindow())
                w->close();
        });
        watchdog.start(8000);
        QCOMPARE(runZarnikClient(*qApp), 0);
        QVERIFY(watchdog.isActive());
        QCOMPARE(seen, boxClass);
        const QByteArray file = settingsFile();
        QVERIFY2(file.contains("Left=20\r\n"), file.constData());
        QVERIFY(file.contains("CountMessages=77\r\n"));
        QVERIFY(file.contains("Width=635\r\n"));
    }
};

// A screen of a usual desktop's size: the offscreen platform's own is too small for the
// window's stored default bounds, which would be moved to keep the window on it.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(R"({"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1280, "height": 1024,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
