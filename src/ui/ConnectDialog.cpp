#include "ui/ConnectDialog.h"

#include "protocol/Dispatch.h"
#include "settings/Options.h"
#include "settings/SettingsStore.h"

#include <QFile>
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
    update();   // the arrows' enabled state follows the text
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
               std::function<void(const QString &)> reportError)
    : QDialog(parent), m_closeChatConnection(std::move(closeChatConnection)),
      m_reportError(std::move(reportError))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Подключение"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    buildControls();
    setServers(serverlist::builtInServers());
    // Every change of the nick is checked, the remembered one included.
    connect(Edit3, &QLineEdit::textChanged, this, &ConnectDialog::Edit3Change);
    loadStoredValues();
    ButtonConnect->setEnabled(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMs);
    connect(Timer1, &QTimer::timeout, this, &ConnectDialog::Timer1Timer);
    Timer1->start();

    setFixedSize(kClientWidth, kClientHeight);
}

ConnectDialog::~ConnectDialog()
{
    storeValuesOnce();
}

void ConnectDialog::buildControls()
{
    auto *heading = new QLabel(QStringLiteral("Доступные сервера для подключения"), this);
    heading->setObjectName(QStringLiteral("LabelHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Host (IP)"), QStringLiteral("Порт"),
                                QStringLiteral("Online*")});
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setIconSize(QSize(16, 16));
    QHeaderView *header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(20);
    const int widths[] = {170, 125, 38, 102};
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, widths[c]);
    heading->setBuddy(ListView1);
    ListView1->setAccessibleName(heading->text());
    // A click chooses a row; Enter or a double click on a row does the same for the keyboard.
    connect(ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { ListView1Click(item); });
    connect(ListView1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { ListView1Click(item); });

    QLabel *refreshNote = note(QStringLiteral("Нажмите \"Обновить\" для получения списка новых серверов"), this);
    refreshNote->setObjectName(QStringLiteral("LabelRefreshNote"));
    // Both notes do not fit on one line of this narrow window; the left one wraps.
    refreshNote->setWordWrap(true);
    refreshNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel *timeNote = note(QStringLiteral("* - Время Московское (GMT +03:00)"), this);
    timeNote->setObjectName(QStringLiteral("LabelTimeNote"));
    timeNote->setAlignment(Qt::AlignRight | Qt::AlignTop);

    Label1 = new QLabel(serverlist::countText(0), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    ProgressBarBusy = new QProgressBar(this);
    ProgressBarBusy->setObjectName(QStringLiteral("ProgressBarBusy"));
    ProgressBarBusy->setRange(0, 0);
    ProgressBarBusy->setTextVisible(false);
    ProgressBarBusy->setFixedSize(90, 14);
    ProgressBarBusy->setAccessibleName(QStringLiteral("Поиск серверов"));
    // Hidden without giving up its place, so the row does not jump when it appears.
    QSizePolicy keep = ProgressBarBusy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ProgressBarBusy->setSizePolicy(keep);
    ProgressBarBusy->hide();

    ButtonRefresh = new QPushButton(QStringLiteral("Обновить"), this);
    ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
    ButtonRefresh->setAutoDefault(false);
    connect(ButtonRefresh, &QPushButton::clicked, this, &ConnectDialog::ButtonRefreshClick);

    ButtonManual = new QPushButton(QStringLiteral("Вручную..."), this);
    ButtonManual->setObjectName(QStringLiteral("ButtonManual"));
    ButtonManual->setAutoDefault(false);
    connect(ButtonManual, &QPushButton::clicked, this, &ConnectDialog::ButtonManualClick);

    LabelHost = new QLabel(QStringLiteral("Host (IP):"), this);
    LabelHost->setObjectName(QStringLiteral("LabelHost"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    LabelHost->setBuddy(Edit1);

    LabelPort = new QLabel(QStringLiteral("Порт:"), this);
    LabelPort->setObjectName(QStringLiteral("LabelPort"));
    Edit2 = new PortEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setFixedWidth(80);
    LabelPort->setBuddy(Edit2);

    LabelNick = new QLabel(QStringLiteral("Ник:"), this);
    LabelNick->setObjectName(QStringLiteral("LabelNick"));
    LabelNick->setFont(bold);
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    LabelNick->setBuddy(Edit3);

    for (QWidget *w : std::initializer_list<QWidget *>{LabelHost, Edit1, LabelPort, Edit2})
        w->setEnabled(false);

    ButtonConnect = new QPushButton(QStringLiteral("Подключиться"), this);
    ButtonConnect->setObjectName(QStringLiteral("ButtonConnect"));
    ButtonConnect->setDefault(true);
    connect(ButtonConnect, &QPushButton::clicked, this, &QDialog::accept);

    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);
    connect(ButtonCancel, &QPushButton::clicked, this, &ConnectDialog::ButtonCancelClick);

    auto *notes = new QHBoxLayout;
    notes->setSpacing(12);
    notes->addWidget(refreshNote, 1, Qt::AlignTop);
    notes->addWidget(timeNote, 0, Qt::AlignTop);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(6);
    tools->addWidget(Label1);
    tools->addSpacing(6);
    tools->addWidget(ProgressBarBusy);
    tools->addStretch(1);
    tools->addWidget(ButtonRefresh);
    tools->addWidget(ButtonManual);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(6);
    fields->addWidget(LabelHost, 0, 0);
    fields->addWidget(Edit1, 0, 1);
    auto *portRow = new QHBoxLayout;
    portRow->setSpacing(6);
    portRow->addStretch(1);
    portRow->addWidget(LabelPort);
    portRow->addWidget(Edit2);
    fields->addLayout(portRow, 0, 2);
    fields->addWidget(LabelNick, 1, 0);
    fields->addWidget(Edit3, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    buttons->addWidget(ButtonConnect);
    buttons->addWidget(ButtonCancel);
    fields->addLayout(buttons, 1, 2);
    fields->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(heading);
    layout->addWidget(ListView1, 1);
    layout->addLayout(notes);
    layout->addSpacing(2);
    layout->addLayout(tools);
    layout->addSpacing(4);
    layout->addLayout(fields);

    setTabOrder(ListView1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, ButtonConnect);
    setTabOrder(ButtonConnect, ButtonCancel);
    setTabOrder(ButtonCancel, ButtonRefresh);
    setTabOrder(ButtonRefresh, ButtonManual);
    // The nick is what the user has to type each time; host and port start disabled.
    Edit3->setFocus();
}

void ConnectDialog::loadStoredValues()
{
    ConnectionDialogValues v;
    try {
        SettingsStore store;
        loadConnectionDialogValues(store, v);
        store.close();
    } catch (const SettingsError &e) {
        // The values read before the failure are kept; the rest keep their defaults.
        reportError(e.text);
    }
    Edit1->setText(v.IP);
    Edit2->setText(v.Port);
    Edit3->setText(v.Nick);
}

void ConnectDialog::storeValuesOnce()
{
    if (m_stored)
        return;
    m_stored = true;
    const ConnectionDialogValues v{hostText(), portText(), nickText()};
    try {
        SettingsStore store;
        saveConnectionDialogValues(store, v);
        store.close();
    } catch (const SettingsError &e) {
        reportError(e.text);
    }
}

QString ConnectDialog::hostText() const { return Edit1->text(); }
QString ConnectDialog::portText() const { return Edit2->text(); }
QString ConnectDialog::nickText() const { return Edit3->text(); }

void ConnectDialog::setServers(const QList<ServerEntry> &rows)
{
    ListView1->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const ServerEntry &r : rows) {
        auto *item = new QTreeWidgetItem({r.Name, r.Host, r.Port, r.Online});
        item->setData(0, IconIndexRole, r.Icon);
        item->setIcon(0, serverIcon(r.Icon));
        items.append(item);
    }
    ListView1->addTopLevelItems(items);
}

void ConnectDialog::fillListFromCache(const QString &path)
{
    ListView1->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showBox(QMessageBox::Information, serverlist::kNoServersCaption.toString(),
                serverlist::kNoServersMessage.toString());
        return;
    }
    const DirectoryParse parsed = parseDirectory(file.readAll());
    setServers(parsed.rows);
    if (!parsed.error.isEmpty())
        reportError(parsed.error);
}

void ConnectDialog::Timer1Timer()
{
    Label1->setText(serverlist::countText(ListView1->topLevelItemCount()));
    ButtonConnect->setEnabled(!Edit3->text().isEmpty());
}

void ConnectDialog::ListView1Click(QTreeWidgetItem *item)
{
    if (!item || !item->isSelected())
        return;
    Edit1->setText(item->text(1));
    Edit2->setText(item->text(2));
}

void ConnectDialog::ButtonManualClick()
{
    for (QWidget *w : std::initializer_list<QWidget *>{LabelHost, Edit1, LabelPort, Edit2})
        w->setEnabled(!w->isEnabled());
    if (Edit1->isEnabled())
        Edit1->setFocus();
}

void ConnectDialog::ButtonCancelClick()
{
    if (m_closeChatConnection)
        m_closeChatConnection();
    reject();
}

void ConnectDialog::ButtonRefreshClick()
{
    // The directory download is not wired in yet; the list keeps its rows.
}

void ConnectDialog::Edit3Change()
{
    if (!serverlist::isReservedNick(Edit3->text()))
        return;
    QPointer<ConnectDialog> self(this);
    showBox(QMessageBox::Information, kApplicationTitle.toString(), serverlist::kReservedNickMessage.toString());
    if (self)
        Edit3->clear();   // changes the field again; the empty text passes
}

void ConnectDialog::setBusy(bool busy)
{
    ProgressBarBusy->setVisible(busy);
}

void ConnectDialog::done(int result)
{
    // Whatever closed the dialog, the fields are remembered for the next one.
    storeValuesOnce();
    QDialog::done(result);
}

void ConnectDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc presses "Отмена", which also closes the chat connection; the close box does not.
    if (event->matches(QKeySequence::Cancel)) {
        ButtonCancel->click();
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
