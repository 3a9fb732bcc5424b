#include "ui/OptionsDialog.h"

#include "protocol/ClientState.h"
#include "settings/SettingsStore.h"
#include "ui/NumberField.h"
#include "ui/OptionsReactions.h"
#include "ui/ThemeEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 320;
constexpr int kFontNameLimit = 31;

QString section() { return kProgramSection.toString(); }

// Minutes of idleness to a timer interval; 0 (or less) is a zero interval, which never fires.
int minutesToInterval(int minutes)
{
    const qint64 ms = qint64(std::max(minutes, 0)) * 60000;
    return int(std::min<qint64>(ms, INT_MAX));
}

// The page list tracks the pointer: the row under it is tinted before it is clicked.
class HotTrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if ((option.state & QStyle::State_MouseOver) && !(option.state & QStyle::State_Selected)) {
            QColor tint = option.palette.color(QPalette::Highlight);
            tint.setAlpha(60);
            painter->fillRect(option.rect, tint);
        }
        QStyleOptionViewItem o(option);
        o.state &= ~QStyle::State_MouseOver;
        o.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, o, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), option.fontMetrics.height() + 10));
        return s;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

OptionsDialog::OptionsDialog(QWidget *parent, OptionsReactions &reactions, ThemeEngine *themes)
    : QDialog(parent), m_reactions(reactions), m_themes(themes ? *themes : ThemeEngine::shared())
{
    setObjectName(QStringLiteral("OptionsF"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    pageList = new QListWidget(this);
    pageList->setObjectName(QStringLiteral("ListPages"));
    pageList->setAccessibleName(QStringLiteral("Разделы"));
    pageList->setFixedWidth(124);
    pageList->setMouseTracking(true);
    pageList->setAttribute(Qt::WA_Hover);
    pageList->setItemDelegate(new HotTrackDelegate(pageList));
    pageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pageList->setSelectionMode(QAbstractItemView::SingleSelection);

    pageStack = new QStackedWidget(this);
    pageStack->setObjectName(QStringLiteral("Pages"));
    const QList<QWidget *> pages = {buildGeneralPage(),       buildViewPage(),     buildConnectionPage(),
                                    buildContactsPage(),      buildNotificationsPage(),
                                    buildTransferPage(),      buildOtherPage()};
    for (QWidget *page : pages) {
        pageStack->addWidget(page);
        pageList->addItem(page->accessibleName());
    }

    defaultsButton = new QPushButton(QStringLiteral("По умолчанию"), this);
    defaultsButton->setObjectName(QStringLiteral("ButtonDefaults"));
    defaultsButton->setAutoDefault(false);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("ButtonOK"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("ButtonCancel"));
    cancelButton->setAutoDefault(false);
    for (QPushButton *b : {defaultsButton, okButton, cancelButton})
        b->setMinimumWidth(80);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("PanelButtons"));
    strip->setFrameShape(QFrame::NoFrame);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 6, 8, 8);
    stripLayout->addWidget(defaultsButton);
    stripLayout->addStretch(1);
    stripLayout->addWidget(okButton);
    stripLayout->addWidget(cancelButton);

    auto *stripRule = new QFrame(this);
    stripRule->setFrameShape(QFrame::HLine);
    stripRule->setFrameShadow(QFrame::Sunken);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 0);
    body->setSpacing(10);
    body->addWidget(pageList);
    body->addWidget(pageStack, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(body, 1);
    layout->addWidget(stripRule);
    layout->addWidget(strip);

    setFixedSize(kClientWidth, kClientHeight);
    showPage(0);

    connect(pageList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Nothing selected leaves the page as it is.
        if (row >= 0)
            pageStack->setCurrentIndex(row);
    });
    connect(okButton, &QPushButton::clicked, this, &OptionsDialog::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(defaultsButton, &QPushButton::clicked, this, &OptionsDialog::resetToDefaults);

    wireReactions();
    loadStored();
}

OptionsDialog::~OptionsDialog()
{
    saveAll();
}
void OptionsDialog::wireReactions()
{
    OptionsReactions &r = m_reactions;
    connect(alwaysOnTopBox, &QCheckBox::toggled, this, [&r](bool on) { r.setStayOnTop(on); });
    connect(topPanelBox, &QCheckBox::toggled, this, [&r](bool on) { r.setTopPanelVisible(on); });
    connect(keepConnectedBox, &QCheckBox::toggled, this, [&r](bool on) { r.setAutoConnect(on); });
    connect(privateChatBox, &QCheckBox::toggled, this, [&r](bool on) { r.setPrivateChatLayout(on); });
    connect(awayMinutesField, &NumberField::changed, this,
            [this] { m_reactions.setAutoAwayInterval(minutesToInterval(awayMinutesField->value())); });
    connect(notAvailableMinutesField, &NumberField::changed, this,
            [this] { m_reactions.setAutoNAInterval(minutesToInterval(notAvailableMinutesField->value())); });
    connect(skinBox, &QCheckBox::toggled, this, &OptionsDialog::skinSwitched);
    connect(smileSetChooser, &QComboBox::editTextChanged, this, &OptionsDialog::selectSmileSet);
    connect(skinChooser, &QComboBox::editTextChanged, this, &OptionsDialog::selectTheme);
    connect(hueSlider, &QSlider::valueChanged, this, [this](int v) { m_themes.setHue(v); });
    connect(saturationSlider, &QSlider::valueChanged, this, [this](int v) { m_themes.setSaturation(v); });
    // The font chooser is connected once its list exists (ensureFontsListed).
}

// Each value goes into its control the moment it is read, so that a control whose stored value
// differs from its initial state runs its reaction in this order, as a user edit would, and a
// value the store can't read stops the load with every later control still at its initial
// state. The choosers take their text silently; completeStartup applies them.
void OptionsDialog::loadStored()
{
    try {
        SettingsStore st;
        const QString sec = section();
        const auto boolInto = [&](const char *name, QCheckBox *box) {
            box->setChecked(st.ReadBool(sec, QString::fromLatin1(name), box->isChecked()));
        };
        const auto stringInto = [&](const char *name, QComboBox *box) {
            putChooserText(box, st.ReadString(sec, QString::fromLatin1(name), box->currentText()));
        };
        const auto intInto = [&](const char *name, NumberField *field) {
            field->setValue(st.ReadInteger(sec, QString::fromLatin1(name), field->value()));
        };
        const auto intIntoSlider = [&](const char *name, QSlider *slider) {
            slider->setValue(st.ReadInteger(sec, QString::fromLatin1(name), slider->value()));
        };

        boolInto("Sounds", soundsBox);
        boolInto("Skin", skinBox);
        boolInto("NewUser", newUserNoticeBox);
        boolInto("Files", allowFilesBox);
        boolInto("AlwaysOnTop", alwaysOnTopBox);
        boolInto("TimeOnChat", timeOnChatBox);
        boolInto("AutoConnect", keepConnectedBox);
        boolInto("History", historyBox);
        boolInto("PrivateChat", privateChatBox);
        boolInto("SendYouWrite", sendTypingBox);
        boolInto("SendWeWrite", receiveTypingBox);
        stringInto("Smiles", smileSetChooser);
        if (skinBox->isChecked())
            stringInto("SkinName", skinChooser);
        boolInto("Panel", topPanelBox);
        boolInto("PMessage", privateMessageNoticeBox);
        boolInto("Informers", informersBox);
        boolInto("Autostatus", autostatusBox);
        boolInto("ServerNews", serverNewsBox);
        stringInto("SystemServer", systemServerChooser);
        intInto("CountMessages", messageCountField);
        m_pendingFontIndex = st.ReadInteger(sec, QStringLiteral("Font"), Options().Font);

        const StoredConnectionState initial;
        ClientState &state = m_reactions.clientState();
        state.UserRecord = st.ReadInteger(sec, QStringLiteral("Record"), initial.Record);
        state.Banned = st.ReadBool(sec, QStringLiteral("Ban"), initial.Ban);

        intInto("PortFS", sendPortField);
        intInto("PortFC", receivePortField);
        m_reactions.setFileTransferPorts(sendPortField->value(), receivePortField->value());

        intInto("AutoAway", awayMinutesField);
        intInto("AutoNA", notAvailableMinutesField);
        intIntoSlider("SkinColors", hueSlider);
        intIntoSlider("SkinSaturation", saturationSlider);
        boolInto("DesktopNotifications", desktopNotificationsBox);
    } catch (const SettingsError &e) {
        m_reactions.reportError(e.text);
    }
}

void OptionsDialog::completeStartup()
{
    showPage(0);
    selectSmileSet(smileSetChooser->currentText());
    if (skinBox->isChecked())
        selectTheme(skinChooser->currentText());
    m_themes.ensureApplied();
    ensureFontsListed();
    selectFont(fontChooser->currentIndex());
    m_reactions.setPrivateChatLayout(privateChatBox->isChecked());
}

void OptionsDialog::saveAll()
{
    if (m_saved)
        return;
    m_saved = true;
    Options o = current();
    // The endpoints' ports, not the fields': a port typed and cancelled is not kept.
    o.PortFS = m_reactions.fileTransferPortFS();
    o.PortFC = m_reactions.fileTransferPortFC();
    const ClientState &state = m_reactions.clientState();
    const StoredConnectionState connection{state.UserRecord, state.Banned};
    try {
        SettingsStore st;
        saveOptions(st, o, connection);
        st.close();
    } catch (const SettingsError &e) {
        m_reactions.reportError(e.text);
    }
}

Options OptionsDialog::current() const
{
    Options o;
    o.Sounds = soundsBox->isChecked();
    o.Skin = skinBox->isChecked();
    o.NewUser = newUserNoticeBox->isChecked();
    o.Files = allowFilesBox->isChecked();
    o.AlwaysOnTop = alwaysOnTopBox->isChecked();
    o.TimeOnChat = timeOnChatBox->isChecked();
    o.AutoConnect = keepConnectedBox->isChecked();
    o.History = historyBox->isChecked();
    o.PrivateChat = privateChatBox->isChecked();
    o.SendYouWrite = sendTypingBox->isChecked();
    o.SendWeWrite = receiveTypingBox->isChecked();
    o.Smiles = smileSetChooser->currentText();
    o.SkinName = skinChooser->currentText();
    o.Panel = topPanelBox->isChecked();
    o.PMessage = privateMessageNoticeBox->isChecked();
    o.Informers = informersBox->isChecked();
    o.Autostatus = autostatusBox->isChecked();
    o.ServerNews = serverNewsBox->isChecked();
    o.SystemServer = systemServerChooser->currentText();
    o.CountMessages = messageCountField->value();
    o.Font = fontIndex();
    o.AutoAway = awayMinutesField->value();
    o.AutoNA = notAvailableMinutesField->value();
    o.SkinColors = hueSlider->value();
    o.SkinSaturation = saturationSlider->value();
    o.PortFS = sendPortField->value();
    o.PortFC = receivePortField->value();
    o.DesktopNotifications = desktopNotificationsBox->isChecked();
    return o;
}

bool OptionsDialog::acceptAlways() const { return acceptAlwaysBox->isChecked(); }
QString OptionsDialog::defaultFileName() const { return defaultFileField->text(); }
int OptionsDialog::sendPort() const { return sendPortField->value(); }
int OptionsDialog::receivePort() const { return receivePortField->value(); }

QStringList OptionsDialog::fontFamilies()
{
    QStringList families = QFontDatabase::families();
    std::stable_sort(families.begin(), families.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return families;
}

int OptionsDialog::fontIndex() const
{
    if (m_fontsListed)
        return fontChooser->currentIndex();
    // Before the list is built the stored position stands for the selection; one beyond the
    // list selects nothing, as it will once the list exists.
    if (m_pendingFontIndex < 0 || m_pendingFontIndex >= fontFamilies().size())
        return -1;
    return m_pendingFontIndex;
}

void OptionsDialog::ensureFontsListed()
{
    if (m_fontsListed)
        return;
    m_fontsListed = true;
    {
        const QSignalBlocker quiet(fontChooser);
        fontChooser->addItems(fontFamilies());
        fontChooser->setCurrentIndex(m_pendingFontIndex < fontChooser->count() ? m_pendingFontIndex : -1);
    }
    connect(fontChooser, &QComboBox::currentIndexChanged, this, &OptionsDialog::selectFont);
}

void OptionsDialog::showPage(int index)
{
    pageList->setCurrentRow(index);
    pageStack->setCurrentIndex(index);
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    ensureFontsListed();
    QDialog::showEvent(event);
    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());
}

void OptionsDialog::putChooserText(QComboBox *box, const QString &text)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
    box->setEditText(text);
}

void OptionsDialog::selectSmileSet(const QString &text)
{
    // The six sets and "Не использовать" (which hides the tool bar) are passed on; any other
    // text changes nothing.
    if (smileSetNames().contains(text))
        m_reactions.chooseSmileSet(text);
}

void OptionsDialog::selectTheme(const QString &text)
{
    if (!skinBox->isChecked())
        return;
    const QString theme = ThemeEngine::themeForSkin(text);
    if (!theme.isEmpty())
        m_themes.selectTheme(theme);
}

void OptionsDialog::selectFont(int index)
{
    if (index < 0 || index >= fontChooser->count())
        return;
    const QString family = fontChooser->itemText(index).left(kFontNameLimit);
    if (!family.isEmpty())
        m_reactions.setPaneFont(family);
}

void OptionsDialog::skinSwitched(bool on)
{
    m_themes.setActive(on);
    skinChooser->setEnabled(on);
    hueSlider->setEnabled(on);
    saturationSlider->setEnabled(on);
}

void OptionsDialog::okClicked()
{
    m_reactions.setFileTransferPorts(sendPortField->value(), receivePortField->value());
    m_reactions.setAutoAwayInterval(minutesToInterval(awayMinutesField->value()));
    m_reactions.setAutoNAInterval(minutesToInterval(notAvailableMinutesField->value()));
    accept();
}

// Puts the defaults of every stored option into its control, each change running its reaction
// as if the user had made it, and applies the three choosers. Nothing is written to the store: the values
// last because the controls are saved at shutdown. The port fields, like a typed port, wait
// for "OK"; the two settings that are never stored are left alone.
void OptionsDialog::resetToDefaults()
{
    const Options d;
    soundsBox->setChecked(d.Sounds);
    skinBox->setChecked(d.Skin);
    newUserNoticeBox->setChecked(d.NewUser);
    allowFilesBox->setChecked(d.Files);
    alwaysOnTopBox->setChecked(d.AlwaysOnTop);
    timeOnChatBox->setChecked(d.TimeOnChat);
    keepConnectedBox->setChecked(d.AutoConnect);
    historyBox->setChecked(d.History);
    privateChatBox->setChecked(d.PrivateChat);
    sendTypingBox->setChecked(d.SendYouWrite);
    receiveTypingBox->setChecked(d.SendWeWrite);
    putChooserText(smileSetChooser, d.Smiles);
    putChooserText(skinChooser, d.SkinName);
    topPanelBox->setChecked(d.Panel);
    privateMessageNoticeBox->setChecked(d.PMessage);
    informersBox->setChecked(d.Informers);
    autostatusBox->setChecked(d.Autostatus);
    serverNewsBox->setChecked(d.ServerNews);
    putChooserText(systemServerChooser, d.SystemServer);
    messageCountField->setValue(d.CountMessages);
    ensureFontsListed();
    {
        const QSignalBlocker quiet(fontChooser);
        fontChooser->setCurrentIndex(d.Font < fontChooser->count() ? d.Font : -1);
    }
    sendPortField->setValue(d.PortFS);
    receivePortField->setValue(d.PortFC);
    awayMinutesField->setValue(d.AutoAway);
    notAvailableMinutesField->setValue(d.AutoNA);
    hueSlider->setValue(d.SkinColors);
    saturationSlider->setValue(d.SkinSaturation);
    desktopNotificationsBox->setChecked(d.DesktopNotifications);
    // The choosers are applied once each, whether or not their text changed, so that the
    // smile set, the theme and the font on screen are the defaults too.
    selectSmileSet(smileSetChooser->currentText());
    selectTheme(skinChooser->currentText());
    selectFont(fontChooser->currentIndex());
}
