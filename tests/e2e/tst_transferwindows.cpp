// A file sent between two client windows (offscreen) through zarnik-server's relay, both
// with the transfer options as they come: the menu commands, the panel's layouts, the status
// strip, "Передано:" and the server's line about the transfer, as the user meets them.
#include "../ui/ClientFixture.h"
#include "Controls.h"
#include "ServerProcess.h"
#include "TransferFixture.h"

#include "sockets/FileTransfer.h"
#include "LinkedNetwork.h"
#include "filetransfer/TransferRules.h"
#include "roster/RosterModel.h"
#include "ui/ConversationLog.h"
#include "ui/RosterView.h"
#include "ui/TransferPanel.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {
const QString kServer = u"127.0.73.1"_s;
constexpr quint16 kChatPort = 24160;
constexpr quint16 kFilePort = 25010;
const QString kAnnounced = u"Zarnik Client> Пользователь \"Анна\" отправил файл пользователю \"Боб\""_s;

void selectNick(MainWindow &w, const QString &nick)
{
    RosterView *list = control<RosterView>(w, "ListView1");
    const int row = list->roster().lastRowWithNick(nick, false);
    list->setCurrentIndex(list->roster().index(row));
}

QAction *action(QObject &w, const char *name) { return w.findChild<QAction *>(QString::fromLatin1(name)); }

// The transfer page of the options dialog as the user fills it, confirmed with "OK".
void setTransferPage(ClientFixture &f, bool files, bool acceptAlways)
{
    f.options->checkBox(&Options::Files)->setChecked(files);
    f.options->checkBox(&Options::AcceptAlways)->setChecked(acceptAlways);
    f.options->numberField(&Options::PortFS)->setText(QString::number(kFilePort));
    f.options->numberField(&Options::PortFC)->setText(QString::number(kFilePort + 1));
    control<QPushButton>(*f.options, "ButtonOK")->click();
}
} // namespace

class TestTransferWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileFromWindowToWindow()
    {
        const quint16 side = geteuid() == 0 ? 911 : 24911;
        ChatSession::sideConnectionPort = side;
        ServerProcess server(kServer, kChatPort, side, kChatPort + 1,
                             {u"--file-port"_s, QString::number(kFilePort), u"--file-recipient-port"_s,
                              QString::number(kFilePort)});
        QVERIFY2(server.waitReady(), server.output().constData());
        ClientFixture anna, bob;
        QTemporaryDir files, inbox;
        anna.w->session().setLocalAddress(u"127.0.73.2"_s);
        bob.w->session().setLocalAddress(u"127.0.73.3"_s);
        bob.w->session().fileTransfer().setReceiveFolder(inbox.path());
        setTransferPage(anna, false, false);
        setTransferPage(bob, false, false);
        QCOMPARE(anna.w->session().transferDataPort(), int(kFilePort));
        for (ClientFixture *f : {&anna, &bob}) {
            f->options->checkBox(&Options::History)->setChecked(false);
            f->w->show();
        }
        anna.connectTo(kServer, QString::number(kChatPort), u"Анна"_s);
        QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna.w, "ListView1")->roster().rowCount(), 1, 5000);
        bob.connectTo(kServer, QString::number(kChatPort), u"Боб"_s);
        QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna.w, "ListView1")->roster().rowCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*bob.w, "ListView1")->roster().rowCount(), 2, 5000);

        // "Отправить файл" in the user list's menu and in "Контакт": nothing without a
        // selection, the panel in its sender layout with one.
        auto *annaPanel = control<TransferPanel>(*anna.w, "PanelSendFile");
        auto *bobPanel = control<TransferPanel>(*bob.w, "PanelSendFile");
        QVERIFY(!annaPanel->isVisible() && !bobPanel->isVisible());
        QVERIFY(action(*anna.w, "N29")->isEnabled() && action(*anna.w, "SendFile1")->isEnabled());
        action(*anna.w, "N29")->trigger();
        QVERIFY(!annaPanel->isVisible());
        selectNick(*anna.w, u"Боб"_s);
        action(*anna.w, "SendFile1")->trigger();
        QVERIFY(annaPanel->isVisible());
        QCOMPARE(annaPanel->mode(), PanelMode::Sender);
        QVERIFY(control<QWidget>(*annaPanel, "sSpeedButton6")->isVisible());
        QVERIFY(!control<QWidget>(*annaPanel, "sButton1")->isVisible());
        // Above the input area, the whole width of the window.
        QVERIFY(annaPanel->geometry().bottom() < control<QWidget>(*anna.w, "Edit1")->mapTo(anna.w->centralWidget(), QPoint()).y());

        const QString path = files.filePath(u"отчёт.pdf"_s);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'z'));
        }
        annaPanel->setFileChooser([&](QWidget *) { return path; });
        QTest::mouseClick(control<QLabel>(*annaPanel, "FileEdit"), Qt::LeftButton);
        QCOMPARE(control<QLabel>(*annaPanel, "FileEdit")->text(), u"отчёт.pdf"_s);
        QCOMPARE(control<QLabel>(*annaPanel, "SizeLabel")->text(), u"98 Кб"_s);
        const QString twoAndAHalf = u"2"_s + transfer::localDecimalPoint() + u"5"_s;
        QCOMPARE(control<QLabel>(*annaPanel, "SizeLabel")->toolTip(), twoAndAHalf + u" пакетов"_s);
        QCOMPARE(control<QLabel>(*anna.info, "BufLabel")->text(), twoAndAHalf);

        // Bob has no row selected: the server's line comes all the same. Before he answers he
        // sees who sends and how big the file is, and nothing of it is acknowledged.
        QTest::mouseClick(control<QToolButton>(*annaPanel, "sSpeedButton6"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(bobPanel->isVisible(), 5000);
        QCOMPARE(bobPanel->mode(), PanelMode::Recipient);
        QCOMPARE(control<QLabel>(*bobPanel, "SaveFileLabel")->text(), u"Анна хочет передать Вам файл. Принять?"_s);
        QCOMPARE(control<QLabel>(*bobPanel, "FileEdit")->text(), u"от Анна"_s);
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(*bobPanel, "SizeLabel")->text(), u"до 118 Кб"_s, 5000);
        QCOMPARE(control<QLabel>(*bobPanel, "SizeLabel")->toolTip(), u"Пакетов: 3"_s);
        QVERIFY(control<QWidget>(*bobPanel, "sButton1")->isVisible());
        QVERIFY(!control<QWidget>(*bobPanel, "ProgressGauge")->isVisible());
        FileTransfer &bobCore = *fileTransferOf(bob.w->session().fileTransfer());
        FileTransfer &annaCore = *fileTransferOf(anna.w->session().fileTransfer());
        QTRY_VERIFY_WITH_TIMEOUT(bobCore.receiver().heldBytes() == transfer::kPacketSize, 5000);
        QCOMPARE(annaCore.sender().sent(), 1);
        QVERIFY(annaCore.sending());
        QCOMPARE(control<QLabel>(*anna.w, "LabelStatus")->text(), transfer::packetStatus(1, true));
        QVERIFY(QDir(inbox.path()).isEmpty());
        QTest::mouseClick(control<QPushButton>(*bobPanel, "sButton1"), Qt::LeftButton);

        const QString landed = inbox.filePath(u"NEW_FILE.file"_s);
        QTRY_VERIFY_WITH_TIMEOUT(bob.boxes.contains(u"Zarnik Client|"_s + transfer::completedMessage(landed)), 10000);
        QCOMPARE(readAll(landed), QByteArray(100000, 'z'));
        QCOMPARE(control<QLabel>(*bob.w, "LabelStatus")->text(), u"Файл передан"_s);
        QVERIFY(!control<QWidget>(*bob.w, "Panel3")->isVisible());
        QTRY_VERIFY(!anna.w->session().fileTransfer().sending());
        QCOMPARE(control<QProgressBar>(*annaPanel, "ProgressGauge")->text(), u"100%"_s);
        QCOMPARE(control<QLabel>(*anna.w, "LabelStatus")->text(), u"Файл отправлен"_s);
        QVERIFY(!control<QWidget>(*anna.w, "Panel3")->isVisible());
        for (ClientFixture *f : {&anna, &bob})
            QTRY_VERIFY_WITH_TIMEOUT(f->w->publicPane()->document()->toPlainText().contains(kAnnounced), 5000);
        QVERIFY2(anna.boxes.isEmpty(), qPrintable(anna.boxes.join(u'\n')));

        // Bob's panel says the file is in and offers its folder; the question is gone.
        QCOMPARE(bobPanel->mode(), PanelMode::Received);
        QCOMPARE(control<QLabel>(*bobPanel, "SaveFileLabel")->text(), u"Файл получен: NEW_FILE.file"_s);
        QCOMPARE(control<QLabel>(*bobPanel, "SizeLabel")->text(), u"98 Кб"_s);
        QVERIFY(!control<QWidget>(*bobPanel, "sButton1")->isVisible());
        QVERIFY(!control<QWidget>(*bobPanel, "sButton2")->isVisible());
        QStringList opened;
        bobPanel->setFolderOpener([&](const QString &folder) { opened << folder; });
        QTest::mouseClick(control<QPushButton>(*bobPanel, "OpenFolderButton"), Qt::LeftButton);
        QCOMPARE(opened, QStringList{QFileInfo(landed).absolutePath()});

        // "x" puts the panel away.
        QTest::mouseClick(control<QLabel>(*bobPanel, "sLabel2"), Qt::LeftButton);
        QVERIFY(!bobPanel->isVisible());
        QCOMPARE(bobPanel->mode(), PanelMode::Hidden);
    }
};

QTEST_MAIN(TestTransferWindows)
#include "tst_transferwindows.moc"
