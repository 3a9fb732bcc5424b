#include "HttpTestServer.h"

#include "directory/Mirrors.h"
#include "directory/ServerList.h"
#include "platform/SettingsBackend.h"
#include "settings/SettingsStore.h"
#include "sockets/HttpFetch.h"
#include "ui/ConnectDialog.h"
#include "wire/Codec.h"
#include "Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString P = kProgramSection.toString();

struct Box {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

void writeSettingsFile(const QByteArray &bytes)
{
    const QString path = platform::settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void storeValues(const QString &ip, const QString &port, const QString &nick)
{
    SettingsStore st;
    st.writeString(P, QStringLiteral("IP"), ip);
    st.writeString(P, QStringLiteral("Port"), port);
    st.writeString(P, QStringLiteral("Nick"), nick);
    QVERIFY(st.close());
}

QStringList storedValues()
{
    SettingsStore st;
    const QString missing = QStringLiteral("<missing>");
    return {st.readString(P, QStringLiteral("IP"), missing).valueOr(missing),
            st.readString(P, QStringLiteral("Port"), missing).valueOr(missing),
            st.readString(P, QStringLiteral("Nick"), missing).valueOr(missing)};
}

// The dialog's controls, found by their control names.
struct Ui {
    QTreeWidget *list;
    QLineEdit *host;
    PortEdit *port;
    QLineEdit *nick;
    QLabel *count;
    QPushButton *connect, *cancel, *refresh, *manual;
    QProgressBar *busy;
    QTimer *timer;

    explicit Ui(ConnectDialog &d)
        : list(control<QTreeWidget>(d, "ListView1")), host(control<QLineEdit>(d, "Edit1")),
          port(control<PortEdit>(d, "Edit2")), nick(control<QLineEdit>(d, "Edit3")), count(control<QLabel>(d, "Label1")),
          connect(control<QPushButton>(d, "ButtonConnect")), cancel(control<QPushButton>(d, "ButtonCancel")),
          refresh(control<QPushButton>(d, "ButtonRefresh")), manual(control<QPushButton>(d, "ButtonManual")),
          busy(control<QProgressBar>(d, "ProgressBarBusy")), timer(control<QTimer>(d, "Timer1"))
    {
    }
    bool complete() const
    {
        return list && host && port && nick && count && connect && cancel && refresh && manual && busy && timer;
    }
};

QLabel *captionOf(QWidget &form, QWidget *field)
{
    for (QLabel *label : form.findChildren<QLabel *>())
        if (label->buddy() == field)
            return label;
    return nullptr;
}

} // namespace

class ConnectDialogTest : public QObject {
    Q_OBJECT
public:
    QList<Box> boxes;
    QStringList errors;
    int chatCloses = 0;

    std::unique_ptr<ConnectDialog> makeDialog(std::function<QString()> systemServer = {})
    {
        return std::make_unique<ConnectDialog>(
            nullptr, [this] { ++chatCloses; }, [this](const QString &t) { errors << t; }, std::move(systemServer));
    }
    // A dialog whose "Обновить" asks the test's site and keeps its cache in the test's folder.
    std::unique_ptr<ConnectDialog> makeDownloadDialog(std::function<QString()> systemServer = {})
    {
        auto d = makeDialog(std::move(systemServer));
        d->directory().setCacheFile(cachePath());
        return d;
    }
    QString cachePath() const { return m_programDir->filePath(QStringLiteral("Data/Servers.dat")); }
    void recordBoxes();

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase() { ConnectDialog::messageBoxHook = nullptr; }

    void defaultsOnEmptyStore();
    void fieldsFromStore_data();
    void fieldsFromStore();
    void nulByteDroppedAndLoadGoesOn();
    void windowShape();
    void controlsAtOpen();
    void builtInRows();
    void rowOfTheFieldsSelected_data();
    void rowOfTheFieldsSelected();
    void rowClickFillsDisabledFields();
    void manualTogglesTwiceLeavesDisabled();
    void countLabelFollowsRows();
    void reservedNick_data();
    void reservedNick();
    void storedReservedNickRefused();
    void typedLetterByLetterRefusedAtAdmin();
    void pastedInOneStepAccepted();
    void connectButtonFollowsNick();
    void enterWithEmptyNickDoesNothing();
    void enterConnects();
    void escCancelsAndClosesChat();
    void cancelButtonClosesChat();
    void closeBoxKeepsChat();
    void storedOnClose_data();
    void storedOnClose();
    void storedOnceAtClose();
    void storedOnDestructionWhenNeverShown();
    void portField_data();
    void portField();
    void portStoredTextKeptAndStepped();
    void fillListFromCache();
    void textsFitAndScreenshot();

    void refreshShowsTheDirectory();
    void refreshFailures_data();
    void refreshFailures();
    void systemServerAskedAtEachRefresh_data();
    void systemServerAskedAtEachRefresh();
    void cancelEndsTheDownload_data();
    void cancelEndsTheDownload();

private:
    HttpTestServer m_site;
    QTemporaryDir m_siteRoot;
    std::unique_ptr<QTemporaryDir> m_programDir;
};

void ConnectDialogTest::recordBoxes()
{
    ConnectDialog::messageBoxHook = [this](QMessageBox::Icon icon, const QString &caption, const QString &text) {
        boxes.append({icon, caption, text});
    };
}

void ConnectDialogTest::initTestCase()
{
    recordBoxes();
    // The four mirrors are this site's /mirror1 to /mirror4: set before anything asks for them.
    QVERIFY(m_siteRoot.isValid());
    m_site.setRoot(m_siteRoot.path());
    QVERIFY(m_site.listen(QStringLiteral("127.0.120.1")));
    qputenv(mirrors::kBaseVariable, m_site.baseUrl().toUtf8());
    QCOMPARE(mirrors::baseAddresses()[0], m_site.baseUrl() + QStringLiteral("/mirror1"));
}

void ConnectDialogTest::init()
{
    QFile::remove(platform::settingsFilePath());
    boxes.clear();
    errors.clear();
    chatCloses = 0;
    m_site.mode = HttpTestServer::Mode::Serve;
    m_site.clear();
    for (int i = 1; i <= 4; ++i)
        QFile::remove(m_siteRoot.filePath(QStringLiteral("mirror%1/zarniksrv.dat").arg(i)));
    m_programDir = std::make_unique<QTemporaryDir>();
}

void ConnectDialogTest::defaultsOnEmptyStore()
{
    auto d = makeDialog();
    const Ui c(*d);
    QCOMPARE(d->hostText(), QStringLiteral("localhost"));
    QCOMPARE(d->portText(), QStringLiteral("2009"));
    QCOMPARE(d->nickText(), QString());
    QVERIFY(errors.isEmpty());
    QVERIFY(boxes.isEmpty());
}

void ConnectDialogTest::fieldsFromStore_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("nick");
    QTest::newRow("plain") << "192.0.2.44"
                           << "4000"
                           << "Вася";
    QTest::newRow("port not a number kept as text") << "chat.example"
                                                    << "abc"
                                                    << "Petya";
    QTest::newRow("blanks kept, empty kept") << "  spaced.host "
                                             << ""
                                             << " Ник ";
    QTest::newRow("largest port") << "localhost"
                                  << "65536"
                                  << "x";
}

void ConnectDialogTest::fieldsFromStore()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, nick);
    storeValues(ip, port, nick);
    auto d = makeDialog();
    const Ui c(*d);
    QCOMPARE(d->hostText(), ip);
    QCOMPARE(d->portText(), port);
    QCOMPARE(d->nickText(), nick);
    QCOMPARE(c.host->text(), ip);
    QCOMPARE(c.nick->text(), nick);
    QVERIFY(errors.isEmpty());
}

void ConnectDialogTest::nulByteDroppedAndLoadGoesOn()
{
    QByteArray bytes("[Software\\Zarnik Client\\Options\\Program]\r\nIP=192.0.2.9\r\nPort=");
    bytes += '\0';
    bytes += "2010\r\nNick=Vasya\r\n";
    writeSettingsFile(bytes);
    auto d = makeDialog();
    const Ui c(*d);
    QVERIFY(errors.isEmpty());
    QCOMPARE(d->hostText(), QStringLiteral("192.0.2.9"));
    QCOMPARE(d->portText(), QStringLiteral("2010"));
    QCOMPARE(d->nickText(), QStringLiteral("Vasya"));
}

void ConnectDialogTest::windowShape()
{
    auto d = makeDialog();
    const Ui c(*d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Подключение"));
    QCOMPARE(d->minimumSize(), QSize(474, 337));
    QCOMPARE(d->maximumSize(), QSize(474, 337));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QCOMPARE(d->size(), QSize(474, 337));
    const QRect screen = d->screen()->availableGeometry();
    QVERIFY2((d->frameGeometry().center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("dialog at %1,%2").arg(d->x()).arg(d->y())));

    QCOMPARE(c.timer->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(c.timer->interval(), 100);
    QVERIFY(c.timer->isActive());

    QTreeWidget *list = d->findChild<QTreeWidget *>(QStringLiteral("ListView1"));
    QVERIFY(list);
    const QStringList headers = {QStringLiteral("Название"), QStringLiteral("Host (IP)"), QStringLiteral("Порт"),
                                 QStringLiteral("Online*")};
    const int widths[] = {170, 125, 38, 102};
    QCOMPARE(list->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(list->headerItem()->text(c), headers[c]);
        QCOMPARE(list->header()->sectionSize(c), widths[c]);
    }
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->iconSize(), QSize(16, 16));
    QVERIFY(!list->rootIsDecorated());

    // Every label the user reads, exactly.
    QStringList texts;
    for (QLabel *l : d->findChildren<QLabel *>())
        texts << l->text();
    for (const char *t : {"Доступные сервера для подключения", "* - Время Московское (GMT +03:00)",
                          "Нажмите \"Обновить\" для получения списка новых серверов", "Host (IP):", "Порт:", "Ник:"})
        QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    QVERIFY(captionOf(*d, c.nick)->font().bold());

    for (const auto &[name, caption] : {std::pair{"ButtonConnect", "Подключиться"}, {"ButtonCancel", "Отмена"}, {"ButtonRefresh", "Обновить"}, {"ButtonManual", "Вручную..."}}) {
        auto *b = d->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QCOMPARE(b->text(), QString::fromUtf8(caption));
    }
    QVERIFY(c.connect->isDefault());
    QCOMPARE(QApplication::focusWidget(), c.nick);
}

void ConnectDialogTest::controlsAtOpen()
{
    storeValues(QStringLiteral("localhost"), QStringLiteral("2009"), QStringLiteral("Вася"));
    auto d = makeDialog();
    const Ui c(*d);
    QVERIFY(c.complete());

    // The host and port fields with their labels are off until "Вручную...".
    for (QWidget *w : {static_cast<QWidget *>(c.host), static_cast<QWidget *>(c.port)}) {
        QVERIFY(!w->isEnabled());
        QLabel *label = captionOf(*d, w);
        QVERIFY(label);
        QVERIFY(!label->isEnabled());
    }
    QCOMPARE(captionOf(*d, c.host)->text(), QStringLiteral("Host (IP):"));
    QCOMPARE(captionOf(*d, c.port)->text(), QStringLiteral("Порт:"));
    QCOMPARE(captionOf(*d, c.nick)->text(), QStringLiteral("Ник:"));
    QVERIFY(c.nick->isEnabled());
    // Even with a remembered nick the button waits for the first tick.
    QVERIFY(!c.connect->isEnabled());
    QCOMPARE(c.count->text(), QStringLiteral("Всего серверов: 0"));
    QCOMPARE(c.busy->minimum(), 0);
    QCOMPARE(c.busy->maximum(), 0);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QVERIFY(!c.busy->isVisible());
    d->showDirectoryActivity({true, false});
    QVERIFY(c.busy->isVisible());
    QVERIFY(!c.refresh->isEnabled());
    d->showDirectoryActivity({false, true});
    QVERIFY(!c.busy->isVisible());
    QVERIFY(c.refresh->isEnabled());
}

void ConnectDialogTest::builtInRows()
{
    auto d = makeDialog();
    const Ui c(*d);
    const QList<ServerEntry> expected = serverlist::builtInServers();
    QCOMPARE(c.list->topLevelItemCount(), 6);
    const int icons[] = {4, 2, 3, 0, 0, 0};
    const char *files[] = {"srv_globe", "srv_forbidden", "srv_house", "srv_gear", "srv_network"};
    for (int i = 0; i < 6; ++i) {
        const QTreeWidgetItem *item = c.list->topLevelItem(i);
        QCOMPARE(item->text(0), expected[i].Name);
        QCOMPARE(item->text(1), expected[i].Host);
        QCOMPARE(item->text(2), expected[i].Port);
        QCOMPARE(item->text(3), expected[i].Online);
        QCOMPARE(item->data(0, ConnectDialog::IconIndexRole).toInt(), icons[i]);
        // The pictures are drawn where they exist, and their absence is no failure.
        const QString resource = QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(files[icons[i]]));
        QCOMPARE(!item->icon(0).isNull(), QFile::exists(resource));
    }
    // The local network comes first and, with the fields on their defaults, is the one chosen.
    const QTreeWidgetItem *first = c.list->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("Локальная сеть"));
    QCOMPARE(first->text(1), QStringLiteral("localhost"));
    QCOMPARE(first->text(2), QStringLiteral("2009"));
    QCOMPARE(first->text(3), QStringLiteral("Нет данных"));
    QCOMPARE(c.list->selectedItems(), QList<QTreeWidgetItem *>{c.list->topLevelItem(0)});
    // The presets only show what a directory looks like, and say so.
    for (int i = 1; i < 6; ++i)
        QCOMPARE(c.list->topLevelItem(i)->text(3), QStringLiteral("пример"));
}

void ConnectDialogTest::rowOfTheFieldsSelected_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("selectedRow"); // -1: none
    const ServerEntry preset = serverlist::builtInServers().at(2);
    QTest::newRow("defaults: the local network") << "localhost"
                                                 << "2009" << 0;
    QTest::newRow("a preset's host and port") << preset.Host << preset.Port << 2;
    QTest::newRow("a preset's host, another port") << preset.Host << "2010" << -1;
    QTest::newRow("typed by hand") << "chat.example"
                                   << "4000" << -1;
}

void ConnectDialogTest::rowOfTheFieldsSelected()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(int, selectedRow);
    storeValues(ip, port, QStringLiteral("Вася"));
    auto d = makeDialog();
    const Ui c(*d);
    const QList<QTreeWidgetItem *> selected = c.list->selectedItems();
    QCOMPARE(selected.size(), selectedRow < 0 ? 0 : 1);
    if (selectedRow >= 0)
        QCOMPARE(c.list->indexOfTopLevelItem(selected.first()), selectedRow);
    // Choosing the row leaves the remembered fields as they were.
    QCOMPARE(d->hostText(), ip);
    QCOMPARE(d->portText(), port);
}

void ConnectDialogTest::rowClickFillsDisabledFields()
{
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTreeWidgetItem *item = c.list->topLevelItem(2);
    const QRect rect = c.list->visualItemRect(item);
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(c.list->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(item->isSelected());
    QCOMPARE(d->hostText(), item->text(1));
    QCOMPARE(d->portText(), item->text(2));
    QVERIFY(!c.host->isEnabled());
    QVERIFY(!c.port->isEnabled());

    // Another row, and the keyboard's Enter on a row, do the same.
    QTreeWidgetItem *local = c.list->topLevelItem(0);
    QTest::mouseClick(c.list->viewport(), Qt::LeftButton, {}, c.list->visualItemRect(local).center());
    QCOMPARE(d->hostText(), QStringLiteral("localhost"));
    QCOMPARE(d->portText(), QStringLiteral("2009"));
    c.list->setFocus();
    QTest::keyClick(c.list, Qt::Key_Down);
    QTest::keyClick(c.list, Qt::Key_Return);
    QCOMPARE(d->hostText(), c.list->topLevelItem(1)->text(1));
    QVERIFY(d->isVisible()); // with no nick, Enter does not connect
}

void ConnectDialogTest::manualTogglesTwiceLeavesDisabled()
{
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QList<QWidget *> toggled = {captionOf(*d, c.host), c.host, captionOf(*d, c.port), c.port};
    QTest::mouseClick(c.manual, Qt::LeftButton);
    for (QWidget *w : toggled)
        QVERIFY(w->isEnabled());
    QVERIFY(c.nick->isEnabled());
    QTest::mouseClick(c.manual, Qt::LeftButton);
    for (QWidget *w : toggled)
        QVERIFY(!w->isEnabled());
    QVERIFY(c.nick->isEnabled());
}

void ConnectDialogTest::countLabelFollowsRows()
{
    auto d = makeDialog();
    const Ui c(*d);
    d->tick();
    QCOMPARE(c.count->text(), QStringLiteral("Всего серверов: 6"));
    d->setServers({serverlist::localNetwork()});
    QVERIFY(QTest::qWaitFor([&] { return c.count->text() == QStringLiteral("Всего серверов: 1"); }));
}

void ConnectDialogTest::reservedNick_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<bool>("refused");
    QTest::newRow("Admin") << "Admin" << true;
    QTest::newRow("MODERATOR") << "MODERATOR" << true;
    QTest::newRow("Test [!]") << "Test [!]" << true;
    QTest::newRow("Zarnik Client") << "Zarnik Client" << true;
    QTest::newRow("admin") << "admin" << false;
    QTest::newRow("Admin with a blank") << "Admin " << false;
    QTest::newRow("Вася") << "Вася" << false;
}

void ConnectDialogTest::reservedNick()
{
    QFETCH(QString, nick);
    QFETCH(bool, refused);
    auto d = makeDialog();
    const Ui c(*d);
    c.nick->setText(nick);
    if (refused) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].caption, QStringLiteral("Zarnik Client"));
        QCOMPARE(boxes[0].text, QStringLiteral("Это имя нельзя использовать в данном клиенте!"));
        QCOMPARE(d->nickText(), QString());
    } else {
        QVERIFY(boxes.isEmpty());
        QCOMPARE(d->nickText(), nick);
    }
}

void ConnectDialogTest::storedReservedNickRefused()
{
    // Filling the field from the store is a change like any other.
    storeValues(QStringLiteral("localhost"), QStringLiteral("2009"), QStringLiteral("SERVER"));
    auto d = makeDialog();
    const Ui c(*d);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Это имя нельзя использовать в данном клиенте!"));
    QCOMPARE(d->nickText(), QString());
}

void ConnectDialogTest::typedLetterByLetterRefusedAtAdmin()
{
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QString seenAtBox;
    ConnectDialog::messageBoxHook = [&](QMessageBox::Icon icon, const QString &caption, const QString &text) {
        seenAtBox = c.nick->text();
        boxes.append({icon, caption, text});
    };
    QTest::keyClicks(c.nick, QStringLiteral("Adminx"));
    recordBoxes(); // back to the plain recorder
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(seenAtBox, QStringLiteral("Admin"));
    QCOMPARE(d->nickText(), QStringLiteral("x"));
}

void ConnectDialogTest::pastedInOneStepAccepted()
{
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QGuiApplication::clipboard()->setText(QStringLiteral("Adminx"));
    if (QGuiApplication::clipboard()->text() != QStringLiteral("Adminx"))
        QSKIP("no clipboard on this platform");
    c.nick->setFocus();
    c.nick->paste();
    QVERIFY(boxes.isEmpty());
    QCOMPARE(d->nickText(), QStringLiteral("Adminx"));
}

void ConnectDialogTest::connectButtonFollowsNick()
{
    auto d = makeDialog();
    const Ui c(*d);
    QVERIFY(!c.connect->isEnabled());
    c.nick->setText(QStringLiteral("Вася"));
    QVERIFY(QTest::qWaitFor([&] { return c.connect->isEnabled(); }));
    c.nick->clear();
    QVERIFY(QTest::qWaitFor([&] { return !c.connect->isEnabled(); }));
    // The tick itself decides.
    c.nick->setText(QStringLiteral("a"));
    d->tick();
    QVERIFY(c.connect->isEnabled());
    c.nick->clear();
    d->tick();
    QVERIFY(!c.connect->isEnabled());
}

void ConnectDialogTest::enterWithEmptyNickDoesNothing()
{
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->tick();
    c.nick->setFocus();
    QTest::keyClick(c.nick, Qt::Key_Return);
    QTest::keyClick(c.nick, Qt::Key_Enter);
    QVERIFY(d->isVisible());
    QCOMPARE(chatCloses, 0);
    QCOMPARE(storedValues()[0], QStringLiteral("<missing>")); // not closed, nothing stored
}

void ConnectDialogTest::enterConnects()
{
    auto d = makeDialog();
    const Ui c(*d);
    c.nick->setText(QStringLiteral("Вася"));
    int result = -1;
    QTimer::singleShot(0, d.get(), [&] {
        QVERIFY(QTest::qWaitFor([&] { return c.connect->isEnabled(); }));
        QTest::keyClick(c.nick, Qt::Key_Return);
    });
    result = d->exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(chatCloses, 0);
    QCOMPARE(storedValues(), (QStringList{"localhost", "2009", "Вася"}));
}

void ConnectDialogTest::escCancelsAndClosesChat()
{
    auto d = makeDialog();
    const Ui c(*d);
    c.nick->setText(QStringLiteral("Вася"));
    QTimer::singleShot(0, d.get(), [&] {
        QVERIFY(QTest::qWaitFor([&] { return c.connect->isEnabled(); }));
        QTest::keyClick(c.nick, Qt::Key_Escape);
    });
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    QCOMPARE(chatCloses, 1);
}

void ConnectDialogTest::cancelButtonClosesChat()
{
    auto d = makeDialog();
    const Ui c(*d);
    QTimer::singleShot(0, d.get(), [&] { QTest::mouseClick(c.cancel, Qt::LeftButton); });
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    QCOMPARE(chatCloses, 1);
}

void ConnectDialogTest::closeBoxKeepsChat()
{
    auto d = makeDialog();
    const Ui c(*d);
    c.nick->setText(QStringLiteral("Вася"));
    QTimer::singleShot(0, d.get(), [&] { d->close(); });
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    QCOMPARE(chatCloses, 0);
}

void ConnectDialogTest::storedOnClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Отмена") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    QTest::newRow("Подключиться") << "connect";
}

void ConnectDialogTest::storedOnClose()
{
    QFETCH(QString, how);
    storeValues(QStringLiteral("old.host"), QStringLiteral("1"), QStringLiteral("old"));
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(c.manual, Qt::LeftButton);
    c.host->setText(QStringLiteral(" 192.0.2.200 "));
    c.port->setText(QStringLiteral("abc"));
    c.nick->setText(QStringLiteral("Петя"));
    d->tick();
    if (how == u"cancel")
        QTest::mouseClick(c.cancel, Qt::LeftButton);
    else if (how == u"esc")
        QTest::keyClick(c.host, Qt::Key_Escape);
    else if (how == u"close")
        d->close();
    else
        QTest::mouseClick(c.connect, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), how == u"connect" ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(storedValues(), (QStringList{" 192.0.2.200 ", "abc", "Петя"}));
    QCOMPARE(d->hostText(), QStringLiteral(" 192.0.2.200 "));
    QCOMPARE(d->portText(), QStringLiteral("abc"));
    QCOMPARE(d->nickText(), QStringLiteral("Петя"));
    QVERIFY(errors.isEmpty());
}

void ConnectDialogTest::storedOnceAtClose()
{
    auto d = makeDialog();
    const Ui c(*d);
    c.nick->setText(QStringLiteral("first"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->close();
    QCOMPARE(storedValues()[2], QStringLiteral("first"));
    // What the caller does to the fields afterwards is not remembered.
    c.nick->setText(QStringLiteral("later"));
    d.reset();
    QCOMPARE(storedValues()[2], QStringLiteral("first"));
}

void ConnectDialogTest::storedOnDestructionWhenNeverShown()
{
    auto d = makeDialog();
    const Ui c(*d);
    c.nick->setText(QStringLiteral("Вася"));
    QCOMPARE(storedValues()[2], QStringLiteral("<missing>"));
    d.reset();
    QCOMPARE(storedValues(), (QStringList{"localhost", "2009", "Вася"}));
}

void ConnectDialogTest::portField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("largest") << "65536"
                             << "65536";
    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("beyond refused") << "65537"
                                    << "6553";
    QTest::newRow("letters refused") << "2a0b09"
                                     << "2009";
    QTest::newRow("sign refused") << "-5"
                                  << "5";
    QTest::newRow("left empty") << ""
                                << "";
}

void ConnectDialogTest::portField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(c.manual, Qt::LeftButton);
    c.port->setFocus();
    auto *line = c.port->findChild<QLineEdit *>();
    QVERIFY(line);
    line->selectAll();
    QTest::keyClick(c.port, Qt::Key_Delete);
    QCOMPARE(d->portText(), QString());
    QTest::keyClicks(c.port, typed);
    QCOMPARE(d->portText(), shown);
    // Leaving the field keeps the text as it is.
    c.nick->setFocus();
    QCOMPARE(d->portText(), shown);
}

void ConnectDialogTest::portStoredTextKeptAndStepped()
{
    storeValues(QStringLiteral("localhost"), QStringLiteral("65535"), QString());
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(c.manual, Qt::LeftButton);
    c.port->setFocus();
    QTest::keyClick(c.port, Qt::Key_Up);
    QCOMPARE(d->portText(), QStringLiteral("65536"));
    QTest::keyClick(c.port, Qt::Key_Up);
    QCOMPARE(d->portText(), QStringLiteral("65536"));
    c.port->setText(QStringLiteral("0"));
    QTest::keyClick(c.port, Qt::Key_Down);
    QCOMPARE(d->portText(), QStringLiteral("0"));
    QTest::keyClick(c.port, Qt::Key_Up);
    QCOMPARE(d->portText(), QStringLiteral("1"));

    // A stored text that is no number stays shown as it is, also after leaving the field.
    c.port->setText(QStringLiteral("abc"));
    c.nick->setFocus();
    QCOMPARE(d->portText(), QStringLiteral("abc"));
}

void ConnectDialogTest::fillListFromCache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Servers.dat"));
    auto d = makeDialog();
    const Ui c(*d);
    d->directory().setCacheFile(path);

    d->directory().fillFromCache();
    QCOMPARE(c.list->topLevelItemCount(), 0);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].caption, QStringLiteral("Сообщение"));
    QCOMPARE(boxes[0].text, QStringLiteral("Сервера для подключения не доступны в данный момент, попробуйте "
                                           "повторить попытку позднее!"));
    QVERIFY(errors.isEmpty());

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(" \xd7\xe0\xf2 | h1 |2010|24|3|\r\nB|h2|2011|x|x|\r\nC|h3|1|o|0|\r\n");
    f.close();
    d->directory().fillFromCache();
    QCOMPARE(c.list->topLevelItemCount(), 1);
    QCOMPARE(c.list->topLevelItem(0)->text(0), QStringLiteral(" Чат "));
    QCOMPARE(c.list->topLevelItem(0)->data(0, ConnectDialog::IconIndexRole).toInt(), 3);
    QCOMPARE(errors, QStringList{QStringLiteral("'x' is not a valid integer value")});
    QCOMPARE(boxes.size(), 1);

    // A row keeps its blanks when it is copied into the host field.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTreeWidgetItem *row = c.list->topLevelItem(0);
    QTest::mouseClick(c.list->viewport(), Qt::LeftButton, {}, c.list->visualItemRect(row).center());
    QCOMPARE(d->hostText(), QStringLiteral(" h1 "));
    QCOMPARE(d->portText(), QStringLiteral("2010"));

    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("A|h1|2010|24|3|\r\n");
    f.close();
    d->directory().fillFromCache();
    QCOMPARE(c.list->topLevelItemCount(), 2);
    QCOMPARE(c.list->topLevelItem(1)->text(0), QStringLiteral("Локальная сеть"));
    QCOMPARE(c.list->topLevelItem(1)->data(0, ConnectDialog::IconIndexRole).toInt(), 4);
    QCOMPARE(errors.size(), 1);
}

void ConnectDialogTest::textsFitAndScreenshot()
{
    storeValues(QStringLiteral("localhost"), QStringLiteral("2009"), QStringLiteral("Вася"));
    auto d = makeDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->tick();
    c.list->topLevelItem(1)->setSelected(true);

    const QImage shot = d->grab().toImage();
    QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(474, 337));
    // For a look at the window: ZARNIK_SCREENSHOT_DIR=/tmp writes /tmp/conn_dialog.png.
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(shot.save(folder + QStringLiteral("/conn_dialog.png")));

    // No caption is cut: every label and button got at least the width its text needs,
    // and everything lies inside the window.
    for (QLabel *l : d->findChildren<QLabel *>()) {
        if (!l->isVisible())
            continue;
        if (l->wordWrap())
            QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
        else
            QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
        QVERIFY2(d->rect().contains(l->geometry()), qPrintable(l->text()));
    }
    for (QPushButton *b : d->findChildren<QPushButton *>()) {
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY2(d->rect().contains(b->geometry()), qPrintable(b->text()));
    }
    for (QWidget *w : {static_cast<QWidget *>(c.list), static_cast<QWidget *>(c.host),
                       static_cast<QWidget *>(c.port), static_cast<QWidget *>(c.nick)})
        QVERIFY(d->rect().contains(w->geometry()));
    // All four columns are in view without scrolling sideways.
    QVERIFY(c.list->viewport()->width() >= 170 + 125 + 38 + 102);
}

// ---------------------------------------------------------------------------------------
// "Обновить" against the test's site

namespace {

// Written for this test: a name with blanks around it, a host name, an address, every icon.
const QString kDirectoryText = QStringLiteral(" Уфа на связи |chat.ufa.example|2010|18.00 - 23.00|3|\r\n"
                                              "Ночной клуб|198.51.100.200|5000|24 часа|0|хвост\r\n");
const QByteArray kDirectory = codec::encode(kDirectoryText);

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

QStringList rowTexts(const QTreeWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list.topLevelItem(i);
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(item->text(0), item->text(1), item->text(2), item->text(3))
                   .arg(item->data(0, ConnectDialog::IconIndexRole).toInt());
    }
    return out;
}

bool waitWhileFetching(ConnectDialog &d)
{
    return QTest::qWaitFor([&] { return d.directory().stage() != DirectoryDownload::Stage::Fetching; }, 20000);
}

} // namespace

void ConnectDialogTest::refreshShowsTheDirectory()
{
    m_site.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kDirectory);
    auto d = makeDownloadDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    // Held, so that the count label keeps what the download wrote into it.
    c.timer->stop();

    QTest::mouseClick(c.refresh, Qt::LeftButton);
    QVERIFY(c.busy->isVisible());
    QVERIFY(!c.refresh->isEnabled());
    QVERIFY(waitWhileFetching(*d));
    QCOMPARE(d->directory().stage(), DirectoryDownload::Stage::Pausing);
    QCOMPARE(c.count->text(), QStringLiteral("Поиск серверов..."));
    // The body is in: the list is cleared, the cache holds it byte for byte, and the bar
    // stays up through the pause.
    QCOMPARE(c.list->topLevelItemCount(), 0);
    QCOMPARE(fileBytes(cachePath()), kDirectory);
    QVERIFY(c.busy->isVisible());
    QVERIFY(!c.refresh->isEnabled());
    QCOMPARE(d->directory().pauseTimer().interval(), 8000);
    d->tick();
    QCOMPARE(c.count->text(), QStringLiteral("Всего серверов: 0"));

    d->directory().pauseElapsed();
    QCOMPARE(rowTexts(*c.list), (QStringList{QStringLiteral(" Уфа на связи |chat.ufa.example|2010|18.00 - 23.00|3"),
                                             QStringLiteral("Ночной клуб|198.51.100.200|5000|24 часа|0"),
                                             QStringLiteral("Локальная сеть|localhost|2009|Нет данных|4")}));
    QVERIFY(!c.busy->isVisible());
    QVERIFY(c.refresh->isEnabled());
    d->tick();
    QCOMPARE(c.count->text(), QStringLiteral("Всего серверов: 3"));
    // The fields still name the local network, now the last row.
    QCOMPARE(c.list->selectedItems(), QList<QTreeWidgetItem *>{c.list->topLevelItem(2)});
    QVERIFY(boxes.isEmpty());
    QVERIFY(errors.isEmpty());

    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(d->grab().save(folder + QStringLiteral("/conn_dialog_refreshed.png")));

    // A row of the directory goes into the fields as it stands, blanks included.
    QTreeWidgetItem *first = c.list->topLevelItem(0);
    QTest::mouseClick(c.list->viewport(), Qt::LeftButton, {}, c.list->visualItemRect(first).center());
    QCOMPARE(d->hostText(), QStringLiteral("chat.ufa.example"));
    QCOMPARE(d->portText(), QStringLiteral("2010"));

    QCOMPARE(m_site.requests().size(), 1);
    const QByteArray head = m_site.requests().first();
    QCOMPARE(HttpTestServer::requestLine(head), QByteArray("GET /mirror1/zarniksrv.dat HTTP/1.1"));
    QCOMPARE(HttpTestServer::headerValues(head, "User-Agent"), QList<QByteArray>{"Mozilla/3.0 (compatible; Indy Library)"});
    QCOMPARE(HttpTestServer::headerValues(head, "Accept"), QList<QByteArray>{"text/html, */*"});
}

void ConnectDialogTest::refreshFailures_data()
{
    QTest::addColumn<int>("mode"); // -1: nothing listens
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");     // what the top-level display shows, in part
    QTest::addColumn<QStringList>("names"); // of the rows afterwards

    using M = HttpTestServer::Mode;
    QStringList builtIn;
    for (const ServerEntry &e : serverlist::builtInServers())
        builtIn << e.Name;
    const QString local = serverlist::localNetwork().Name;
    QTest::newRow("404: the rows are gone") << int(M::NotFound) << QByteArray() << QStringLiteral("Not Found")
                                            << QStringList{};
    QTest::newRow("refused: no answer, the rows stay") << -1 << QByteArray() << QStringLiteral("refused") << builtIn;
    QTest::newRow("50 MB refused") << int(M::HugeBody) << QByteArray()
                                   << HttpFetch::tooLargeMessage(DirectoryDownload::kMaxBodyBytes) << QStringList{};
    QTest::newRow("empty file: the local network only") << int(M::Serve) << QByteArray() << QString()
                                                        << QStringList{local};
    QTest::newRow("icon not a number stops the filling")
        << int(M::Serve) << QByteArray("A|a|1|o|0|\r\nB|b|2|o|x|\r\nC|c|3|o|0|\r\n")
        << QStringLiteral("'x' is not a valid integer value") << QStringList{QStringLiteral("A")};
    QTest::newRow("no fifth bar") << int(M::Serve) << QByteArray("A|a|1|o|0|\r\nB|b|2|o|1")
                                  << QStringLiteral("'' is not a valid integer value") << QStringList{QStringLiteral("A")};
}

void ConnectDialogTest::refreshFailures()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QFETCH(QStringList, names);

    m_site.putFile(QStringLiteral("mirror1/zarniksrv.dat"), file);
    if (mode >= 0)
        m_site.mode = HttpTestServer::Mode(mode);
    else
        m_site.refuse();
    const bool failsInTransfer = mode < 0 || m_site.mode != HttpTestServer::Mode::Serve;
    QDir().mkpath(QFileInfo(cachePath()).absolutePath());
    {
        QFile old(cachePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old|cache|1|x|0|");
    }
    auto d = makeDownloadDialog();
    const Ui c(*d);
    d->refreshDirectory();
    const bool ended = waitWhileFetching(*d);
    if (mode < 0)
        QVERIFY(m_site.resume());
    QVERIFY(ended);
    if (d->directory().stage() == DirectoryDownload::Stage::Pausing)
        d->directory().pauseElapsed();

    QStringList shown;
    for (int i = 0; i < c.list->topLevelItemCount(); ++i)
        shown << c.list->topLevelItem(i)->text(0);
    QCOMPARE(shown, names);
    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(errors[0].contains(error), qPrintable(errors[0]));
    QVERIFY(boxes.isEmpty());
    // A failed download leaves the cache as it was; a received one replaces it whole.
    QCOMPARE(fileBytes(cachePath()), failsInTransfer ? QByteArray("old|cache|1|x|0|") : file);
    QVERIFY(!c.busy->isVisibleTo(d.get()));
    QVERIFY(c.refresh->isEnabled());
}

void ConnectDialogTest::systemServerAskedAtEachRefresh_data()
{
    QTest::addColumn<bool>("optionGiven");
    QTest::addColumn<QString>("systemServer");
    QTest::addColumn<QByteArray>("requestLine"); // empty: none
    const auto &m = mirrors::baseAddresses();
    QTest::newRow("no option: mirror 1") << false << QString() << QByteArray("GET /mirror1/zarniksrv.dat HTTP/1.1");
    QTest::newRow("mirror 3") << true << m[2] << QByteArray("GET /mirror3/zarniksrv.dat HTTP/1.1");
    QTest::newRow("mirror 4") << true << m[3] << QByteArray("GET /mirror4/zarniksrv.dat HTTP/1.1");
    QTest::newRow("another site: no request") << true << QStringLiteral("https://example.org") << QByteArray();
}

void ConnectDialogTest::systemServerAskedAtEachRefresh()
{
    QFETCH(bool, optionGiven);
    QFETCH(QString, systemServer);
    QFETCH(QByteArray, requestLine);
    for (int i = 1; i <= 4; ++i)
        m_site.putFile(QStringLiteral("mirror%1/zarniksrv.dat").arg(i), kDirectory);
    // The option changes while the dialog is open: each "Обновить" reads it anew.
    QString option = mirrors::baseAddresses()[1];
    auto d = optionGiven ? makeDownloadDialog([&option] { return option; }) : makeDownloadDialog();
    const Ui c(*d);
    option = systemServer;
    d->refreshDirectory();
    if (requestLine.isEmpty()) {
        // Nothing to ask: the bar has come and gone, the button is free again.
        QCOMPARE(d->directory().stage(), DirectoryDownload::Stage::Idle);
        QVERIFY(!c.busy->isVisibleTo(d.get()));
        QVERIFY(c.refresh->isEnabled());
        QVERIFY(!m_site.waitForRequests(1, 300));
        QCOMPARE(c.list->topLevelItemCount(), 6);
        return;
    }
    QVERIFY(m_site.waitForRequests(1));
    QCOMPARE(HttpTestServer::requestLine(m_site.requests().first()), requestLine);
    QVERIFY(waitWhileFetching(*d));
}

void ConnectDialogTest::cancelEndsTheDownload_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inThePause");
    QTest::addColumn<bool>("byEsc");
    using M = HttpTestServer::Mode;
    QTest::newRow("a server that never answers, Отмена") << int(M::NeverAnswer) << false << false;
    QTest::newRow("a body that never ends, Esc") << int(M::EndlessBody) << false << true;
    QTest::newRow("the pause, Отмена") << int(M::Serve) << true << false;
}

void ConnectDialogTest::cancelEndsTheDownload()
{
    QFETCH(int, mode);
    QFETCH(bool, inThePause);
    QFETCH(bool, byEsc);
    m_site.mode = HttpTestServer::Mode(mode);
    m_site.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kDirectory);
    auto d = makeDownloadDialog();
    const Ui c(*d);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));

    QTest::mouseClick(c.refresh, Qt::LeftButton);
    QVERIFY(m_site.waitForRequests(1));
    if (m_site.mode == HttpTestServer::Mode::EndlessBody)
        QVERIFY(QTest::qWaitFor([&] { return m_site.bodyBytesSent() > 1000; }));
    if (inThePause)
        QVERIFY(QTest::qWaitFor([&] { return d->directory().stage() == DirectoryDownload::Stage::Pausing; }));
    else
        QCOMPARE(d->directory().stage(), DirectoryDownload::Stage::Fetching);
    // While it runs, "Обновить" can't be pressed, and asking anyway asks nothing more.
    QVERIFY(!c.refresh->isEnabled());
    d->refreshDirectory();
    QVERIFY(!m_site.waitForRequests(2, 300));

    if (byEsc)
        QTest::keyClick(c.nick, Qt::Key_Escape);
    else
        QTest::mouseClick(c.cancel, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(chatCloses, 1);
    QCOMPARE(d->directory().stage(), DirectoryDownload::Stage::Idle);
    QVERIFY(!d->directory().pauseTimer().isActive());
    QVERIFY(!c.busy->isVisibleTo(d.get()));
    // The request is gone from the wire too.
    QVERIFY(QTest::qWaitFor([&] { return m_site.openConnections() == 0; }));
    QCOMPARE(fileBytes(cachePath()), inThePause ? kDirectory : QByteArray("<no file>"));
    QVERIFY(boxes.isEmpty());
    QVERIFY(errors.isEmpty());
}

QTEST_MAIN(ConnectDialogTest)
#include "tst_connectdialog.moc"
