#include "ui/ConnectDialog.h"

#include "protocol/Dispatch.h"
#include "protocol/KnownServers.h"
#include "protocol/ServerTrust.h"
#include "settings/Options.h"
#include "settings/SettingsStore.h"
#include "wire/Frames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr int kClientWidth = 474;
constexpr int kClientHeight = 337;
constexpr int kTickMs = 100;

const QIcon &serverIcon(int index)
{
    // Loaded once; a picture that is missing simply draws nothing.
    static const std::array<QIcon, serverlist::kIconCount> icons = {
        QIcon(QStringLiteral(":/icons/srv_globe.png")),
        QIcon(QStringLiteral(":/icons/srv_forbidden.png")),
        QIcon(QStringLiteral(":/icons/srv_house.png")),
        QIcon(QStringLiteral(":/icons/srv_gear.png")),
        QIcon(QStringLiteral(":/icons/srv_network.png")),
    };
    static const QIcon none;
    return index >= 0 && index < serverlist::kIconCount ? icons[size_t(index)] : none;
}

std::optional<qint64> digitsValue(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toLongLong();
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------
// PortEdit

PortEdit::PortEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    setAccelerated(true);
    lineEdit()->setText(QStringLiteral("2009"));
}

void PortEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
    update(); // the arrows' enabled state follows the text
}

QValidator::State PortEdit::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return QValidator::Intermediate;
    const auto v = digitsValue(input);
    return v && *v <= kMaximum ? QValidator::Acceptable : QValidator::Invalid;
}

void PortEdit::stepBy(int steps)
{
    // A text that is no number (a stored one) steps from the lowest port.
    const qint64 current = digitsValue(text()).value_or(kMinimum);
    const qint64 next = std::clamp<qint64>(current + steps, kMinimum, kMaximum);
    lineEdit()->setText(QString::number(next));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled PortEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const auto v = digitsValue(text());
    if (!v)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (*v < kMaximum)
        e |= StepUpEnabled;
    if (*v > kMinimum)
        e |= StepDownEnabled;
    return e;
}

// ---------------------------------------------------------------------------------------
// ConnectDialog

std::function<void(QMessageBox::Icon, const QString &, const QString &)> ConnectDialog::messageBoxHook;

ConnectDialog::ConnectDialog(QWidget *parent, std::function<void()> closeChatConnection,
                             std::function<void(const QString &)> reportError, std::function<QString()> systemServer)
    : QDialog(parent), m_closeChatConnection(std::move(closeChatConnection)),
      m_reportError(std::move(reportError)), m_systemServer(std::move(systemServer))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Подключение"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    // Read afresh for each dialog: another copy of the program may have met a server meanwhile.
    m_knownServers.load();
    buildControls();
    m_directory = new DirectoryDownload(*this, this);
    // Every change of the nick is checked, the remembered one included.
    connect(m_nickField, &QLineEdit::textChanged, this, &ConnectDialog::checkNick);
    loadStoredValues();
    updateProtectionNote();
    setServers(serverlist::builtInServers());
    m_connectButton->setEnabled(false);

    m_tickTimer = new QTimer(this);
    m_tickTimer->setObjectName(QStringLiteral("Timer1"));
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &ConnectDialog::tick);
    m_tickTimer->start();

    setFixedSize(kClientWidth, kClientHeight);
}

ConnectDialog::~ConnectDialog()
{
    // A download still running ends here, before the controls it reports to are gone.
    delete m_directory;
    m_directory = nullptr;
    storeValuesOnce();
}

void ConnectDialog::buildControls()
{
    auto *heading = new QLabel(QStringLiteral("Доступные сервера для подключения"), this);
    heading->setObjectName(QStringLiteral("LabelHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    m_serverList = new QTreeWidget(this);
    m_serverList->setObjectName(QStringLiteral("ListView1"));
    m_serverList->setColumnCount(4);
    m_serverList->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Host (IP)"), QStringLiteral("Порт"),
                                   QStringLiteral("Online*")});
    m_serverList->setRootIsDecorated(false);
    m_serverList->setItemsExpandable(false);
    m_serverList->setUniformRowHeights(true);
    m_serverList->setAllColumnsShowFocus(true);
    m_serverList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_serverList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_serverList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_serverList->setIconSize(QSize(16, 16));
    QHeaderView *header = m_serverList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(20);
    const int widths[] = {170, 125, 38, 102};
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, widths[c]);
    heading->setBuddy(m_serverList);
    m_serverList->setAccessibleName(heading->text());
    // A click chooses a row; Enter or a double click on a row does the same for the keyboard.
    connect(m_serverList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { serverClicked(item); });
    connect(m_serverList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { serverClicked(item); });

    QLabel *refreshNote = note(QStringLiteral("Нажмите \"Обновить\" для получения списка новых серверов"), this);
    refreshNote->setObjectName(QStringLiteral("LabelRefreshNote"));
    // Both notes do not fit on one line of this narrow window; the left one wraps.
    refreshNote->setWordWrap(true);
    refreshNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel *timeNote = note(QStringLiteral("* - Время Московское (GMT +03:00)"), this);
    timeNote->setObjectName(QStringLiteral("LabelTimeNote"));
    timeNote->setAlignment(Qt::AlignRight | Qt::AlignTop);

    m_countLabel = new QLabel(serverlist::countText(0), this);
    m_countLabel->setObjectName(QStringLiteral("Label1"));
    // "Поиск серверов..." is its longest text: the row must not jump when it shows.
    m_countLabel->setMinimumWidth(
        std::max(m_countLabel->fontMetrics().horizontalAdvance(DirectoryDownload::kSearchingText.toString()),
                 m_countLabel->fontMetrics().horizontalAdvance(serverlist::countText(88888)))
        + 4);

    m_busyBar = new QProgressBar(this);
    m_busyBar->setObjectName(QStringLiteral("ProgressBarBusy"));
    m_busyBar->setRange(0, 0);
    m_busyBar->setTextVisible(false);
    m_busyBar->setFixedSize(90, 14);
    m_busyBar->setAccessibleName(QStringLiteral("Поиск серверов"));
    // Hidden without giving up its place, so the row does not jump when it appears.
    QSizePolicy keep = m_busyBar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_busyBar->setSizePolicy(keep);
    m_busyBar->hide();

    // Only "Подключиться" answers Enter.
    const auto button = [this](const QString &caption, const char *name, void (ConnectDialog::*handler)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    m_refreshButton = button(QStringLiteral("Обновить"), "ButtonRefresh", &ConnectDialog::refreshDirectory);
    m_manualButton = button(QStringLiteral("Вручную..."), "ButtonManual", &ConnectDialog::toggleManualEntry);

    m_hostLabel = new QLabel(QStringLiteral("Host (IP):"), this);
    m_hostLabel->setObjectName(QStringLiteral("LabelHost"));
    m_hostField = new QLineEdit(this);
    m_hostField->setObjectName(QStringLiteral("Edit1"));
    m_hostLabel->setBuddy(m_hostField);

    m_portLabel = new QLabel(QStringLiteral("Порт:"), this);
    m_portLabel->setObjectName(QStringLiteral("LabelPort"));
    m_portField = new PortEdit(this);
    m_portField->setObjectName(QStringLiteral("Edit2"));
    m_portField->setFixedWidth(80);
    m_portLabel->setBuddy(m_portField);

    auto *nickLabel = new QLabel(QStringLiteral("Ник:"), this);
    nickLabel->setObjectName(QStringLiteral("LabelNick"));
    nickLabel->setFont(bold);
    m_nickField = new QLineEdit(this);
    m_nickField->setObjectName(QStringLiteral("Edit3"));
    nickLabel->setBuddy(m_nickField);

    for (QWidget *w : std::initializer_list<QWidget *>{m_hostLabel, m_hostField, m_portLabel, m_portField})
        w->setEnabled(false);

    m_connectButton = new QPushButton(QStringLiteral("Подключиться"), this);
    m_connectButton->setObjectName(QStringLiteral("ButtonConnect"));
    m_connectButton->setDefault(true);
    connect(m_connectButton, &QPushButton::clicked, this, &QDialog::accept);

    m_cancelButton = button(QStringLiteral("Отмена"), "ButtonCancel", &ConnectDialog::cancel);

    auto *notes = new QHBoxLayout;
    notes->setSpacing(12);
    notes->addWidget(refreshNote, 1, Qt::AlignTop);
    notes->addWidget(timeNote, 0, Qt::AlignTop);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(6);
    tools->addWidget(m_countLabel);
    tools->addSpacing(6);
    tools->addWidget(m_busyBar);
    tools->addStretch(1);
    tools->addWidget(m_refreshButton);
    tools->addWidget(m_manualButton);

    m_protectionNote = new QLabel(this);
    m_protectionNote->setObjectName(QStringLiteral("LabelProtection"));
    m_protectionNote->setWordWrap(true);
    connect(m_hostField, &QLineEdit::textChanged, this, &ConnectDialog::updateProtectionNote);
    connect(m_portField->textField(), &QLineEdit::textChanged, this, &ConnectDialog::updateProtectionNote);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(6);
    fields->addWidget(m_hostLabel, 0, 0);
    fields->addWidget(m_hostField, 0, 1);
    auto *portRow = new QHBoxLayout;
    portRow->setSpacing(6);
    portRow->addStretch(1);
    portRow->addWidget(m_portLabel);
    portRow->addWidget(m_portField);
    fields->addLayout(portRow, 0, 2);
    fields->addWidget(nickLabel, 1, 0);
    fields->addWidget(m_nickField, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    buttons->addWidget(m_connectButton);
    buttons->addWidget(m_cancelButton);
    fields->addLayout(buttons, 1, 2);
    fields->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(heading);
    layout->addWidget(m_serverList, 1);
    layout->addLayout(notes);
    layout->addSpacing(2);
    layout->addLayout(tools);
    layout->addWidget(m_protectionNote);
    layout->addSpacing(4);
    layout->addLayout(fields);

    setTabOrder(m_serverList, m_hostField);
    setTabOrder(m_hostField, m_portField);
    setTabOrder(m_portField, m_nickField);
    setTabOrder(m_nickField, m_connectButton);
    setTabOrder(m_connectButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_refreshButton);
    setTabOrder(m_refreshButton, m_manualButton);
    // The nick is what the user has to type each time; host and port start disabled.
    m_nickField->setFocus();
}

void ConnectDialog::updateProtectionNote()
{
    const std::optional<qint64> number = wire::parseDecimal(portText());
    const std::optional<quint16> port =
        number && *number > 0 && *number <= 65535 ? std::optional<quint16>(quint16(*number)) : std::nullopt;
    QString note;
    if (port && !frames::securePortFor(*port))
        note = kNoSecurePortNote.toString();
    else if (port
             && trust::decideFallback(m_knownServers, hostText(), *port) == trust::FallbackVerdict::AskBeforePlaintext)
        note = kKnownProtectedNote.toString();
    else
        note = kUnknownNote.toString();
    m_protectionNote->setText(note);
}

void ConnectDialog::loadStoredValues()
{
    ConnectionDialogValues v;
    SettingsStore store;
    // The values read before the failure are kept; the rest keep their defaults.
    if (const platform::Result<> loaded = loadConnectionDialogValues(store, v); !loaded)
        reportError(loaded.error());
    m_hostField->setText(v.IP);
    m_portField->setText(v.Port);
    m_nickField->setText(v.Nick);
}

void ConnectDialog::storeValuesOnce()
{
    if (m_stored)
        return;
    m_stored = true;
    const ConnectionDialogValues v{hostText(), portText(), nickText()};
    SettingsStore store;
    saveConnectionDialogValues(store, v);
    if (const platform::Result<> saved = store.close(); !saved)
        reportError(saved.error());
}

QString ConnectDialog::hostText() const { return m_hostField->text(); }
QString ConnectDialog::portText() const { return m_portField->text(); }
QString ConnectDialog::nickText() const { return m_nickField->text(); }

void ConnectDialog::setServers(const QList<ServerEntry> &rows)
{
    m_serverList->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const ServerEntry &r : rows) {
        auto *item = new QTreeWidgetItem({r.Name, r.Host, r.Port, r.Online});
        item->setData(0, IconIndexRole, r.Icon);
        item->setIcon(0, serverIcon(r.Icon));
        items.append(item);
    }
    m_serverList->addTopLevelItems(items);
    selectRowOfFields();
}

void ConnectDialog::selectRowOfFields()
{
    // The server the fields name is the one chosen: on a first start, the local network.
    const QString host = hostText(), port = portText();
    for (int i = 0; i < m_serverList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_serverList->topLevelItem(i);
        if (item->text(1) == host && item->text(2) == port) {
            // Chosen, not scrolled to: a fresh directory is read from its top.
            m_serverList->setCurrentItem(item);
            m_serverList->scrollToTop();
            return;
        }
    }
}

void ConnectDialog::tick()
{
    m_countLabel->setText(serverlist::countText(m_serverList->topLevelItemCount()));
    m_connectButton->setEnabled(!m_nickField->text().isEmpty());
}

void ConnectDialog::serverClicked(QTreeWidgetItem *item)
{
    if (!item || !item->isSelected())
        return;
    m_hostField->setText(item->text(1));
    m_portField->setText(item->text(2));
}

void ConnectDialog::toggleManualEntry()
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_hostLabel, m_hostField, m_portLabel, m_portField})
        w->setEnabled(!w->isEnabled());
    if (m_hostField->isEnabled())
        m_hostField->setFocus();
}

void ConnectDialog::refreshDirectory()
{
    m_directory->refresh(m_systemServer ? m_systemServer() : Options().SystemServer);
}

void ConnectDialog::cancel()
{
    m_directory->cancel();
    if (m_closeChatConnection)
        m_closeChatConnection();
    reject();
}

void ConnectDialog::checkNick()
{
    if (!serverlist::isReservedNick(m_nickField->text()))
        return;
    QPointer<ConnectDialog> self(this);
    showBox(QMessageBox::Information, kApplicationTitle.toString(), serverlist::kReservedNickMessage.toString());
    if (self)
        m_nickField->clear(); // changes the field again; the empty text passes
}

void ConnectDialog::showDirectoryActivity(const DirectoryActivity &activity)
{
    m_busyBar->setVisible(activity.busy);
    if (activity.busy)
        m_busyBar->repaint();
    m_refreshButton->setEnabled(activity.refreshEnabled);
}

void ConnectDialog::showCountText(const QString &text) { m_countLabel->setText(text); }

void ConnectDialog::showInformation(const QString &caption, const QString &text)
{
    showBox(QMessageBox::Information, caption, text);
}

void ConnectDialog::done(int result)
{
    // Whatever closed the dialog, the fields are remembered for the next one. A download
    // still running ends with it: a closed dialog shows nothing more.
    storeValuesOnce();
    if (m_directory)
        m_directory->cancel();
    QDialog::done(result);
}

void ConnectDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc presses "Отмена", which also closes the chat connection; the close box does not.
    if (event->matches(QKeySequence::Cancel)) {
        m_cancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConnectDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}

void ConnectDialog::reportError(const QString &text)
{
    if (m_reportError)
        m_reportError(text);
}

void ConnectDialog::showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    if (messageBoxHook) {
        messageBoxHook(icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}
