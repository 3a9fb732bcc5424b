#include <QTabBar>
#include "Controls.h"
#include "ScriptedServer.h"

#include "platform/SettingsBackend.h"
#include "sockets/ChatSocket.h"
#include "ui/AppShell.h"
#include "ui/ConnectDialog.h"
#include "ui/InfoWindow.h"
#include "ui/MainWindow.h"
#include "ui/NumberField.h"
#include "ui/OptionsController.h"
#include "ui/OptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QSlider>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTimer>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// What runs of the table below leave; "Font=*" stands for the default font's position.
const QByteArray kEmptyRun =
    "[Software\\Zarnik Client\\Options\\Program]\r\n"
    "AcceptAlways=0\r\n"
    "AlwaysOnTop=1\r\n"
    "AutoAway=10\r\n"
    "AutoConnect=0\r\n"
    "AutoNA=20\r\n"
    "Autostatus=1\r\n"
    "Ban=0\r\n"
    "CountMessages=30\r\n"
    "DefaultFileName=NEW_FILE.file\r\n"
    "DesktopNotifications=1\r\n"
    "Files=0\r\n"
    "Font=*\r\n"
    "Height=465\r\n"
    "History=1\r\n"
    "IG=0\r\n"
    "Informers=1\r\n"
    "JoinLeaveLines=0\r\n"
    "Left=450\r\n"
    "NewUser=1\r\n"
    "PMessage=1\r\n"
    "Panel=0\r\n"
    "PortFC=1001\r\n"
    "PortFS=1000\r\n"
    "Private=0\r\n"
    "PrivateChat=0\r\n"
    "Record=4\r\n"
    "SendWeWrite=1\r\n"
    "SendYouWrite=1\r\n"
    "ServerNews=1\r\n"
    "Skin=1\r\n"
    "SkinColors=0\r\n"
    "SkinName=Blue Skin\r\n"
    "SkinSaturation=0\r\n"
    "Smiles=\xC0\xE3\xE5\xED\xF2\r\n"
    "Sounds=1\r\n"
    "SystemServer=http://127.0.0.1:9/mirror1\r\n"
    "TimeOnChat=1\r\n"
    "Top=350\r\n"
    "Width=635\r\n"
    "page=0\r\n";
const QByteArray kEditedRun =
    "[Software\\Zarnik Client\\Options\\Program]\r\n"
    "AcceptAlways=1\r\n"
    "AlwaysOnTop=0\r\n"
    "AutoAway=3\r\n"
    "AutoConnect=0\r\n"
    "AutoNA=20\r\n"
    "Autostatus=1\r\n"
    "Ban=0\r\n"
    "CountMessages=77\r\n"
    "DefaultFileName=NEW_FILE.file\r\n"
    "DesktopNotifications=1\r\n"
    "Files=0\r\n"
    "Font=*\r\n"
    "Height=465\r\n"
    "History=1\r\n"
    "IG=0\r\n"
    "Informers=1\r\n"
    "JoinLeaveLines=0\r\n"
    "Left=450\r\n"
    "NewUser=1\r\n"
    "PMessage=1\r\n"
    "Panel=0\r\n"
    "PortFC=1001\r\n"
    "PortFS=1000\r\n"
    "Private=0\r\n"
    "PrivateChat=0\r\n"
    "Record=4\r\n"
    "SendWeWrite=1\r\n"
    "SendYouWrite=1\r\n"
    "ServerNews=1\r\n"
    "Skin=1\r\n"
    "SkinColors=250\r\n"
    "SkinName=Blue Skin\r\n"
    "SkinSaturation=0\r\n"
    "Smiles=Kolobok\r\n"
    "Sounds=1\r\n"
    "SystemServer=http://127.0.0.1:9/mirror1\r\n"
    "TimeOnChat=1\r\n"
    "Top=350\r\n"
    "Width=635\r\n"
    "page=0\r\n";
const QByteArray kConfirmedRun =
    "[Software\\Zarnik Client\\Options\\Program]\r\n"
    "AcceptAlways=1\r\n"
    "AlwaysOnTop=0\r\n"
    "AutoAway=3\r\n"
    "AutoConnect=0\r\n"
    "AutoNA=20\r\n"
    "Autostatus=1\r\n"
    "Ban=0\r\n"
    "CountMessages=77\r\n"
    "DefaultFileName=NEW_FILE.file\r\n"
    "DesktopNotifications=1\r\n"
    "Files=0\r\n"
    "Font=*\r\n"
    "Height=465\r\n"
    "History=1\r\n"
    "IG=0\r\n"
    "Informers=1\r\n"
    "JoinLeaveLines=0\r\n"
    "Left=450\r\n"
    "NewUser=1\r\n"
    "PMessage=1\r\n"
    "Panel=0\r\n"
    "PortFC=1001\r\n"
    "PortFS=3000\r\n"
    "Private=0\r\n"
    "PrivateChat=0\r\n"
    "Record=4\r\n"
    "SendWeWrite=1\r\n"
    "SendYouWrite=1\r\n"
    "ServerNews=1\r\n"
    "Skin=1\r\n"
    "SkinColors=250\r\n"
    "SkinName=Blue Skin\r\n"
    "SkinSaturation=0\r\n"
    "Smiles=Kolobok\r\n"
    "Sounds=1\r\n"
    "SystemServer=http://127.0.0.1:9/mirror1\r\n"
    "TimeOnChat=1\r\n"
    "Top=350\r\n"
    "Width=635\r\n"
    "page=0\r\n";
const QByteArray kUsedRun =
    "[Software\\Zarnik Client\\Options\\Program]\r\n"
    "AcceptAlways=0\r\n"
    "AlwaysOnTop=1\r\n"
    "AutoAway=10\r\n"
    "AutoConnect=0\r\n"
    "AutoNA=20\r\n"
    "Autostatus=1\r\n"
    "Ban=0\r\n"
    "CountMessages=5000\r\n"
    "DefaultFileName=NEW_FILE.file\r\n"
    "DesktopNotifications=1\r\n"
    "Files=0\r\n"
    "Font=-1\r\n"
    "Height=465\r\n"
    "History=1\r\n"
    "IG=0\r\n"
    "Informers=1\r\n"
    "JoinLeaveLines=0\r\n"
    "Left=450\r\n"
    "NewUser=1\r\n"
    "PMessage=1\r\n"
    "Panel=0\r\n"
    "PortFC=1001\r\n"
    "PortFS=2000\r\n"
    "Private=0\r\n"
    "PrivateChat=0\r\n"
    "Record=12\r\n"
    "SendWeWrite=1\r\n"
    "SendYouWrite=1\r\n"
    "ServerNews=1\r\n"
    "Skin=0\r\n"
    "SkinColors=0\r\n"
    "SkinName=Blue Skin\r\n"
    "SkinSaturation=50\r\n"
    "Smiles=\xC0\xE3\xE5\xED\xF2\r\n"
    "Sounds=1\r\n"
    "SystemServer=http://127.0.0.1:9/mirror1\r\n"
    "TimeOnChat=1\r\n"
    "Top=350\r\n"
    "Unknown=x\r\n"
    "Width=635\r\n"
    "page=0\r\n";
const QByteArray kDefaultsRun =
    "[Software\\Zarnik Client\\Options\\Program]\r\n"
    "AcceptAlways=0\r\n"
    "AlwaysOnTop=1\r\n"
    "AutoAway=10\r\n"
    "AutoConnect=0\r\n"
    "AutoNA=20\r\n"
    "Autostatus=1\r\n"
    "Ban=0\r\n"
    "CountMessages=30\r\n"
    "DefaultFileName=NEW_FILE.file\r\n"
    "DesktopNotifications=1\r\n"
    "Files=0\r\n"
    "Font=*\r\n"
    "Height=465\r\n"
    "History=1\r\n"
    "IG=0\r\n"
    "Informers=1\r\n"
    "JoinLeaveLines=0\r\n"
    "Left=450\r\n"
    "NewUser=1\r\n"
    "PMessage=1\r\n"
    "Panel=0\r\n"
    "PortFC=1001\r\n"
    "PortFS=1000\r\n"
    "Private=0\r\n"
    "PrivateChat=0\r\n"
    "Record=12\r\n"
    "SendWeWrite=1\r\n"
    "SendYouWrite=1\r\n"
    "ServerNews=1\r\n"
    "Skin=1\r\n"
    "SkinColors=0\r\n"
    "SkinName=Blue Skin\r\n"
    "SkinSaturation=0\r\n"
    "Smiles=\xC0\xE3\xE5\xED\xF2\r\n"
    "Sounds=1\r\n"
    "SystemServer=http://127.0.0.1:9/mirror1\r\n"
    "TimeOnChat=1\r\n"
    "Top=350\r\n"
    "Unknown=x\r\n"
    "Width=635\r\n"
    "page=0\r\n";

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
        // `action` opens a window made on first use (none for an empty name).
        const auto run = [](const char *action, const QString &windowClass) {
            QString shown;
            QTimer::singleShot(300, [action, &shown] {
                MainWindow *w = mainWindow();
                QVERIFY(w);
                if (*action) {
                    QTimer::singleShot(200, [&shown] {
                        if (QWidget *box = QApplication::activeModalWidget()) {
                            shown = QString::fromLatin1(box->metaObject()->className());
                            box->close();
                        }
                    });
                    control<QAction>(*w, action)->trigger();
                }
                w->close();
            });
            QCOMPARE(runZarnikClient(*qApp), 0);
            QCOMPARE(shown, windowClass);
        };
        run("", QString());
        const QByteArray first = settingsFile();
        QVERIFY(!first.isEmpty());
        run("About1", u"AboutDialog"_s);
        QCOMPARE(settingsFile(), first);
        run("Information1", u"InfoWindow"_s);
        QCOMPARE(settingsFile(), first);
        run("", QString());
        QCOMPARE(settingsFile(), first);
    }

    // The settings file a whole run leaves, byte for byte, for a run that never opens
    // "Настройки", one that opens and cancels it, and runs that edit it. Edits take effect at
    // once and last whichever button closes the dialog; a typed port only by "OK".
    void theSettingsFileAfterARun_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArray>("expected");
        // A store some earlier run left: values out of the fields' ranges, a theme name kept
        // while the theme is off, a font beyond the list, a value no one reads.
        const QByteArray used = "Skin=0\r\nSkinName=Pulsar\r\nFont=100000\r\nCountMessages=9999\r\n"
                                "SkinSaturation=99\r\nPortFS=2000\r\nRecord=12\r\nUnknown=x\r\n";
        QTest::newRow("empty, never opened") << QByteArray() << QString() << kEmptyRun;
        QTest::newRow("empty, opened and cancelled") << QByteArray() << u"cancel"_s << kEmptyRun;
        QTest::newRow("empty, edited and cancelled") << QByteArray() << u"edit cancel"_s << kEditedRun;
        QTest::newRow("empty, edited and confirmed") << QByteArray() << u"edit ok"_s << kConfirmedRun;
        QTest::newRow("used, never opened") << used << QString() << kUsedRun;
        QTest::newRow("used, opened and cancelled") << used << u"cancel"_s << kUsedRun;
        QTest::newRow("used, defaults confirmed") << used << u"defaults ok"_s << kDefaultsRun;
    }

    void theSettingsFileAfterARun()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, edit);
        QFETCH(QByteArray, expected);
        if (!stored.isEmpty())
            writeSettings(stored);
        QTimer::singleShot(300, [&] {
            MainWindow *w = mainWindow();
            QVERIFY(w);
            if (edit.isEmpty()) {
                w->close();
                return;
            }
            QTimer::singleShot(200, [&, w] {
                QWidget *box = QApplication::activeModalWidget();
                if (box && edit.contains(u"edit"_s)) {
                    control<QCheckBox>(*box, "sCheckBox4")->setChecked(false);
                    control<QCheckBox>(*box, "sCheckBox11")->setChecked(true);
                    control<QComboBox>(*box, "sComboBox1")->setEditText(u"Kolobok"_s);
                    control<NumberField>(*box, "sSpinEdit1")->setText(u"77"_s);
                    control<NumberField>(*box, "sSpinEdit2")->setText(u"3"_s);
                    control<NumberField>(*box, "PortSendFileEdit")->setText(u"3000"_s);
                    control<QSlider>(*box, "sTrackBar1")->setValue(250);
                }
                if (box && edit.contains(u"defaults"_s))
                    control<QPushButton>(*box, "ButtonDefaults")->click();
                if (box)
                    control<QPushButton>(*box, edit.endsWith(u"ok"_s) ? "ButtonOK" : "ButtonCancel")->click();
                w->close();
            });
            w->showOptions();
        });
        QCOMPARE(runZarnikClient(*qApp), 0);
        // The stored font is a position in the installed families: without a stored value,
        // the system's sans-serif.
        const QByteArray font = QByteArray::number(OptionsController::systemSansFontIndex());
        QCOMPARE(settingsFile(), QByteArray(expected).replace("Font=*", "Font=" + font));
    }

    // "Настройки" is not made for the first frame, only when first opened, and once.
    void theOptionsAreMadeOnFirstUse()
    {
        bool madeAtStart = true;
        int madeAfterTwoOpenings = 0;
        QTimer::singleShot(300, [&] {
            MainWindow *w = mainWindow();
            QVERIFY(w);
            madeAtStart = w->findChild<OptionsDialog *>() != nullptr;
            for (int i = 0; i < 2; ++i) {
                QTimer::singleShot(100, [] {
                    if (QWidget *box = QApplication::activeModalWidget())
                        box->close();
                });
                w->showOptions();
            }
            madeAfterTwoOpenings = int(w->findChildren<OptionsDialog *>().size());
            w->close();
        });
        QCOMPARE(runZarnikClient(*qApp), 0);
        QVERIFY(!madeAtStart);
        QCOMPARE(madeAfterTwoOpenings, 1);
    }

    void storedBoundsAreRaisedToTheMinimum()
    {
        writeSettings("Width=100\r\nHeight=200\r\nLeft=10\r\nTop=20\r\nPage=1\r\nPrivateChat=1\r\nAlwaysOnTop=0\r\n");
        QRect geometry;
        int page = -1;
        bool tabsShown = false, onTop = true;
        QStringList captions;
        QTimer::singleShot(300, [&] {
            MainWindow *w = mainWindow();
            geometry = w->geometry();
            auto *tabs = control<QTabWidget>(*w, "PageControl1");
            page = tabs->currentIndex();
            tabsShown = tabs->tabBar()->isVisibleTo(w);
            captions = {tabs->tabText(0), tabs->tabText(1)};
            onTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            w->close();
        });
        QCOMPARE(runZarnikClient(*qApp), 0);
        QCOMPARE(geometry.size(), QSize(580, 465));
        QCOMPARE(page, 0); // the private-chat layout selects the public tab
        QVERIFY(tabsShown);
        QCOMPARE(captions, QStringList({QStringLiteral("Общий чат"), QStringLiteral("Личный чат")}));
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
        QVERIFY(watchdog.isActive()); // ended by the exit order, not by the watchdog
        QVERIFY(!main.peer(0).units.isEmpty());
        QVERIFY(main.peer(0).units.first().startsWith("#NExiter|"));
        QVERIFY(settingsFile().contains("Nick=Exiter\r\n"));
        QVERIFY(settingsFile().contains("CountMessages=30\r\n"));
    }

    // "Сведения" is made only when first opened, after the connection has already told its
    // nick and server: it shows them all the same.
    void informationWindowMadeLateShowsTheConnection()
    {
        ScriptedServer main, side;
        QVERIFY(main.listen(QStringLiteral("127.0.62.2"), 24009));
        QVERIFY(side.listen(QStringLiteral("127.0.62.2"), ChatSession::sideConnectionPort));
        main.greeting = "#N";
        QString nick, host, port;
        std::function<void()> readWhenConnected = [&] {
            MainWindow *w = mainWindow();
            if (main.connections() == 0 || main.peer(0).units.isEmpty()) {
                QTimer::singleShot(20, readWhenConnected);
                return;
            }
            InfoWindow *info = w->informationWindow();
            const auto text = [info](const char *name) {
                const auto *label = info->findChild<QLabel *>(QString::fromLatin1(name));
                return label ? label->text() : u"<none>"_s;
            };
            nick = text("lnick");
            host = text("lhost");
            port = text("lport");
            w->close();
        };
        QTimer::singleShot(200, [&] {
            MainWindow *w = mainWindow();
            w->connectDialogHook = [](ConnectDialog &d) {
                d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("127.0.62.2"));
                d.findChild<PortEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("24009"));
                d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("Teller"));
                return int(QDialog::Accepted);
            };
            w->connectToServer();
            readWhenConnected();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { if (MainWindow *w = mainWindow()) w->close(); });
        watchdog.start(8000);
        QCOMPARE(runZarnikClient(*qApp), 0);
        QVERIFY(watchdog.isActive());
        QCOMPARE(nick, u"Teller"_s);
        QCOMPARE(host, u"127.0.62.2"_s);
        QCOMPARE(port, u"24009"_s);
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
        QTest::newRow("the information window") << u"info"_s << u"InfoWindow"_s;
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
            else if (box == u"info")
                w->showInformation();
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
