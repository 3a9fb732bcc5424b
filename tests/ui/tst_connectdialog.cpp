#include "directory/ServerList.h"
#include "platform/SettingsBackend.h"
#include "settings/SettingsStore.h"
#include "ui/ConnectDialog.h"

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
    st.WriteString(P, QStringLiteral("IP"), ip);
    st.WriteString(P, QStringLiteral("Port"), port);
    st.WriteString(P, QStringLiteral("Nick"), nick);
    st.close();
}

QStringList storedValues()
{
    SettingsStore st;
    const QString missing = QStringLiteral("<missing>");
    return {st.ReadString(P, QStringLiteral("IP"), missing), st.ReadString(P, QStringLiteral("Port"), missing),
            st.ReadString(P, QStringLiteral("Nick"), missing)};
}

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

    std::unique_ptr<ConnectDialog> makeDialog()
    {
        return std::make_unique<ConnectDialog>(
            nullptr, [this] { ++chatCloses; }, [this](const QString &t) { errors << t; });
    }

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
};

void ConnectDialogTest::initTestCase()
{
    ConnectDialog::messageBoxHook = [this](QMessageBox::Icon icon, const QString &caption, const QString &text) {
        boxes.append({icon, caption, text});
    };
}

void ConnectDialogTest::init()
{
    QFile::remove(platform::settingsFilePath());
    boxes.clear();
    errors.clear();
    chatCloses = 0;
}

void ConnectDialogTest::defaultsOnEmptyStore()
{
    auto d = makeDialog();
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
    QTest::newRow("plain") << "192.0.2.44" << "4000" << "Вася";
    QTest::newRow("port not a number kept as text") << "chat.example" << "abc" << "Petya";
    QTest::newRow("blanks kept, empty kept") << "  spaced.host " << "" << " Ник ";
    QTest::newRow("largest port") << "localhost" << "65536" << "x";
}

void ConnectDialogTest::fieldsFromStore()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, nick);
    storeValues(ip, port, nick);
    auto d = makeDialog();
    QCOMPARE(d->hostText(), ip);
    QCOMPARE(d->portText(), port);
    QCOMPARE(d->nickText(), nick);
    QCOMPARE(d->Edit1->text(), ip);
    QCOMPARE(d->Edit3->text(), nick);
    QVERIFY(errors.isEmpty());
}

void ConnectDialogTest::nulByteDroppedAndLoadGoesOn()
{
    QByteArray bytes("[Software\\Zarnik Client\\Options\\Program]\r\nIP=192.0.2.9\r\nPort=");
    bytes += '\0';
    bytes += "2010\r\nNick=Vasya\r\n";
    writeSettingsFile(bytes);
    auto d = makeDialog();
    QVERIFY(errors.isEmpty());
    QCOMPARE(d->hostText(), QStringLiteral("192.0.2.9"));
    QCOMPARE(d->portText(), QStringLiteral("2010"));
    QCOMPARE(d->nickText(), QStringLiteral("Vasya"));
}

void ConnectDialogTest::windowShape()
{
    auto d = makeDialog();
    QCOMPARE(d->windowTitle(), QStringLiteral("Подключение"));
    QCOMPARE(d->minimumSize(), QSize(474, 337));
    QCOMPARE(d->maximumSize(), QSize(474, 337));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QCOMPARE(d->size(), QSize(474, 337));
    const QRect screen = d->screen()->availableGeometry();
    QVERIFY2((d->frameGeometry().center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("dialog at %1,%2").arg(d->x()).arg(d->y())));

    QCOMPARE(d->Timer1->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(d->Timer1->interval(), 100);
    QVERIFY(d->Timer1->isActive());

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
    QVERIFY(captionOf(*d, d->Edit3)->font().bold());

    for (const auto &[name, caption] : {std::pair{"ButtonConnect", "Подключиться"}, {"ButtonCancel", "Отмена"},
                                        {"ButtonRefresh", "Обновить"}, {"ButtonManual", "Вручную..."}}) {
        auto *b = d->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QCOMPARE(b->text(), QString::fromUtf8(caption));
    }
    QVERIFY(d->ButtonConnect->isDefault());
    QCOMPARE(QApplication::focusWidget(), d->Edit3);
}

void ConnectDialogTest::controlsAtOpen()
{
    storeValues(QStringLiteral("localhost"), QStringLiteral("2009"), QStringLiteral("Вася"));
    auto d = makeDialog();
    QCOMPARE(d->findChild<QLineEdit *>(QStringLiteral("Edit1")), d->Edit1);
    QCOMPARE(d->findChild<PortEdit *>(QStringLiteral("Edit2")), d->Edit2);
    QCOMPARE(d->findChild<QLineEdit *>(QStringLiteral("Edit3")), d->Edit3);
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("Label1")), d->Label1);
    QCOMPARE(d->findChild<QProgressBar *>(QStringLiteral("ProgressBarBusy")), d->ProgressBarBusy);

    // The host and port fields with their labels are off until "Вручную...".
    for (QWidget *w : {static_cast<QWidget *>(d->Edit1), static_cast<QWidget *>(d->Edit2)}) {
        QVERIFY(!w->isEnabled());
        QLabel *label = captionOf(*d, w);
        QVERIFY(label);
        QVERIFY(!label->isEnabled());
    }
    QCOMPARE(captionOf(*d, d->Edit1)->text(), QStringLiteral("Host (IP):"));
    QCOMPARE(captionOf(*d, d->Edit2)->text(), QStringLiteral("Порт:"));
    QCOMPARE(captionOf(*d, d->Edit3)->text(), QStringLiteral("Ник:"));
    QVERIFY(d->Edit3->isEnabled());
    // Even with a remembered nick the button waits for the first tick.
    QVERIFY(!d->ButtonConnect->isEnabled());
    QCOMPARE(d->Label1->text(), QStringLiteral("Всего серверов: 0"));
    QCOMPARE(d->ProgressBarBusy->minimum(), 0);
    QCOMPARE(d->ProgressBarBusy->maximum(), 0);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QVERIFY(!d->ProgressBarBusy->isVisible());
    d->setBusy(true);
    QVERIFY(d->ProgressBarBusy->isVisible());
    d->setBusy(false);
    QVERIFY(!d->ProgressBarBusy->isVisible());
}

void ConnectDialogTest::builtInRows()
{
    auto d = makeDialog();
    const QList<ServerEntry> expected = serverlist::builtInServers();
    QCOMPARE(d->ListView1->topLevelItemCount(), 6);
    const int icons[] = {4, 2, 3, 0, 0, 0};
    const char *files[] = {"srv_globe", "srv_forbidden", "srv_house", "srv_gear", "srv_network"};
    for (int i = 0; i < 6; ++i) {
        const QTreeWidgetItem *item = d->ListView1->topLevelItem(i);
        QCOMPARE(item->text(0), expected[i].Name);
        QCOMPARE(item->text(1), expected[i].Host);
        QCOMPARE(item->text(2), expected[i].Port);
        QCOMPARE(item->text(3), expected[i].Online);
        QCOMPARE(item->data(0, ConnectDialog::IconIndexRole).toInt(), icons[i]);
        // The pictures are drawn where they exist, and their absence is no failure.
        const QString resource = QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(files[icons[i]]));
        QCOMPARE(!item->icon(0).isNull(), QFile::exists(resource));
    }
    const QTreeWidgetItem *first = d->ListView1->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("Локальная сеть"));
    QCOMPARE(first->text(1), QStringLiteral("localhost"));
    QCOMPARE(first->text(2), QStringLiteral("2009"));
    QCOMPARE(first->text(3), QStringLiteral("Нет данных"));
}

void ConnectDialogTest::rowClickFillsDisabledFields()
{
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTreeWidgetItem *item = d->ListView1->topLevelItem(2);
    const QRect rect = d->ListView1->visualItemRect(item);
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(d->ListView1->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(item->isSelected());
    QCOMPARE(d->hostText(), item->text(1));
    QCOMPARE(d->portText(), item->text(2));
    QVERIFY(!d->Edit1->isEnabled());
    QVERIFY(!d->Edit2->isEnabled());

    // Another row, and the keyboard's Enter on a row, do the same.
    QTreeWidgetItem *local = d->ListView1->topLevelItem(0);
    QTest::mouseClick(d->ListView1->viewport(), Qt::LeftButton, {}, d->ListView1->visualItemRect(local).center());
    QCOMPARE(d->hostText(), QStringLiteral("localhost"));
    QCOMPARE(d->portText(), QStringLiteral("2009"));
    d->ListView1->setFocus();
    QTest::keyClick(d->ListView1, Qt::Key_Down);
    QTest::keyClick(d->ListView1, Qt::Key_Return);
    QCOMPARE(d->hostText(), d->ListView1->topLevelItem(1)->text(1));
    QVERIFY(d->isVisible());   // with no nick, Enter does not connect
}

void ConnectDialogTest::manualTogglesTwiceLeavesDisabled()
{
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QList<QWidget *> toggled = {captionOf(*d, d->Edit1), d->Edit1, captionOf(*d, d->Edit2), d->Edit2};
    QTest::mouseClick(d->ButtonManual, Qt::LeftButton);
    for (QWidget *w : toggled)
        QVERIFY(w->isEnabled());
    QVERIFY(d->Edit3->isEnabled());
    QTest::mouseClick(d->ButtonManual, Qt::LeftButton);
    for (QWidget *w : toggled)
        QVERIFY(!w->isEnabled());
    QVERIFY(d->Edit3->isEnabled());
}

void ConnectDialogTest::countLabelFollowsRows()
{
    auto d = makeDialog();
    d->Timer1Timer();
    QCOMPARE(d->Label1->text(), QStringLiteral("Всего серверов: 6"));
    d->setServers({serverlist::localNetwork()});
    QVERIFY(QTest::qWaitFor([&] { return d->Label1->text() == QStringLiteral("Всего серверов: 1"); }));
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
    d->Edit3->setText(nick);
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
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Это имя нельзя использовать в данном клиенте!"));
    QCOMPARE(d->nickText(), QString());
}

void ConnectDialogTest::typedLetterByLetterRefusedAtAdmin()
{
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QString seenAtBox;
    ConnectDialog::messageBoxHook = [&](QMessageBox::Icon icon, const QString &caption, const QString &text) {
        seenAtBox = d->Edit3->text();
        boxes.append({icon, caption, text});
    };
    QTest::keyClicks(d->Edit3, QStringLiteral("Adminx"));
    initTestCase();   // back to the plain recorder
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(seenAtBox, QStringLiteral("Admin"));
    QCOMPARE(d->nickText(), QStringLiteral("x"));
}

void ConnectDialogTest::pastedInOneStepAccepted()
{
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QGuiApplication::clipboard()->setText(QStringLiteral("Adminx"));
    if (QGuiApplication::clipboard()->text() != QStringLiteral("Adminx"))
        QSKIP("no clipboard on this platform");
    d->Edit3->setFocus();
    d->Edit3->paste();
    QVERIFY(boxes.isEmpty());
    QCOMPARE(d->nickText(), QStringLiteral("Adminx"));
}

void ConnectDialogTest::connectButtonFollowsNick()
{
    auto d = makeDialog();
    QVERIFY(!d->ButtonConnect->isEnabled());
    d->Edit3->setText(QStringLiteral("Вася"));
    QVERIFY(QTest::qWaitFor([&] { return d->ButtonConnect->isEnabled(); }));
    d->Edit3->clear();
    QVERIFY(QTest::qWaitFor([&] { return !d->ButtonConnect->isEnabled(); }));
    // The tick itself decides.
    d->Edit3->setText(QStringLiteral("a"));
    d->Timer1Timer();
    QVERIFY(d->ButtonConnect->isEnabled());
    d->Edit3->clear();
    d->Timer1Timer();
    QVERIFY(!d->ButtonConnect->isEnabled());
}

void ConnectDialogTest::enterWithEmptyNickDoesNothing()
{
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->Timer1Timer();
    d->Edit3->setFocus();
    QTest::keyClick(d->Edit3, Qt::Key_Return);
    QTest::keyClick(d->Edit3, Qt::Key_Enter);
    QVERIFY(d->isVisible());
    QCOMPARE(chatCloses, 0);
    QCOMPARE(storedValues()[0], QStringLiteral("<missing>"));   // not closed, nothing stored
}

void ConnectDialogTest::enterConnects()
{
    auto d = makeDialog();
    d->Edit3->setText(QStringLiteral("Вася"));
    int result = -1;
    QTimer::singleShot(0, d.get(), [&] {
        QVERIFY(QTest::qWaitFor([&] { return d->ButtonConnect->isEnabled(); }));
        QTest::keyClick(d->Edit3, Qt::Key_Return);
    });
    result = d->exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(chatCloses, 0);
    QCOMPARE(storedValues(), (QStringList{"localhost", "2009", "Вася"}));
}

void ConnectDialogTest::escCancelsAndClosesChat()
{
    auto d = makeDialog();
    d->Edit3->setText(QStringLiteral("Вася"));
    QTimer::singleShot(0, d.get(), [&] {
        QVERIFY(QTest::qWaitFor([&] { return d->ButtonConnect->isEnabled(); }));
        QTest::keyClick(d->Edit3, Qt::Key_Escape);
    });
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    QCOMPARE(chatCloses, 1);
}

void ConnectDialogTest::cancelButtonClosesChat()
{
    auto d = makeDialog();
    QTimer::singleShot(0, d.get(), [&] { QTest::mouseClick(d->ButtonCancel, Qt::LeftButton); });
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    QCOMPARE(chatCloses, 1);
}

void ConnectDialogTest::closeBoxKeepsChat()
{
    auto d = makeDialog();
    d->Edit3->setText(QStringLiteral("Вася"));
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
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(d->ButtonManual, Qt::LeftButton);
    d->Edit1->setText(QStringLiteral(" 192.0.2.200 "));
    d->Edit2->setText(QStringLiteral("abc"));
    d->Edit3->setText(QStringLiteral("Петя"));
    d->Timer1Timer();
    if (how == u"cancel")
        QTest::mouseClick(d->ButtonCancel, Qt::LeftButton);
    else if (how == u"esc")
        QTest::keyClick(d->Edit1, Qt::Key_Escape);
    else if (how == u"close")
        d->close();
    else
        QTest::mouseClick(d->ButtonConnect, Qt::LeftButton);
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
    d->Edit3->setText(QStringLiteral("first"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->close();
    QCOMPARE(storedValues()[2], QStringLiteral("first"));
    // What the caller does to the fields afterwards is not remembered.
    d->Edit3->setText(QStringLiteral("later"));
    d.reset();
    QCOMPARE(storedValues()[2], QStringLiteral("first"));
}

void ConnectDialogTest::storedOnDestructionWhenNeverShown()
{
    auto d = makeDialog();
    d->Edit3->setText(QStringLiteral("Вася"));
    QCOMPARE(storedValues()[2], QStringLiteral("<missing>"));
    d.reset();
    QCOMPARE(storedValues(), (QStringList{"localhost", "2009", "Вася"}));
}

void ConnectDialogTest::portField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("largest") << "65536" << "65536";
    QTest::newRow("zero") << "0" << "0";
    QTest::newRow("beyond refused") << "65537" << "6553";
    QTest::newRow("letters refused") << "2a0b09" << "2009";
    QTest::newRow("sign refused") << "-5" << "5";
    QTest::newRow("left empty") << "" << "";
}

void ConnectDialogTest::portField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(d->ButtonManual, Qt::LeftButton);
    d->Edit2->setFocus();
    auto *line = d->Edit2->findChild<QLineEdit *>();
    QVERIFY(line);
    line->selectAll();
    QTest::keyClick(d->Edit2, Qt::Key_Delete);
    QCOMPARE(d->portText(), QString());
    QTest::keyClicks(d->Edit2, typed);
    QCOMPARE(d->portText(), shown);
    // Leaving the field keeps the text as it is.
    d->Edit3->setFocus();
    QCOMPARE(d->portText(), shown);
}

void ConnectDialogTest::portStoredTextKeptAndStepped()
{
    storeValues(QStringLiteral("localhost"), QStringLiteral("65535"), QString());
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(d->ButtonManual, Qt::LeftButton);
    d->Edit2->setFocus();
    QTest::keyClick(d->Edit2, Qt::Key_Up);
    QCOMPARE(d->portText(), QStringLiteral("65536"));
    QTest::keyClick(d->Edit2, Qt::Key_Up);
    QCOMPARE(d->portText(), QStringLiteral("65536"));
    d->Edit2->setText(QStringLiteral("0"));
    QTest::keyClick(d->Edit2, Qt::Key_Down);
    QCOMPARE(d->portText(), QStringLiteral("0"));
    QTest::keyClick(d->Edit2, Qt::Key_Up);
    QCOMPARE(d->portText(), QStringLiteral("1"));

    // A stored text that is no number stays shown as it is, also after leaving the field.
    d->Edit2->setText(QStringLiteral("abc"));
    d->Edit3->setFocus();
    QCOMPARE(d->portText(), QStringLiteral("abc"));
}

void ConnectDialogTest::fillListFromCache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Servers.dat"));
    auto d = makeDialog();

    d->fillListFromCache(path);
    QCOMPARE(d->ListView1->topLevelItemCount(), 0);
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
    d->fillListFromCache(path);
    QCOMPARE(d->ListView1->topLevelItemCount(), 1);
    QCOMPARE(d->ListView1->topLevelItem(0)->text(0), QStringLiteral(" Чат "));
    QCOMPARE(d->ListView1->topLevelItem(0)->data(0, ConnectDialog::IconIndexRole).toInt(), 3);
    QCOMPARE(errors, QStringList{QStringLiteral("'x' is not a valid integer value")});
    QCOMPARE(boxes.size(), 1);

    // A row keeps its blanks when it is copied into the host field.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTreeWidgetItem *row = d->ListView1->topLevelItem(0);
    QTest::mouseClick(d->ListView1->viewport(), Qt::LeftButton, {}, d->ListView1->visualItemRect(row).center());
    QCOMPARE(d->hostText(), QStringLiteral(" h1 "));
    QCOMPARE(d->portText(), QStringLiteral("2010"));

    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("A|h1|2010|24|3|\r\n");
    f.close();
    d->fillListFromCache(path);
    QCOMPARE(d->ListView1->topLevelItemCount(), 2);
    QCOMPARE(d->ListView1->topLevelItem(1)->text(0), QStringLiteral("Локальная сеть"));
    QCOMPARE(d->ListView1->topLevelItem(1)->data(0, ConnectDialog::IconIndexRole).toInt(), 4);
    QCOMPARE(errors.size(), 1);
}

void ConnectDialogTest::textsFitAndScreenshot()
{
    storeValues(QStringLiteral("localhost"), QStringLiteral("2009"), QStringLiteral("Вася"));
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->Timer1Timer();
    d->ListView1->topLevelItem(1)->setSelected(true);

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
    for (QWidget *w : {static_cast<QWidget *>(d->ListView1), static_cast<QWidget *>(d->Edit1),
                       static_cast<QWidget *>(d->Edit2), static_cast<QWidget *>(d->Edit3)})
        QVERIFY(d->rect().contains(w->geometry()));
    // All four columns are in view without scrolling sideways.
    QVERIFY(d->ListView1->viewport()->width() >= 170 + 125 + 38 + 102);

}

QTEST_MAIN(ConnectDialogTest)
#include "tst_connectdialog.moc"
