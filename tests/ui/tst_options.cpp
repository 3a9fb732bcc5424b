#include "directory/Mirrors.h"
#include "wire/Codec.h"
#include "platform/SettingsBackend.h"
#include "protocol/ClientState.h"
#include "settings/Options.h"
#include "settings/SettingsStore.h"
#include "ui/NumberField.h"
#include "settings/UserOptions.h"
#include "ui/OptionsController.h"
#include "ui/OptionsDialog.h"
#include "ui/OptionsReactions.h"
#include "ui/ThemeEngine.h"
#include "session/ChatClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Records every call the options make on the main window, in order.
class FakeReactions : public OptionsReactions {
public:
    void setStayOnTop(bool on) override { log(u"setStayOnTop"_s, on); }
    void setTopPanelVisible(bool on) override { log(u"setTopPanelVisible"_s, on); }
    void setPrivateChatLayout(bool on) override { log(u"setPrivateChatLayout"_s, on); }
    void chooseSmileSet(const QString &setName) override { calls << u"chooseSmileSet(%1)"_s.arg(setName); }
    void setPaneFont(const QString &family) override { calls << u"setPaneFont(%1)"_s.arg(family); }

    QStringList calls;

private:
    void log(const QString &name, bool on) { calls << name + (on ? u"(true)"_s : u"(false)"_s); }
};

const QString kSection = u"Software\\Zarnik Client\\Options\\Program"_s;
// The session's part of the options as the defaults leave it (see sessionEffects()).
const QString kDefaultSession = u"connect 0, away 600000, na 1200000, ports 1000 1001"_s;

void removeStore() { QFile::remove(platform::settingsFilePath()); }

void storeValues(const QList<std::pair<QString, QString>> &values)
{
    SettingsStore st;
    for (const auto &[name, value] : values)
        st.writeString(kProgramSection.toString(), name, value);
    QVERIFY(st.close());
}

void writeStoreFile(const QByteArray &bytes)
{
    const QString path = platform::settingsFilePath();
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The values of the one section, as name -> raw value bytes.
QMap<QString, QByteArray> storedSection()
{
    QFile f(platform::settingsFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QByteArray> values;
    bool inSection = false;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            inSection = codec::decode(line) == u'[' + kSection + u']';
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (inSection && eq > 0)
            values.insert(codec::decode(line.left(eq)), line.mid(eq + 1));
    }
    return values;
}

// Every option in the order the store holds them, as "Name=value", for whole-record compares.
QStringList describe(const Options &o)
{
    const auto b = [](bool v) { return v ? u"1"_s : u"0"_s; };
    return {u"Sounds="_s + b(o.Sounds),
            u"Skin="_s + b(o.Skin),
            u"NewUser="_s + b(o.NewUser),
            u"Files="_s + b(o.Files),
            u"AlwaysOnTop="_s + b(o.AlwaysOnTop),
            u"TimeOnChat="_s + b(o.TimeOnChat),
            u"AutoConnect="_s + b(o.AutoConnect),
            u"History="_s + b(o.History),
            u"PrivateChat="_s + b(o.PrivateChat),
            u"SendYouWrite="_s + b(o.SendYouWrite),
            u"SendWeWrite="_s + b(o.SendWeWrite),
            u"Smiles="_s + o.Smiles,
            u"SkinName="_s + o.SkinName,
            u"Panel="_s + b(o.Panel),
            u"PMessage="_s + b(o.PMessage),
            u"Informers="_s + b(o.Informers),
            u"Autostatus="_s + b(o.Autostatus),
            u"ServerNews="_s + b(o.ServerNews),
            u"SystemServer="_s + o.SystemServer,
            u"CountMessages="_s + QString::number(o.CountMessages),
            u"Font="_s + QString::number(o.Font),
            u"AutoAway="_s + QString::number(o.AutoAway),
            u"AutoNA="_s + QString::number(o.AutoNA),
            u"SkinColors="_s + QString::number(o.SkinColors),
            u"SkinSaturation="_s + QString::number(o.SkinSaturation),
            u"PortFS="_s + QString::number(o.PortFS),
            u"PortFC="_s + QString::number(o.PortFC),
            u"DesktopNotifications="_s + b(o.DesktopNotifications),
            u"AcceptAlways="_s + b(o.AcceptAlways),
            u"DefaultFileName="_s + o.DefaultFileName,
            u"JoinLeaveLines="_s + b(o.JoinLeaveLines)};
}

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeReactions> reactions;
    std::unique_ptr<ThemeEngine> themes;
    std::unique_ptr<ChatClient> client;
    UserOptions *values = nullptr;
    std::unique_ptr<OptionsController> controller;
    platform::Result<> loaded;

    // The start-up's load, as the program runs it, then the dialog over its result.
    void loadOptions()
    {
        controller.reset();
        client = std::make_unique<ChatClient>();
        values = &client->userOptions();
        loaded = client->load();
        controller = std::make_unique<OptionsController>(*client, *reactions, themes.get());
        controller->applyLoaded();
    }
    // What the options have put into effect in the real session: the reconnect switch, the
    // two idle intervals and the endpoints' ports.
    QString sessionEffects() const
    {
        const ChatSession &s = client->session();
        auto &session = const_cast<ChatSession &>(s);
        return u"connect %1, away %2, na %3, ports %4 %5"_s.arg(int(s.autoConnectEnabled()))
            .arg(session.autoAwayTimer().interval())
            .arg(session.autoNotAvailableTimer().interval())
            .arg(s.transferDataPort())
            .arg(s.transferAckPort());
    }
    std::unique_ptr<OptionsDialog> makeDialog()
    {
        loadOptions();
        return std::make_unique<OptionsDialog>(nullptr, *controller);
    }
    // Shutdown: the dialog goes, the options are saved.
    void shutDown(std::unique_ptr<OptionsDialog> &d)
    {
        d.reset();
        QVERIFY(client->save());
    }

private Q_SLOTS:
    void numberFieldTakesOnlyASignedWholeNumber_data();
    void numberFieldTakesOnlyASignedWholeNumber();
    void init()
    {
        removeStore();
        reactions = std::make_unique<FakeReactions>();
        themes = std::make_unique<ThemeEngine>();
    }
    void cleanup()
    {
        // Back to the system look, so that no test sees another's theme.
        if (themes)
            themes->setActive(false);
        controller.reset();
        values = nullptr;
        client.reset();
        reactions.reset();
        themes.reset();
    }

    void controlsHaveTheirCaptionsAndInitialStates_data();
    void controlsHaveTheirCaptionsAndInitialStates();
    void layoutAndPages();
    void emptyStoreGivesDefaultsAndNoReactions();
    void storedValuesReactInLoadOrder_data();
    void storedValuesReactInLoadOrder();
    void storedValuesReachTheControls();
    void readingRules_data();
    void readingRules();
    void skinOffKeepsTheInitialSkinName();
    void nulByteIsDroppedAndTheLoadGoesOn();
    void saveWritesEveryValueAsText();
    void saveHappensOnce();
    void closingTheDialogWritesTheOptions_data();
    void closingTheDialogWritesTheOptions();
    void numberFieldReading_data();
    void numberFieldReading();
    void messageCountIsClampedOnFocusLoss();
    void cancelKeepsEndpointPortsAndOkAppliesThem();
    void completeStartupAppliesChoosers_data();
    void completeStartupAppliesChoosers();
    void fontIndexBeyondTheListSelectsNothing();
    void smileSetSelection_data();
    void smileSetSelection();
    void themeSelectionFollowsTheSkinSwitch();
    void slidersDriveHueAndSaturation();
    void defaultsButtonResetsEveryStoredOption();
    void fontListIsSortedAndCheapToBuild();
    void holderChangesTakeEffectWithoutTheDialog_data();
    void holderChangesTakeEffectWithoutTheDialog();
    void dialogMadeLaterShowsTheHolder();

    void themeTableAndPalettes();
    void themesAreReadable();
    void hueAndSaturationAdjustThePalette();
    void switchingOffRestoresTheSystemLook();

    void screenshots();
};

void TestOptions::controlsHaveTheirCaptionsAndInitialStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("checked");
    QTest::newRow("sCheckBox4") << u"sCheckBox4"_s << u"Поверх всех окон"_s << true;
    QTest::newRow("sCheckBox14") << u"sCheckBox14"_s << u"Информеры"_s << true;
    QTest::newRow("sCheckBox16") << u"sCheckBox16"_s << u"Новости сервера"_s << true;
    QTest::newRow("sCheckBox15") << u"sCheckBox15"_s << u"Использовать автостатус"_s << true;
    QTest::newRow("sCheckBox12") << u"sCheckBox12"_s << u"Отображать основную панель"_s << false;
    QTest::newRow("sCheckBox1") << u"sCheckBox1"_s << u"Использовать скин"_s << true;
    QTest::newRow("sCheckBox6") << u"sCheckBox6"_s << u"Держать связь"_s << false;
    QTest::newRow("sCheckBox5") << u"sCheckBox5"_s << u"Добавлять время в разговор"_s << true;
    QTest::newRow("sCheckBox9") << u"sCheckBox9"_s << u"Посылать запрос \"Вы печатаете\""_s << true;
    QTest::newRow("sCheckBox10") << u"sCheckBox10"_s << u"Принимать запрос \"Вам печатают\""_s << true;
    QTest::newRow("CheckBox2") << u"CheckBox2"_s << u"Использовать звуки"_s << true;
    QTest::newRow("sCheckBox13") << u"sCheckBox13"_s << u"Уведомлять о приватном сообщении"_s << true;
    QTest::newRow("sCheckBox2") << u"sCheckBox2"_s << u"Оповещать о новом пользователе в сети"_s << true;
    QTest::newRow("sCheckBox3") << u"sCheckBox3"_s << u"Разрешить передачу файлов"_s << false;
    QTest::newRow("sCheckBox11") << u"sCheckBox11"_s << u"Принимать всегда"_s << false;
    QTest::newRow("sCheckBox7") << u"sCheckBox7"_s << u"Сохранять историю"_s << true;
    QTest::newRow("sCheckBox8") << u"sCheckBox8"_s << u"Личные сообщения в отдельном чате"_s << false;
    QTest::newRow("CheckBoxDesktopNotifications")
        << u"CheckBoxDesktopNotifications"_s << u"Системные уведомления о личных сообщениях"_s << true;
    QTest::newRow("CheckBoxJoinLeave") << u"CheckBoxJoinLeave"_s << u"Показывать в чате, кто вошёл и кто вышел"_s << false;
}

void TestOptions::controlsHaveTheirCaptionsAndInitialStates()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, checked);
    // An empty store: what the controls show is their initial state.
    const auto dialog = makeDialog();
    auto *box = dialog->findChild<QCheckBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->text(), caption);
    QCOMPARE(box->isChecked(), checked);
}

void TestOptions::layoutAndPages()
{
    const auto d = makeDialog();
    QCOMPARE(d->windowTitle(), u"Настройки"_s);
    QCOMPARE(d->size(), QSize(480, 320));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QCOMPARE(d->font().family(), u"Tahoma"_s);
    QCOMPARE(d->font().pixelSize(), 11);
    QVERIFY(d->okButton->isDefault());
    QCOMPARE(d->okButton->text(), u"OK"_s);
    QCOMPARE(d->cancelButton->text(), u"Отмена"_s);
    QCOMPARE(d->defaultsButton->text(), u"По умолчанию"_s);

    const QStringList names = {u"Общие"_s, u"Вид"_s, u"Соединение"_s, u"Контакты"_s,
                               u"Уведомления"_s, u"Передача файлов"_s, u"Другое"_s};
    QCOMPARE(d->pageList->count(), names.size());
    QCOMPARE(d->pageStack->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(d->pageList->item(i)->text(), names[i]);
        // Each page opens with its name as a bold italic heading.
        const auto labels = d->pageStack->widget(i)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first()->text(), names[i]);
        QVERIFY(labels.first()->font().bold());
        QVERIFY(labels.first()->font().italic());
        QCOMPARE(labels.first()->font().pixelSize(), 16);
    }
    QCOMPARE(d->pageStack->currentIndex(), 0);

    // Clicking a page name shows that page; the dialog remembers it.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QRect row = d->pageList->visualItemRect(d->pageList->item(3));
    QTest::mouseClick(d->pageList->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(d->pageStack->currentIndex(), 3);
    QCOMPARE(d->pageStack->currentWidget()->accessibleName(), u"Контакты"_s);
    d->hide();
    d->show();
    QCOMPARE(d->pageStack->currentIndex(), 3);
    // A dialog made anew opens on the first page.
    const auto again = std::make_unique<OptionsDialog>(nullptr, *controller);
    QCOMPARE(again->pageStack->currentIndex(), 0);
    QCOMPARE(again->pageList->currentRow(), 0);

    QCOMPARE(d->chooser(&Options::Smiles)->objectName(), u"sComboBox1"_s);
    QVERIFY(d->chooser(&Options::Smiles)->isEditable());
    QVERIFY(d->chooser(&Options::SkinName)->isEditable());
    QVERIFY(d->chooser(&Options::SystemServer)->isEditable());
    QVERIFY(!d->fontChooser->isEditable());
    QStringList smileItems, skinItems, mirrorItems;
    for (int i = 0; i < d->chooser(&Options::Smiles)->count(); ++i)
        smileItems << d->chooser(&Options::Smiles)->itemText(i);
    for (int i = 0; i < d->chooser(&Options::SkinName)->count(); ++i)
        skinItems << d->chooser(&Options::SkinName)->itemText(i);
    for (int i = 0; i < d->chooser(&Options::SystemServer)->count(); ++i)
        mirrorItems << d->chooser(&Options::SystemServer)->itemText(i);
    QCOMPARE(smileItems, smileSetNames());
    QCOMPARE(skinItems, skinNames());
    QCOMPARE(mirrorItems, (QStringList{mirrors::baseAddresses().begin(), mirrors::baseAddresses().end()}));
    QCOMPARE(d->slider(&Options::SkinColors)->minimum(), 0);
    QCOMPARE(d->slider(&Options::SkinColors)->maximum(), 1000);
    QCOMPARE(d->slider(&Options::SkinSaturation)->minimum(), 0);
    QCOMPARE(d->slider(&Options::SkinSaturation)->maximum(), 50);
    QCOMPARE(d->textField(&Options::DefaultFileName)->text(), u"NEW_FILE.file"_s);
    QCOMPARE(values->options().DefaultFileName, u"NEW_FILE.file"_s);
    QVERIFY(!values->options().AcceptAlways);
    // Files are taken without the question only where file transfer is allowed.
    QVERIFY(!d->checkBox(&Options::AcceptAlways)->isEnabled());
    d->checkBox(&Options::Files)->setChecked(true);
    QVERIFY(d->checkBox(&Options::AcceptAlways)->isEnabled());
    d->checkBox(&Options::Files)->setChecked(false);
    QVERIFY(!d->checkBox(&Options::AcceptAlways)->isEnabled());
    QCOMPARE(values->options().PortFS, 1000);
    QCOMPARE(values->options().PortFC, 1001);

    // Every field can be found by its label.
    for (QLabel *label : d->findChildren<QLabel *>())
        if (label->text().endsWith(u':'))
            QVERIFY2(label->buddy(), qPrintable(label->text()));
}

void TestOptions::emptyStoreGivesDefaultsAndNoReactions()
{
    const auto d = makeDialog();
    Options expected;
    // Without a stored value the font is the system's sans-serif.
    expected.Font = OptionsController::systemSansFontIndex();
    QCOMPARE(describe(values->options()), describe(expected));
    // With every value at its initial state nothing reacts; the endpoints get their ports.
    QCOMPARE(reactions->calls, QStringList{});
    QCOMPARE(sessionEffects(), kDefaultSession);
    QCOMPARE(client->session().state().UserRecord, 4);
    QCOMPARE(client->session().state().Banned, false);
    QVERIFY(themes->isActive());
    QCOMPARE(themes->activeTheme(), u"Snow Leopard (internal)"_s);
}

void TestOptions::storedValuesReactInLoadOrder_data()
{
    using Values = QList<std::pair<QString, QString>>;
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QStringList>("expected"); // on the window
    QTest::addColumn<QString>("session");      // in the session

    QTest::newRow("AlwaysOnTop off") << Values{{u"AlwaysOnTop"_s, u"0"_s}}
                                     << QStringList{u"setStayOnTop(false)"_s} << kDefaultSession;
    QTest::newRow("PrivateChat on") << Values{{u"PrivateChat"_s, u"1"_s}}
                                    << QStringList{u"setPrivateChatLayout(true)"_s} << kDefaultSession;
    QTest::newRow("AutoConnect on") << Values{{u"AutoConnect"_s, u"1"_s}} << QStringList{}
                                    << u"connect 1, away 600000, na 1200000, ports 1000 1001"_s;
    QTest::newRow("Panel on") << Values{{u"Panel"_s, u"1"_s}}
                              << QStringList{u"setTopPanelVisible(true)"_s} << kDefaultSession;
    QTest::newRow("same as initial") << Values{{u"AlwaysOnTop"_s, u"1"_s}, {u"AutoAway"_s, u"10"_s}, {u"AutoNA"_s, u"20"_s}, {u"Panel"_s, u"0"_s}}
                                     << QStringList{} << kDefaultSession;
    QTest::newRow("minutes") << Values{{u"AutoAway"_s, u"5"_s}, {u"AutoNA"_s, u"0"_s}} << QStringList{}
                             << u"connect 0, away 300000, na 0, ports 1000 1001"_s;
    QTest::newRow("ports") << Values{{u"PortFS"_s, u"2000"_s}, {u"PortFC"_s, u"2001"_s}} << QStringList{}
                           << u"connect 0, away 600000, na 1200000, ports 2000 2001"_s;
    QTest::newRow("choosers fire nothing")
        << Values{{u"Smiles"_s, u"Kolobok"_s}, {u"SkinName"_s, u"Pulsar"_s}, {u"Font"_s, u"3"_s}, {u"SystemServer"_s, u"http://elsewhere"_s}}
        << QStringList{} << kDefaultSession;
    // Written in another order, they still react in the order of the load.
    QTest::newRow("order") << Values{{u"AutoAway"_s, u"3"_s}, {u"Panel"_s, u"1"_s}, {u"PrivateChat"_s, u"1"_s}, {u"AutoConnect"_s, u"1"_s}, {u"AlwaysOnTop"_s, u"0"_s}}
                           << QStringList{u"setStayOnTop(false)"_s, u"setPrivateChatLayout(true)"_s,
                                          u"setTopPanelVisible(true)"_s}
                           << u"connect 1, away 180000, na 1200000, ports 1000 1001"_s;
}

void TestOptions::storedValuesReactInLoadOrder()
{
    using Values = QList<std::pair<QString, QString>>;
    QFETCH(Values, stored);
    QFETCH(QStringList, expected);
    QFETCH(QString, session);
    storeValues(stored);
    const auto d = makeDialog();
    QCOMPARE(reactions->calls, expected);
    QCOMPARE(sessionEffects(), session);
}

void TestOptions::storedValuesReachTheControls()
{
    storeValues({{u"Sounds"_s, u"0"_s},
                 {u"Skin"_s, u"0"_s},
                 {u"Files"_s, u"1"_s},
                 {u"Smiles"_s, u"Zarnik"_s},
                 {u"SystemServer"_s, mirrors::baseAddresses()[2]},
                 {u"CountMessages"_s, u"120"_s},
                 {u"Record"_s, u"17"_s},
                 {u"Ban"_s, u"1"_s},
                 {u"PortFS"_s, u"1500"_s},
                 {u"PortFC"_s, u"1501"_s},
                 {u"SkinColors"_s, u"500"_s},
                 {u"SkinSaturation"_s, u"99"_s},
                 {u"DesktopNotifications"_s, u"0"_s},
                 {u"acceptalways"_s, u"1"_s},
                 {u"DefaultFileName"_s, u"входящий.bin"_s}});
    const auto d = makeDialog();
    QCOMPARE(d->checkBox(&Options::Sounds)->isChecked(), false);
    // The two transfer settings of this program's own, whatever the case of their names.
    QCOMPARE(d->checkBox(&Options::AcceptAlways)->isChecked(), true);
    QVERIFY(d->checkBox(&Options::AcceptAlways)->isEnabled());
    QCOMPARE(d->textField(&Options::DefaultFileName)->text(), u"входящий.bin"_s);
    QCOMPARE(values->options().DefaultFileName, u"входящий.bin"_s);
    QCOMPARE(d->checkBox(&Options::DesktopNotifications)->isChecked(), false);
    QCOMPARE(d->checkBox(&Options::Skin)->isChecked(), false);
    QCOMPARE(d->checkBox(&Options::Files)->isChecked(), true);
    QCOMPARE(d->chooser(&Options::Smiles)->currentText(), u"Zarnik"_s);
    QCOMPARE(d->chooser(&Options::SystemServer)->currentText(), mirrors::baseAddresses()[2]);
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u"120"_s);
    QCOMPARE(client->session().state().UserRecord, 17);
    QCOMPARE(client->session().state().Banned, true);
    QCOMPARE(d->numberField(&Options::PortFS)->text(), u"1500"_s);
    QCOMPARE(d->numberField(&Options::PortFC)->text(), u"1501"_s);
    QCOMPARE(client->session().transferDataPort(), 1500);
    QCOMPARE(client->session().transferAckPort(), 1501);
    // A slider pulls the stored value into its range.
    QCOMPARE(d->slider(&Options::SkinColors)->value(), 500);
    QCOMPARE(d->slider(&Options::SkinSaturation)->value(), 50);
    // The skin switch went off first, so the theme is off and its controls disabled.
    QVERIFY(!themes->isActive());
    QVERIFY(!d->chooser(&Options::SkinName)->isEnabled());
    QVERIFY(!d->slider(&Options::SkinColors)->isEnabled());
    QVERIFY(!d->slider(&Options::SkinSaturation)->isEnabled());
    QCOMPARE(themes->hue(), 500);
    QCOMPARE(themes->saturation(), 50);
}

void TestOptions::readingRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // as describe() shows it
    QTest::newRow("count not a number") << u"CountMessages"_s << u"x"_s << u"CountMessages=30"_s;
    QTest::newRow("count empty") << u"CountMessages"_s << u""_s << u"CountMessages=30"_s;
    QTest::newRow("count above the limit") << u"CountMessages"_s << u"9999"_s << u"CountMessages=5000"_s;
    QTest::newRow("sounds five") << u"Sounds"_s << u"5"_s << u"Sounds=1"_s;
    QTest::newRow("sounds zero") << u"Sounds"_s << u"0"_s << u"Sounds=0"_s;
    QTest::newRow("files minus one") << u"Files"_s << u"-1"_s << u"Files=1"_s;
    QTest::newRow("files yes") << u"Files"_s << u"yes"_s << u"Files=0"_s;
    QTest::newRow("smiles empty stays empty") << u"Smiles"_s << u""_s << u"Smiles="_s;
    QTest::newRow("away not a number") << u"AutoAway"_s << u"ten"_s << u"AutoAway=10"_s;
    QTest::newRow("font not a number") << u"Font"_s << u"?"_s
                                       << u"Font="_s + QString::number(OptionsController::systemSansFontIndex());
    QTest::newRow("name case") << u"countmessages"_s << u"44"_s << u"CountMessages=44"_s;
}

void TestOptions::readingRules()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    storeValues({{name, stored}});
    const auto d = makeDialog();
    QVERIFY2(describe(values->options()).contains(expected), qPrintable(describe(values->options()).join(u' ')));
}

void TestOptions::skinOffKeepsTheInitialSkinName()
{
    storeValues({{u"Skin"_s, u"0"_s}, {u"SkinName"_s, u"Pulsar"_s}});
    auto d = makeDialog();
    QCOMPARE(d->chooser(&Options::SkinName)->currentText(), u"Blue Skin"_s);
    controller->completeStartup();
    QCOMPARE(themes->activeTheme(), u"Snow Leopard (internal)"_s);
    QVERIFY(!themes->isActive());
    shutDown(d);
    const auto saved = storedSection();
    QCOMPARE(saved.value(u"SkinName"_s), QByteArray("Blue Skin"));
    QCOMPARE(saved.value(u"Skin"_s), QByteArray("0"));
}

void TestOptions::nulByteIsDroppedAndTheLoadGoesOn()
{
    QByteArray file = "[" + codec::encode(kSection) + "]\r\n";
    file += "AlwaysOnTop=0\r\n";
    file += "PrivateChat=1\r\n";
    file += QByteArray("Smiles=Kolo\0bok\r\n", 17);
    file += "Panel=1\r\n";
    file += "Record=40\r\n";
    file += "PortFS=3000\r\n";
    file += "AutoAway=1\r\n";
    writeStoreFile(file);

    const auto d = makeDialog();
    // No error, so no box at start-up: the value reads as text without the NUL, and every
    // value after it is loaded.
    QVERIFY2(loaded, qPrintable(loaded.error()));
    QCOMPARE(d->chooser(&Options::Smiles)->currentText(), u"Kolobok"_s);
    QCOMPARE(d->checkBox(&Options::Panel)->isChecked(), true);
    QCOMPARE(d->numberField(&Options::PortFS)->text(), u"3000"_s);
    QCOMPARE(d->numberField(&Options::AutoAway)->text(), u"1"_s);
    QCOMPARE(client->session().state().UserRecord, 40);
    QCOMPARE(client->session().transferDataPort(), 3000);
}

void TestOptions::saveWritesEveryValueAsText()
{
    auto d = makeDialog();
    d->checkBox(&Options::AlwaysOnTop)->setChecked(false);
    d->checkBox(&Options::Files)->setChecked(true);
    d->chooser(&Options::Smiles)->setEditText(u"Something typed"_s);
    d->chooser(&Options::SkinName)->setEditText(u"Dark Glass"_s);
    d->chooser(&Options::SystemServer)->setEditText(mirrors::baseAddresses()[3]);
    d->numberField(&Options::CountMessages)->setText(u"77"_s);
    d->numberField(&Options::AutoAway)->setText(u""_s);
    d->numberField(&Options::AutoNA)->setText(u"45"_s);
    d->slider(&Options::SkinColors)->setValue(300);
    d->slider(&Options::SkinSaturation)->setValue(7);
    d->checkBox(&Options::DesktopNotifications)->setChecked(false);
    d->checkBox(&Options::AcceptAlways)->setChecked(true);
    d->textField(&Options::DefaultFileName)->setText(u"входящий.bin"_s);
    // The fields' ports were never confirmed: the endpoints' ports are what is saved.
    d->numberField(&Options::PortFS)->setText(u"4000"_s);
    client->session().setTransferPorts(1500, 1501);
    client->session().state().UserRecord = 12;
    client->session().state().Banned = true;
    const int font = values->options().Font;
    shutDown(d);

    const QMap<QString, QByteArray> expected = {
        {u"Sounds"_s, "1"}, {u"Skin"_s, "1"}, {u"NewUser"_s, "1"}, {u"Files"_s, "1"}, {u"AlwaysOnTop"_s, "0"}, {u"TimeOnChat"_s, "1"}, {u"AutoConnect"_s, "0"}, {u"History"_s, "1"}, {u"PrivateChat"_s, "0"}, {u"SendYouWrite"_s, "1"}, {u"SendWeWrite"_s, "1"}, {u"Smiles"_s, "Something typed"}, {u"SkinName"_s, "Dark Glass"}, {u"Panel"_s, "0"}, {u"PMessage"_s, "1"}, {u"Informers"_s, "1"}, {u"Autostatus"_s, "1"}, {u"ServerNews"_s, "1"}, {u"SystemServer"_s, mirrors::baseAddresses()[3].toLatin1()}, {u"CountMessages"_s, "77"}, {u"Font"_s, QByteArray::number(font)}, {u"AutoAway"_s, "0"}, {u"AutoNA"_s, "45"}, {u"SkinColors"_s, "300"}, {u"SkinSaturation"_s, "7"}, {u"PortFS"_s, "1500"}, {u"PortFC"_s, "1501"}, {u"Record"_s, "12"}, {u"Ban"_s, "1"}, {u"IG"_s, "0"}, {u"DesktopNotifications"_s, "0"}, {u"AcceptAlways"_s, "1"}, {u"DefaultFileName"_s, "\xe2\xf5\xee\xe4\xff\xf9\xe8\xe9.bin"}, {u"JoinLeaveLines"_s, "0"}};
    QCOMPARE(storedSection(), expected);
}

void TestOptions::saveHappensOnce()
{
    auto d = makeDialog();
    QVERIFY(client->save());
    QCOMPARE(storedSection().value(u"AlwaysOnTop"_s), QByteArray("1"));
    d->checkBox(&Options::AlwaysOnTop)->setChecked(false);
    shutDown(d);
    // The destructor does not write a second time.
    QCOMPARE(storedSection().value(u"AlwaysOnTop"_s), QByteArray("1"));
}

void TestOptions::closingTheDialogWritesTheOptions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("portFS");
    // "OK" applies the typed port first; "Отмена" keeps the endpoint's, as at shutdown.
    QTest::newRow("OK") << u"ok"_s << QByteArray("4000");
    QTest::newRow("Отмена") << u"cancel"_s << QByteArray("1000");
    QTest::newRow("close box") << u"close"_s << QByteArray("1000");
}

// A crash after "OK" loses nothing: the options are in the store as soon as the dialog
// closes, not only at the end of the run.
void TestOptions::closingTheDialogWritesTheOptions()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, portFS);
    auto d = makeDialog();
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    d->checkBox(&Options::AlwaysOnTop)->setChecked(false);
    d->checkBox(&Options::JoinLeaveLines)->setChecked(true);
    d->numberField(&Options::PortFS)->setText(u"4000"_s);
    QVERIFY(storedSection().value(u"AlwaysOnTop"_s).isEmpty());
    if (button == u"ok"_s)
        QTest::mouseClick(d->okButton, Qt::LeftButton);
    else if (button == u"cancel"_s)
        QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    else
        d->close();
    QVERIFY(!d->isVisible());
    QCOMPARE(storedSection().value(u"AlwaysOnTop"_s), QByteArray("0"));
    QCOMPARE(storedSection().value(u"JoinLeaveLines"_s), QByteArray("1"));
    QCOMPARE(storedSection().value(u"PortFS"_s), portFS);

    // Later changes are written by the next close, and the shutdown still writes its own.
    d->show();
    d->checkBox(&Options::Sounds)->setChecked(false);
    QTest::mouseClick(d->okButton, Qt::LeftButton);
    QCOMPARE(storedSection().value(u"Sounds"_s), QByteArray("0"));
    d->checkBox(&Options::History)->setChecked(false);
    shutDown(d);
    QCOMPARE(storedSection().value(u"History"_s), QByteArray("0"));
    QCOMPARE(storedSection().value(u"PortFS"_s), QByteArray("4000"));
}

void TestOptions::numberFieldReading_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("count empty") << u"sSpinEdit1"_s << u""_s << 1;
    QTest::newRow("count letters") << u"sSpinEdit1"_s << u"12a"_s << 1;
    QTest::newRow("count number") << u"sSpinEdit1"_s << u"250"_s << 250;
    QTest::newRow("count beyond, unclamped while typing") << u"sSpinEdit1"_s << u"9999"_s << 9999;
    QTest::newRow("away empty") << u"sSpinEdit2"_s << u""_s << 0;
    QTest::newRow("away letters") << u"sSpinEdit2"_s << u"x"_s << 0;
    QTest::newRow("away huge") << u"sSpinEdit2"_s << u"99999999999"_s << 0;
    QTest::newRow("na number") << u"sSpinEdit3"_s << u"7"_s << 7;
    QTest::newRow("port empty") << u"PortFileEdit"_s << u""_s << 0;
    QTest::newRow("port number") << u"PortFileEdit"_s << u"2500"_s << 2500;
}

void TestOptions::numberFieldReading()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto d = makeDialog();
    auto *f = d->findChild<NumberField *>(field);
    QVERIFY(f);
    reactions->calls.clear();
    f->setText(text);
    QCOMPARE(f->value(), value);
    QCOMPARE(f->text(), text);
    // The minute fields react to every change: minutes x 60000 ms; the others wait.
    QCOMPARE(reactions->calls, QStringList{});
    if (field == u"sSpinEdit2"_s)
        QCOMPARE(sessionEffects(), u"connect 0, away %1, na 1200000, ports 1000 1001"_s.arg(value * 60000));
    else if (field == u"sSpinEdit3"_s)
        QCOMPARE(sessionEffects(), u"connect 0, away 600000, na %1, ports 1000 1001"_s.arg(value * 60000));
    else
        QCOMPARE(sessionEffects(), kDefaultSession);
}

void TestOptions::messageCountIsClampedOnFocusLoss()
{
    const auto d = makeDialog();
    d->show();
    d->showPage(6);
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    auto *edit = d->numberField(&Options::CountMessages)->findChild<QLineEdit *>();
    QVERIFY(edit);

    d->numberField(&Options::CountMessages)->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return d->numberField(&Options::CountMessages)->hasFocus(); }));
    edit->selectAll();
    QTest::keyClicks(d->numberField(&Options::CountMessages), u"9999"_s);
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u"9999"_s);
    QCOMPARE(values->options().CountMessages, 9999);
    d->checkBox(&Options::History)->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return d->checkBox(&Options::History)->hasFocus(); }));
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u"5000"_s);

    // Letters never get in; an empty field reads as 1 and is left empty.
    d->numberField(&Options::CountMessages)->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return d->numberField(&Options::CountMessages)->hasFocus(); }));
    edit->selectAll();
    QTest::keyClick(d->numberField(&Options::CountMessages), Qt::Key_Backspace);
    QTest::keyClicks(d->numberField(&Options::CountMessages), u"ab"_s);
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u""_s);
    d->checkBox(&Options::History)->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return d->checkBox(&Options::History)->hasFocus(); }));
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u""_s);
    QCOMPARE(values->options().CountMessages, 1);

    // "0" is below the limit and comes back as 1; the up button steps within the limits.
    d->numberField(&Options::CountMessages)->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return d->numberField(&Options::CountMessages)->hasFocus(); }));
    QTest::keyClicks(d->numberField(&Options::CountMessages), u"0"_s);
    d->checkBox(&Options::History)->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return d->checkBox(&Options::History)->hasFocus(); }));
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u"1"_s);
    d->numberField(&Options::CountMessages)->setText(u"5000"_s);
    d->numberField(&Options::CountMessages)->stepUp();
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u"5000"_s);
    d->numberField(&Options::CountMessages)->stepDown();
    QCOMPARE(d->numberField(&Options::CountMessages)->text(), u"4999"_s);
}

void TestOptions::cancelKeepsEndpointPortsAndOkAppliesThem()
{
    auto d = makeDialog();
    reactions->calls.clear();
    d->show();
    d->numberField(&Options::PortFS)->setText(u"3000"_s);
    d->numberField(&Options::PortFC)->setText(u"3001"_s);
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(reactions->calls, QStringList{});
    QCOMPARE(sessionEffects(), kDefaultSession);
    // The typed ports stay in the fields (the transfer uses them as destination ports).
    QCOMPARE(values->options().PortFS, 3000);
    QCOMPARE(values->options().PortFC, 3001);

    d->show();
    d->numberField(&Options::AutoAway)->setText(u"2"_s);
    reactions->calls.clear();
    QTest::mouseClick(d->okButton, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(reactions->calls, QStringList{});
    QCOMPARE(sessionEffects(), u"connect 0, away 120000, na 1200000, ports 3000 3001"_s);

    // Typed again and cancelled: the store gets the endpoints' ports at shutdown.
    d->show();
    d->numberField(&Options::PortFS)->setText(u"5000"_s);
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    shutDown(d);
    QCOMPARE(storedSection().value(u"PortFS"_s), QByteArray("3000"));
    QCOMPARE(storedSection().value(u"PortFC"_s), QByteArray("3001"));
}

void TestOptions::completeStartupAppliesChoosers_data()
{
    using Values = QList<std::pair<QString, QString>>;
    QTest::addColumn<Values>("stored");
    QTest::addColumn<QStringList>("expected"); // after the load's own calls
    QTest::addColumn<QString>("theme");
    const QStringList families = OptionsController::fontFamilies();
    const QString fontSans = families.value(OptionsController::systemSansFontIndex()).left(31);
    const QString font0 = families.value(0).left(31);
    const auto fontCall = [](const QString &f) { return f.isEmpty() ? QStringList{} : QStringList{u"setPaneFont(%1)"_s.arg(f)}; };

    QTest::newRow("defaults") << Values{}
                              << QStringList{u"chooseSmileSet(Агент)"_s} + fontCall(fontSans)
                                     + QStringList{u"setPrivateChatLayout(false)"_s}
                              << u"Office2007 Blue (internal)"_s;
    QTest::newRow("chosen") << Values{{u"Smiles"_s, u"Kolobok"_s}, {u"SkinName"_s, u"TV-b"_s}, {u"Font"_s, u"0"_s}, {u"PrivateChat"_s, u"1"_s}}
                            << QStringList{u"chooseSmileSet(Kolobok)"_s} + fontCall(font0)
                                   + QStringList{u"setPrivateChatLayout(true)"_s}
                            << u"TV-b (internal)"_s;
    QTest::newRow("no smiles") << Values{{u"Smiles"_s, u"Не использовать"_s}}
                               << QStringList{u"chooseSmileSet(Не использовать)"_s} + fontCall(fontSans)
                                      + QStringList{u"setPrivateChatLayout(false)"_s}
                               << u"Office2007 Blue (internal)"_s;
    QTest::newRow("unknown names") << Values{{u"Smiles"_s, u"Smileys"_s}, {u"SkinName"_s, u"Green"_s}}
                                   << fontCall(fontSans) + QStringList{u"setPrivateChatLayout(false)"_s}
                                   << u"Snow Leopard (internal)"_s;
    QTest::newRow("skin off") << Values{{u"Skin"_s, u"0"_s}, {u"SkinName"_s, u"Pulsar"_s}}
                              << QStringList{u"chooseSmileSet(Агент)"_s} + fontCall(fontSans)
                                     + QStringList{u"setPrivateChatLayout(false)"_s}
                              << u"Snow Leopard (internal)"_s;
}

void TestOptions::completeStartupAppliesChoosers()
{
    using Values = QList<std::pair<QString, QString>>;
    QFETCH(Values, stored);
    QFETCH(QStringList, expected);
    QFETCH(QString, theme);
    storeValues(stored);
    // No dialog: the start-up takes everything from the loaded options.
    loadOptions();
    reactions->calls.clear();
    controller->completeStartup();
    QCOMPARE(reactions->calls, expected);
    QCOMPARE(themes->activeTheme(), theme);
}

void TestOptions::fontIndexBeyondTheListSelectsNothing()
{
    storeValues({{u"Font"_s, u"100000"_s}});
    auto d = makeDialog();
    QCOMPARE(values->options().Font, -1);
    reactions->calls.clear();
    controller->completeStartup();
    QVERIFY(!reactions->calls.join(u' ').contains(u"setPaneFont"_s));
    // The list is built when the dialog is first shown, still with nothing selected.
    d->show();
    QCOMPARE(d->fontChooser->currentIndex(), -1);
    QCOMPARE(d->fontChooser->count(), OptionsController::fontFamilies().size());

    // A user choice applies at once.
    if (d->fontChooser->count() > 1) {
        reactions->calls.clear();
        d->fontChooser->setCurrentIndex(1);
        QCOMPARE(reactions->calls, QStringList{u"setPaneFont(%1)"_s.arg(OptionsController::fontFamilies()[1].left(31))});
    }
    shutDown(d);
    QCOMPARE(storedSection().value(u"Font"_s), QByteArray(OptionsController::fontFamilies().size() > 1 ? "1" : "-1"));
}

void TestOptions::smileSetSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("applied");
    for (const QString &name : smileSetNames())
        QTest::newRow(qPrintable(name)) << name << true;
    QTest::newRow("part of a name") << u"Kolob"_s << false;
    QTest::newRow("other case") << u"kolobok"_s << false;
    QTest::newRow("empty") << u""_s << false;
}

void TestOptions::smileSetSelection()
{
    QFETCH(QString, text);
    QFETCH(bool, applied);
    const auto d = makeDialog();
    d->chooser(&Options::Smiles)->setEditText(u"zzz"_s);
    reactions->calls.clear();
    d->chooser(&Options::Smiles)->setEditText(text);
    QCOMPARE(reactions->calls, applied ? QStringList{u"chooseSmileSet(%1)"_s.arg(text)} : QStringList{});
}

void TestOptions::themeSelectionFollowsTheSkinSwitch()
{
    const auto d = makeDialog();
    d->chooser(&Options::SkinName)->setCurrentIndex(d->chooser(&Options::SkinName)->findText(u"Pulsar"_s));
    QCOMPARE(themes->activeTheme(), u"Pulsar (internal)"_s);
    d->chooser(&Options::SkinName)->setEditText(u"Black"_s);
    QCOMPARE(themes->activeTheme(), u"Pulsar (internal)"_s);

    d->checkBox(&Options::Skin)->setChecked(false);
    QVERIFY(!themes->isActive());
    QVERIFY(!d->chooser(&Options::SkinName)->isEnabled());
    QVERIFY(!d->slider(&Options::SkinColors)->isEnabled());
    QVERIFY(!d->slider(&Options::SkinSaturation)->isEnabled());
    d->chooser(&Options::SkinName)->setEditText(u"Black Skin"_s);
    QCOMPARE(themes->activeTheme(), u"Pulsar (internal)"_s);

    d->checkBox(&Options::Skin)->setChecked(true);
    QVERIFY(themes->isActive());
    QVERIFY(d->chooser(&Options::SkinName)->isEnabled());
    QCOMPARE(themes->activeTheme(), u"Pulsar (internal)"_s);
    QCOMPARE(QApplication::palette().color(QPalette::Window), ThemeEngine::paletteFor(u"Pulsar (internal)"_s).color(QPalette::Window));
    d->chooser(&Options::SkinName)->setEditText(u"Zarnik Elegant"_s);
    QCOMPARE(themes->activeTheme(), u"Beijing (internal)"_s);
}

void TestOptions::slidersDriveHueAndSaturation()
{
    const auto d = makeDialog();
    d->slider(&Options::SkinColors)->setValue(250);
    d->slider(&Options::SkinSaturation)->setValue(20);
    QCOMPARE(themes->hue(), 250);
    QCOMPARE(themes->saturation(), 20);
    QCOMPARE(QApplication::palette().color(QPalette::Highlight),
             ThemeEngine::paletteFor(themes->activeTheme(), 250, 20).color(QPalette::Highlight));
}

void TestOptions::defaultsButtonResetsEveryStoredOption()
{
    storeValues({{u"AlwaysOnTop"_s, u"0"_s}, {u"Skin"_s, u"0"_s}, {u"Smiles"_s, u"Kolobok"_s}, {u"CountMessages"_s, u"99"_s}, {u"AutoAway"_s, u"3"_s}, {u"SkinColors"_s, u"10"_s}, {u"PortFS"_s, u"2222"_s}, {u"DesktopNotifications"_s, u"0"_s}});
    const auto d = makeDialog();
    d->checkBox(&Options::AcceptAlways)->setChecked(true);
    d->textField(&Options::DefaultFileName)->setText(u"x.bin"_s);
    reactions->calls.clear();
    QTest::mouseClick(d->defaultsButton, Qt::LeftButton);

    Options expected;
    expected.Font = OptionsController::systemSansFontIndex();
    QCOMPARE(describe(values->options()), describe(expected));
    const QString calls = reactions->calls.join(u'|');
    QVERIFY2(calls.contains(u"setStayOnTop(true)"_s), qPrintable(calls));
    QCOMPARE(reactions->calls.count(u"chooseSmileSet(Агент)"_s), 1);
    if (expected.Font >= 0)
        QCOMPARE(reactions->calls.count(u"setPaneFont(%1)"_s.arg(OptionsController::fontFamilies()[expected.Font].left(31))), 1);
    // The idle interval is back at its default; the ports wait for OK, as typed ones do.
    QCOMPARE(sessionEffects(), u"connect 0, away 600000, na 1200000, ports 2222 1001"_s);
    QVERIFY(themes->isActive());
    QCOMPARE(themes->activeTheme(), u"Office2007 Blue (internal)"_s);
    QCOMPARE(themes->hue(), 0);
    // The two transfer settings of this program's own go back to theirs too.
    QVERIFY(!d->checkBox(&Options::AcceptAlways)->isChecked());
    QCOMPARE(d->textField(&Options::DefaultFileName)->text(), u"NEW_FILE.file"_s);
}

void TestOptions::numberFieldTakesOnlyASignedWholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("a minus alone") << u"-"_s << true;
    QTest::newRow("digits") << u"0123456789"_s << true;
    QTest::newRow("negative") << u"-42"_s << true;
    QTest::newRow("minus after digits") << u"4-2"_s << false;
    QTest::newRow("two minuses") << u"--1"_s << false;
    QTest::newRow("a plus") << u"+1"_s << false;
    QTest::newRow("a letter") << u"12a"_s << false;
    QTest::newRow("a blank") << u"1 2"_s << false;
    QTest::newRow("a digit of another script") << u"1\u0663"_s << false;
    QTest::newRow("a full-width digit") << u"\uFF11"_s << false;
}

void TestOptions::numberFieldTakesOnlyASignedWholeNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    const NumberField field(-100, 100, true);
    int pos = 0;
    // Asked the way the line edit asks it, through the spin box.
    const QAbstractSpinBox &box = field;
    QCOMPARE(box.validate(text, pos), acceptable ? QValidator::Acceptable : QValidator::Invalid);
}

void TestOptions::fontListIsSortedAndCheapToBuild()
{
    const QStringList families = OptionsController::fontFamilies();
    QVERIFY(!families.isEmpty());
    for (int i = 1; i < families.size(); ++i)
        QVERIFY(families[i - 1].compare(families[i], Qt::CaseInsensitive) <= 0);
    // The dialog lists the families only when it is first shown, and draws a face only for
    // a row on screen: creating it and completing the start-up load no font of the list.
    const auto d = makeDialog();
    QCOMPARE(d->fontChooser->count(), 0);
    controller->completeStartup();
    QCOMPARE(d->fontChooser->count(), 0);
    d->show();
    QCOMPARE(d->fontChooser->count(), families.size());
    // Shown as the font system names them, without Qt's "[Foundry]"; the family as listed
    // beside, which the pane asks for.
    for (int i = 0; i < families.size(); ++i) {
        QCOMPARE(d->fontChooser->itemData(i).toString(), families[i]);
        QVERIFY(!d->fontChooser->itemText(i).endsWith(u']'));
        QVERIFY(families[i].startsWith(d->fontChooser->itemText(i)));
    }
}

void TestOptions::holderChangesTakeEffectWithoutTheDialog_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("session");
    QTest::newRow("stay on top") << u"AlwaysOnTop"_s << QStringList{u"setStayOnTop(false)"_s} << kDefaultSession;
    QTest::newRow("top panel") << u"Panel"_s << QStringList{u"setTopPanelVisible(true)"_s} << kDefaultSession;
    QTest::newRow("keep connected") << u"AutoConnect"_s << QStringList{}
                                    << u"connect 1, away 600000, na 1200000, ports 1000 1001"_s;
    QTest::newRow("private chat") << u"PrivateChat"_s << QStringList{u"setPrivateChatLayout(true)"_s}
                                  << kDefaultSession;
    QTest::newRow("away minutes") << u"AutoAway"_s << QStringList{}
                                  << u"connect 0, away 60000, na 1200000, ports 1000 1001"_s;
    QTest::newRow("smile set") << u"Smiles"_s << QStringList{u"chooseSmileSet(Kolobok)"_s} << kDefaultSession;
    QTest::newRow("font") << u"Font"_s
                          << (OptionsController::fontFamilies().isEmpty()
                                  ? QStringList{}
                                  : QStringList{u"setPaneFont(%1)"_s.arg(OptionsController::fontFamilies()[0].left(31))})
                          << kDefaultSession;
    // Values the program reads when it acts take effect then, and so call nothing now; a
    // port waits for "OK".
    QTest::newRow("history") << u"History"_s << QStringList{} << kDefaultSession;
    QTest::newRow("port") << u"PortFS"_s << QStringList{} << kDefaultSession;
}

void TestOptions::holderChangesTakeEffectWithoutTheDialog()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    QFETCH(QString, session);
    loadOptions();
    controller->completeStartup();
    reactions->calls.clear();
    if (change == u"AlwaysOnTop"_s)
        values->set(&Options::AlwaysOnTop, false);
    else if (change == u"Panel"_s)
        values->set(&Options::Panel, true);
    else if (change == u"AutoConnect"_s)
        values->set(&Options::AutoConnect, true);
    else if (change == u"PrivateChat"_s)
        values->set(&Options::PrivateChat, true);
    else if (change == u"AutoAway"_s)
        values->set(&Options::AutoAway, 1);
    else if (change == u"Smiles"_s)
        values->set(&Options::Smiles, u"Kolobok"_s);
    else if (change == u"Font"_s)
        values->set(&Options::Font, 0);
    else if (change == u"History"_s)
        values->set(&Options::History, false);
    else if (change == u"PortFS"_s)
        values->set(&Options::PortFS, 4000);
    QCOMPARE(reactions->calls, expected);
    QCOMPARE(sessionEffects(), session);
    // The same value again changes nothing.
    reactions->calls.clear();
    if (change == u"AlwaysOnTop"_s)
        values->set(&Options::AlwaysOnTop, false);
    QCOMPARE(reactions->calls, QStringList{});
}

void TestOptions::dialogMadeLaterShowsTheHolder()
{
    storeValues({{u"Panel"_s, u"1"_s}, {u"Smiles"_s, u"Zarnik"_s}, {u"PortFS"_s, u"2500"_s}});
    loadOptions();
    controller->completeStartup();
    values->set(&Options::History, false);
    values->set(&Options::AutoNA, 45);
    values->set(&Options::Skin, false);
    values->set(&Options::Files, true);
    values->set(&Options::AcceptAlways, true);
    values->set(&Options::DefaultFileName, u"incoming.bin"_s);
    reactions->calls.clear();
    const auto d = std::make_unique<OptionsDialog>(nullptr, *controller);
    // Filling the controls puts nothing into effect a second time.
    QCOMPARE(reactions->calls, QStringList{});
    QCOMPARE(d->checkBox(&Options::Panel)->isChecked(), true);
    QCOMPARE(d->chooser(&Options::Smiles)->currentText(), u"Zarnik"_s);
    QCOMPARE(d->numberField(&Options::PortFS)->text(), u"2500"_s);
    QCOMPARE(d->checkBox(&Options::History)->isChecked(), false);
    QCOMPARE(d->numberField(&Options::AutoNA)->text(), u"45"_s);
    QCOMPARE(d->checkBox(&Options::Skin)->isChecked(), false);
    QVERIFY(!d->chooser(&Options::SkinName)->isEnabled());
    QCOMPARE(d->checkBox(&Options::AcceptAlways)->isChecked(), true);
    QVERIFY(d->checkBox(&Options::AcceptAlways)->isEnabled());
    QCOMPARE(d->textField(&Options::DefaultFileName)->text(), u"incoming.bin"_s);
    // And an edit of a control goes to the holder at once.
    d->checkBox(&Options::History)->setChecked(true);
    QVERIFY(values->options().History);
    d->textField(&Options::DefaultFileName)->setText(u"other.bin"_s);
    QCOMPARE(values->options().DefaultFileName, u"other.bin"_s);
}

void TestOptions::themeTableAndPalettes()
{
    const QStringList themesList = ThemeEngine::builtInThemes();
    QCOMPARE(themesList, (QStringList{u"Office2007 Black (internal)"_s, u"Office2007 Blue (internal)"_s,
                                      u"DarkGlass (internal)"_s, u"Neutral3 (internal)"_s,
                                      u"Snow Leopard (internal)"_s, u"Pulsar (internal)"_s,
                                      u"Beijing (internal)"_s, u"TV-b (internal)"_s}));
    // The skin chooser's entries select the themes in the same order.
    const QStringList skins = skinNames();
    QCOMPARE(skins.size(), themesList.size());
    for (int i = 0; i < skins.size(); ++i)
        QCOMPARE(ThemeEngine::themeForSkin(skins[i]), themesList[i]);
    QCOMPARE(ThemeEngine::themeForSkin(u"Pulsar (internal)"_s), QString());
    QCOMPARE(ThemeEngine::themeForSkin(u"blue skin"_s), QString());

    QSet<QRgb> windows;
    for (const QString &t : themesList)
        windows.insert(ThemeEngine::paletteFor(t).color(QPalette::Window).rgb());
    QCOMPARE(windows.size(), themesList.size());

    ThemeEngine engine;
    QCOMPARE(engine.activeTheme(), u"Snow Leopard (internal)"_s);
    engine.selectTheme(u"No such theme"_s);
    QCOMPARE(engine.activeTheme(), u"Snow Leopard (internal)"_s);
    engine.selectTheme(u"DarkGlass (internal)"_s);
    QCOMPARE(QApplication::palette().color(QPalette::Base),
             ThemeEngine::paletteFor(u"DarkGlass (internal)"_s).color(QPalette::Base));
    engine.setActive(false);
}

void TestOptions::themesAreReadable()
{
    for (const QString &t : ThemeEngine::builtInThemes()) {
        const QPalette p = ThemeEngine::paletteFor(t);
        const auto check = [&](QPalette::ColorRole fg, QPalette::ColorRole bg, double least, const char *what) {
            const double c = contrast(p.color(QPalette::Active, fg), p.color(QPalette::Active, bg));
            QVERIFY2(c >= least, qPrintable(u"%1 %2: %3"_s.arg(t, QString::fromLatin1(what)).arg(c)));
        };
        check(QPalette::Text, QPalette::Base, 7.0, "text on base");
        check(QPalette::WindowText, QPalette::Window, 7.0, "window text");
        check(QPalette::ButtonText, QPalette::Button, 4.5, "button text");
        check(QPalette::HighlightedText, QPalette::Highlight, 4.5, "selection");
        check(QPalette::ToolTipText, QPalette::ToolTipBase, 4.5, "tool tip");
        check(QPalette::Link, QPalette::Base, 3.0, "link");
        const double disabled = contrast(p.color(QPalette::Disabled, QPalette::WindowText),
                                         p.color(QPalette::Disabled, QPalette::Window));
        QVERIFY2(disabled >= 2.0, qPrintable(u"%1 disabled: %2"_s.arg(t).arg(disabled)));
    }
}

void TestOptions::hueAndSaturationAdjustThePalette()
{
    const QString t = u"Office2007 Blue (internal)"_s;
    const QColor plain = ThemeEngine::paletteFor(t).color(QPalette::Highlight).toHsv();
    const QColor turned = ThemeEngine::paletteFor(t, 500).color(QPalette::Highlight).toHsv();
    QCOMPARE(turned.hsvHue(), (plain.hsvHue() + 180) % 360);
    const QColor full = ThemeEngine::paletteFor(t, 1000).color(QPalette::Highlight).toHsv();
    QCOMPARE(full.hsvHue(), plain.hsvHue());
    const QColor richer = ThemeEngine::paletteFor(t, 0, 50).color(QPalette::Window).toHsv();
    const QColor window = ThemeEngine::paletteFor(t).color(QPalette::Window).toHsv();
    QVERIFY(richer.hsvSaturation() > window.hsvSaturation());
    QCOMPARE(richer.value(), window.value());
    // Greys carry no hue and stay as they are.
    const QColor grey = ThemeEngine::paletteFor(u"Snow Leopard (internal)"_s, 300, 50).color(QPalette::Window);
    QCOMPARE(grey, ThemeEngine::paletteFor(u"Snow Leopard (internal)"_s).color(QPalette::Window));
    // Out-of-range values are clamped.
    QCOMPARE(ThemeEngine::paletteFor(t, 5000, 500), ThemeEngine::paletteFor(t, 1000, 50));
}

void TestOptions::switchingOffRestoresTheSystemLook()
{
    const QPalette before = QApplication::palette();
    const QString styleBefore = QApplication::style()->name();
    {
        ThemeEngine engine;
        engine.selectTheme(u"Pulsar (internal)"_s);
        QCOMPARE(QApplication::style()->name().toLower(), u"fusion"_s);
        QVERIFY(QApplication::palette().color(QPalette::Window) != before.color(QPalette::Window));
        engine.setActive(false);
        QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
        QCOMPARE(QApplication::palette().color(QPalette::Text), before.color(QPalette::Text));
        QCOMPARE(QApplication::style()->name(), styleBefore);
        // Changes while off are kept for the next switch-on.
        engine.selectTheme(u"TV-b (internal)"_s);
        QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
        engine.setActive(true);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 ThemeEngine::paletteFor(u"TV-b (internal)"_s).color(QPalette::Window));
        engine.setActive(false);
    }
    // An engine that never put anything on screen changes nothing when switched off.
    ThemeEngine idle;
    idle.setActive(false);
    QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
}

// Pictures of every page for a look by eye; only when ZARNIK_SCREENSHOTS names a folder.
void TestOptions::screenshots()
{
    const QString folder = qEnvironmentVariable("ZARNIK_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ZARNIK_SCREENSHOTS not set");
    QDir().mkpath(folder);
    const QStringList skins = {u"Blue Skin"_s, u"Black Skin"_s, u"Pulsar"_s};
    for (const QString &skin : skins) {
        const auto d = makeDialog();
        controller->completeStartup();
        d->chooser(&Options::SkinName)->setEditText(skin);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        for (int i = 0; i < d->pageStack->count(); ++i) {
            d->showPage(i);
            const QString name = u"%1/options-%2-%3.png"_s.arg(folder, ThemeEngine::themeForSkin(skin).section(u' ', 0, 0)).arg(i);
            QVERIFY(d->grab().save(name));
        }
    }
    themes->setActive(false);
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
