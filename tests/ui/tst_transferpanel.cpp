// The transfer panel: its controls, its layouts, hover looks, and the wiring to a real
// transfer core.
#include "TransferFixture.h"

#include "session/SessionView.h"
#include "ui/StatusStripPanel.h"
#include "ui/ThemeEngine.h"
#include "ui/TransferPanel.h"

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The main window's column: the panel at the bottom, the whole width.
struct Window {
    QWidget window;
    TransferPanel *panel;
    Window()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        panel = new TransferPanel(&window);
        column->addWidget(panel);
        window.resize(635, 300);
        window.show();
    }
    template <typename T> T *child(const char *name) { return panel->findChild<T *>(QString::fromLatin1(name)); }
};

void hover(QWidget *w, bool in)
{
    QEvent e(in ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(w, &e);
}
} // namespace

class TestTransferPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsAtStart()
    {
        Window w;
        TransferPanel *p = w.panel;
        QCOMPARE(p->objectName(), u"PanelSendFile"_s);
        QVERIFY(!p->isVisible());
        QCOMPARE(p->mode(), PanelMode::Hidden);
        QCOMPARE(p->minimumHeight(), 41);
        QCOMPARE(p->maximumHeight(), 41);

        auto *file = w.child<QLabel>("FileEdit");
        QVERIFY(file);
        QCOMPARE(file->text(), u"Не выбран"_s);
        QCOMPARE(file->toolTip(), u"Щелкните чтобы выбрать файл"_s);
        QCOMPARE(file->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(file->accessibleName(), u"Файл"_s);
        auto *size = w.child<QLabel>("SizeLabel");
        QCOMPARE(size->text(), u"0 кб"_s);
        QCOMPARE(size->toolTip(), u"Пакетов: 0"_s);
        auto *gauge = w.child<QProgressBar>("ProgressGauge");
        QCOMPARE(gauge->text(), u"0%"_s);
        QCOMPARE(w.child<QToolButton>("sSpeedButton6")->text(), u"Отправить"_s);
        QCOMPARE(w.child<QToolButton>("sSpeedButton2")->text(), u"Отмена"_s);
        auto *close = w.child<QLabel>("sLabel2");
        QCOMPARE(close->text(), u"x"_s);
        QCOMPARE(close->toolTip(), u"Закрыть"_s);
        QCOMPARE(close->accessibleName(), u"Закрыть"_s);
        QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
        auto *offer = w.child<QLabel>("SaveFileLabel");
        QVERIFY(offer->text().isEmpty());
        QVERIFY(offer->wordWrap());
        QCOMPARE(offer->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(w.child<QPushButton>("sButton1")->text(), u"Принять"_s);
        QCOMPARE(w.child<QPushButton>("sButton2")->text(), u"Отклонить"_s);
        QCOMPARE(w.child<QPushButton>("OpenFolderButton")->text(), u"Открыть папку"_s);
        // Fields are found by their labels.
        const QList<QLabel *> labels = p->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [file](QLabel *l) { return l->buddy() == file && l->text() == u"Файл:"_s; }));
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [size](QLabel *l) { return l->buddy() == size && l->text() == u"Размер:"_s; }));
    }

    void layouts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("choosing"); // the file label chooses a file to send
        const QStringList sender{u"ProgressGauge"_s, u"sSpeedButton6"_s, u"sSpeedButton2"_s};
        QTest::newRow("sender") << int(PanelMode::Sender) << true << sender << true;
        QTest::newRow("recipient") << int(PanelMode::Recipient) << true
                                   << QStringList{u"SaveFileLabel"_s, u"sButton1"_s, u"sButton2"_s} << false;
        QTest::newRow("receiving") << int(PanelMode::Receiving) << true
                                   << QStringList{u"ProgressGauge"_s, u"sSpeedButton2"_s} << false;
        QTest::newRow("received") << int(PanelMode::Received) << true
                                  << QStringList{u"SaveFileLabel"_s, u"OpenFolderButton"_s} << false;
        QTest::newRow("declined") << int(PanelMode::Declined) << true << QStringList{u"SaveFileLabel"_s} << false;
        QTest::newRow("hidden") << int(PanelMode::Hidden) << false << sender << true;
    }
    void layouts()
    {
        QFETCH(int, mode);
        QFETCH(bool, panel);
        QFETCH(QStringList, shown);
        QFETCH(bool, choosing);
        Window w;
        // A long name from an earlier choice stays: it gives way rather than widening the window.
        const QString name = u"Годовой отчёт отдела продаж за 2023 год, окончательный.pdf"_s;
        w.panel->setFileLabel(name);
        w.panel->setSize(transfer::announcedSizeLabel(63), transfer::packetCountHint(63));
        w.panel->setPanelMode(PanelMode::Recipient);
        w.panel->setOfferText(u"Boris хочет передать Вам файл. Принять?"_s);
        w.panel->setPanelMode(PanelMode(mode));
        QCOMPARE(w.child<QLabel>("FileEdit")->text(), name);
        QCOMPARE(w.panel->isVisible(), panel);
        for (const char *name :
             {"ProgressGauge", "sSpeedButton6", "sSpeedButton2", "SaveFileLabel", "sButton1", "sButton2", "OpenFolderButton"})
            QVERIFY2(w.child<QWidget>(name)->isVisibleTo(w.panel) == shown.contains(QString::fromLatin1(name)), name);
        // Hidden and the sender layout empty the offer text; the recipient's layouts keep it.
        QCOMPARE(w.child<QLabel>("SaveFileLabel")->text().isEmpty(),
                 PanelMode(mode) == PanelMode::Hidden || PanelMode(mode) == PanelMode::Sender);
        auto *file = w.child<QLabel>("FileEdit");
        QCOMPARE(file->cursor().shape(), choosing ? Qt::PointingHandCursor : Qt::ArrowCursor);
        int asked = 0;
        w.panel->setFileChooser([&](QWidget *) {
            ++asked;
            return QString();
        });
        QTest::mouseClick(file, Qt::LeftButton);
        QCOMPARE(asked, choosing && panel ? 1 : 0);
        for (const char *name : {"FileEdit", "SizeLabel", "sLabel2"})
            QVERIFY(w.child<QWidget>(name)->isVisibleTo(w.panel));
        if (!panel)
            return;
        // Everything fits the main window's width, switching layouts does not widen it, and
        // "x" sits in the top right corner.
        QApplication::processEvents();
        QCOMPARE(w.panel->width(), 635);
        for (QWidget *c : w.panel->findChildren<QWidget *>())
            if (c->isVisibleTo(w.panel))
                QVERIFY2(w.panel->rect().contains(c->geometry()), c->objectName().toLatin1());
        // The size reads whole; the file name is what gives way.
        auto *size = w.child<QLabel>("SizeLabel");
        QVERIFY2(size->width() >= size->sizeHint().width(), qPrintable(QString::number(size->width())));
        const QRect x = w.child<QWidget>("sLabel2")->geometry();
        QVERIFY(w.panel->width() - x.right() <= 8);
        QVERIFY(x.top() <= 4);
    }

    void hoverLooks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("underline");
        QTest::newRow("file label") << u"FileEdit"_s << QColor(Qt::red) << true;
        QTest::newRow("close label") << u"sLabel2"_s << QColor(Qt::blue) << false;
    }
    void hoverLooks()
    {
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        QFETCH(bool, underline);
        Window w;
        w.panel->setPanelMode(PanelMode::Sender);
        auto *label = w.panel->findChild<QLabel *>(name);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        hover(label, true);
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QCOMPARE(label->font().underline(), underline);
        hover(label, false);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        QVERIFY(!label->font().underline());
    }

    // Under a dark theme the two labels read on its ground, at rest and under the pointer,
    // and follow a change of theme.
    void labelsReadOnADarkTheme()
    {
        Window w;
        w.panel->setPanelMode(PanelMode::Sender);
        const QPalette light = w.window.palette();
        w.window.setPalette(ThemeEngine::paletteFor(u"DarkGlass (internal)"_s));
        const QColor ground = w.panel->palette().color(QPalette::Window);
        for (const char *name : {"FileEdit", "sLabel2"}) {
            auto *label = w.child<QLabel>(name);
            for (bool in : {true, false}) {
                hover(label, in);
                const QColor text = label->palette().color(QPalette::WindowText);
                QVERIFY2(ThemeEngine::contrastRatio(text, ground) >= 4.5,
                         qPrintable(QString::fromLatin1(name) + u' ' + text.name() + u" on "_s + ground.name()));
            }
        }
        w.window.setPalette(light);
        QCOMPARE(w.child<QLabel>("FileEdit")->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    // The panel as the core's view: commands go to the core, what the core reports shows.
    void wiredToTheCore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"report.txt"_s);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1536, 'r'));
        }
        Window w;
        FakeTransferHost host;
        host.nick = u"Anna"_s;
        host.server = u"127.0.42.1"_s;
        host.selected = u"Boris"_s;
        host.selectedAddr = u"127.0.42.3"_s;
        host.options.dataPort = 42000;
        host.options.ackPort = 42001;
        FileTransfer core(host, *w.panel);
        core.endpoints().setBindAddress(QHostAddress(u"127.0.42.2"_s));
        core.endpoints().setPorts(42000, 42001);
        core.setReceiveFolder(dir.path());
        w.panel->attach(core);
        QStringList boxes;
        w.panel->setBoxPresenter([&](QWidget *, BoxKind, const QString &t) { boxes << t; });
        w.panel->setFileChooser([&](QWidget *) { return path; });
        QSignalSpy transferred(w.panel, &TransferPanel::transferredTotalChanged);
        QSignalSpy status(w.panel, &TransferPanel::statusLineChanged);

        core.openPanelForSelectedUser();
        QVERIFY(w.panel->isVisible());
        auto *file = w.child<QLabel>("FileEdit");
        QTest::mouseClick(file, Qt::LeftButton);
        QCOMPARE(file->text(), u"report.txt"_s);
        QCOMPARE(w.child<QLabel>("SizeLabel")->text(), u"2 Кб"_s);
        QCOMPARE(w.child<QLabel>("SizeLabel")->toolTip(),
                 transfer::sizeHint(1536, transfer::localDecimalPoint()));
        QCOMPARE(transferred.size(), 1);
        QCOMPARE(core.chosenFile(), path);

        QTest::mouseClick(w.child<QToolButton>("sSpeedButton6"), Qt::LeftButton);
        QCOMPARE(host.units, QStringList{u"#AFAnna|Boris|"_s});
        QVERIFY(QTest::qWaitFor([&] { return status.size() == 1; }, 5000));
        QCOMPARE(status.last().first().toString(), u"Передача пакета № 1"_s.append(transfer::kWaitingForRecipient));
        QCOMPARE(w.child<QProgressBar>("ProgressGauge")->text(), u"100%"_s);
        QTest::mouseClick(w.child<QToolButton>("sSpeedButton2"), Qt::LeftButton);
        QVERIFY(!core.sending());
        QVERIFY(w.panel->isVisible());

        core.offerReceived(u"Boris"_s, u"Anna"_s);
        QCOMPARE(w.panel->mode(), PanelMode::Recipient);
        QCOMPARE(w.child<QLabel>("SaveFileLabel")->text(), u"Boris хочет передать Вам файл. Принять?"_s);
        QCOMPARE(file->text(), u"от Boris"_s);
        QCOMPARE(w.child<QLabel>("SizeLabel")->text(), u"неизвестен"_s);
        QTest::mouseClick(w.child<QPushButton>("sButton1"), Qt::LeftButton);
        QVERIFY(core.receiver().accepted());
        QCOMPARE(w.panel->mode(), PanelMode::Receiving);
        QVERIFY(w.child<QWidget>("sSpeedButton2")->isVisible());
        QTest::mouseClick(w.child<QToolButton>("sSpeedButton2"), Qt::LeftButton);
        QVERIFY(!core.receiver().accepted());
        QCOMPARE(status.last().first().toString(), transfer::kReceiveCancelledStatus.toString());
        QVERIFY(w.panel->isVisible());
        // "Отклонить" answers the question: its buttons go, and the panel says so.
        core.offerReceived(u"Boris"_s, u"Anna"_s);
        QCOMPARE(w.panel->mode(), PanelMode::Recipient);
        QTest::mouseClick(w.child<QPushButton>("sButton2"), Qt::LeftButton);
        QCOMPARE(w.panel->mode(), PanelMode::Declined);
        QVERIFY(!core.receiver().offered());
        QCOMPARE(w.child<QLabel>("SaveFileLabel")->text(), u"Файл от Boris отклонён"_s);
        QCOMPARE(status.last().first().toString(), transfer::kDeclinedStatus.toString());
        QVERIFY(w.panel->isVisible());
        for (const char *name : {"sButton1", "sButton2", "sSpeedButton2", "sSpeedButton6", "OpenFolderButton"})
            QVERIFY2(!w.child<QWidget>(name)->isVisible(), name);
        // Back to sending: the file chosen before is there again.
        core.openPanelForSelectedUser();
        QCOMPARE(file->text(), u"report.txt"_s);
        QCOMPARE(w.child<QLabel>("SizeLabel")->text(), u"2 Кб"_s);

        QTest::mouseClick(w.child<QLabel>("sLabel2"), Qt::LeftButton);
        QVERIFY(!w.panel->isVisible());
        QCOMPARE(w.panel->mode(), PanelMode::Hidden);
        QVERIFY(w.child<QLabel>("SaveFileLabel")->text().isEmpty());
        QVERIFY(boxes.isEmpty());
    }

    // A cancelled dialog changes nothing; the keyboard reaches both click labels.
    void cancelledDialogAndKeyboard()
    {
        Window w;
        QSignalSpy chosen(w.panel, &TransferPanel::fileChosen);
        QSignalSpy closed(w.panel, &TransferPanel::closeClicked);
        int asked = 0;
        w.panel->setFileChooser([&](QWidget *) {
            ++asked;
            return QString();
        });
        w.panel->setPanelMode(PanelMode::Sender);
        QTest::mouseClick(w.child<QLabel>("FileEdit"), Qt::LeftButton);
        QTest::keyClick(w.child<QLabel>("FileEdit"), Qt::Key_Space);
        QCOMPARE(asked, 2);
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(w.child<QLabel>("FileEdit")->text(), u"Не выбран"_s);
        QTest::keyClick(w.child<QLabel>("sLabel2"), Qt::Key_Return);
        QCOMPARE(closed.size(), 1);
    }

    void gaugeRange_data()
    {
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(3) << qint64(0) << u"0%"_s;
        QTest::newRow("midway") << qint64(4) << qint64(1) << u"25%"_s;
        QTest::newRow("done") << qint64(2622) << qint64(2622) << u"100%"_s;
        QTest::newRow("empty file") << qint64(0) << qint64(0) << u"0%"_s;
        QTest::newRow("beyond int") << qint64(6000000000) << qint64(3000000000) << u"50%"_s;
    }
    void gaugeRange()
    {
        QFETCH(qint64, max);
        QFETCH(qint64, pos);
        QFETCH(QString, text);
        Window w;
        w.panel->setGauge(max, pos);
        QCOMPARE(w.child<QProgressBar>("ProgressGauge")->text(), text);
    }

    // A packet's progress comes hundreds of times a second: the gauge draws a few of them,
    // always the last, and the start and the end at once.
    void gaugeFollowsAStreamOfPackets()
    {
        Window w;
        auto *gauge = w.child<QProgressBar>("ProgressGauge");
        QSignalSpy drawn(gauge, &QProgressBar::valueChanged);
        w.panel->setGauge(2622, 0);
        QCOMPARE(gauge->text(), u"0%"_s);
        for (qint64 k = 1; k <= 1311; ++k)
            w.panel->setGauge(2622, k);
        QVERIFY2(drawn.size() <= 3, qPrintable(QString::number(drawn.size())));
        QTRY_COMPARE(gauge->text(), u"50%"_s);
        w.panel->setGauge(2622, 2622);
        QCOMPARE(gauge->text(), u"100%"_s);
    }

    // The status strip during a transfer: a burst of lines draws the last one soon after, a
    // strip that appears or goes shows its line at once.
    void statusStripFollowsABurstOfLines()
    {
        QWidget window;
        auto *strip = new StatusStripPanel(&window);
        window.show();
        int texts = 0;
        QString last;
        strip->showStrip({true, u"Приём файла: пакетов 500"_s, 0, false});
        QCOMPARE(strip->statusText->text(), u"Приём файла: пакетов 500"_s);
        for (int k = 1; k <= 499; ++k) {
            strip->showStrip({true, transfer::receiveStatus(k, 500), 0, false});
            if (strip->statusText->text() != last) {
                last = strip->statusText->text();
                ++texts;
            }
        }
        QVERIFY2(texts <= 2, qPrintable(QString::number(texts)));
        QTRY_COMPARE(strip->statusText->text(), transfer::receiveStatus(499, 500));
        strip->showStrip({true, transfer::receiveStatus(500, 500), 0, false});
        strip->showStrip({false, u"Файл передан"_s, 0, false});
        QCOMPARE(strip->statusText->text(), u"Файл передан"_s);
        QVERIFY(!strip->isVisible());
    }

    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("ZARNIK_SCREENSHOTS not set");
        QDir().mkpath(folder);
        Window w;
        w.panel->setPanelMode(PanelMode::Sender);
        w.panel->setFileLabel(u"отчёт за квартал.pdf"_s);
        w.panel->setSize(transfer::sizeLabel(2500000), transfer::sizeHint(2500000, u','));
        w.panel->setGauge(63, 20);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.panel->grab().save(folder + u"/transfer-sender.png"_s));
        w.panel->setPanelMode(PanelMode::Recipient);
        w.panel->setFileLabel(transfer::senderLabel(u"Борис_из_Новосибирска"_s));
        w.panel->setSize(transfer::announcedSizeLabel(63), transfer::packetCountHint(63));
        w.panel->setOfferText(u"Борис_из_Новосибирска хочет передать Вам файл. Принять?"_s);
        QApplication::processEvents();
        QVERIFY(w.panel->grab().save(folder + u"/transfer-recipient.png"_s));
        w.panel->setPanelMode(PanelMode::Receiving);
        QApplication::processEvents();
        QVERIFY(w.panel->grab().save(folder + u"/transfer-receiving.png"_s));
        w.panel->setPanelMode(PanelMode::Received);
        w.panel->setSize(transfer::sizeLabel(2500000), transfer::packetCountHint(63));
        w.panel->setOfferText(transfer::receivedText(u"NEW_FILE.file"_s));
        QApplication::processEvents();
        QVERIFY(w.panel->grab().save(folder + u"/transfer-received.png"_s));
        w.panel->setPanelMode(PanelMode::Declined);
        w.panel->setSize(transfer::announcedSizeLabel(63), transfer::packetCountHint(63));
        w.panel->setOfferText(transfer::declinedText(u"Борис_из_Новосибирска"_s));
        QApplication::processEvents();
        QVERIFY(w.panel->grab().save(folder + u"/transfer-declined.png"_s));
    }
};

QTEST_MAIN(TestTransferPanel)
#include "tst_transferpanel.moc"
