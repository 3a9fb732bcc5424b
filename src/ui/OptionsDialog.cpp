#include "ui/OptionsDialog.h"

#include "directory/Mirrors.h"
#include "protocol/ClientState.h"
#include "protocol/Wire.h"
#include "settings/SettingsStore.h"
#include "ui/OptionsReactions.h"
#include "ui/ThemeEngine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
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
constexpr int kNoLimit = INT_MAX;

const QString kTahoma = QStringLiteral("Tahoma");
const QString kNoSmiles = QStringLiteral("Не использовать");
const QString kDefaultFileName = QStringLiteral("NEW_FILE.file");

QString section() { return kProgramSection.toString(); }

QFont tahoma(int pixels, bool bold = false, bool italic = false)
{
    QFont f(kTahoma);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Minutes of idleness to a timer interval; 0 (or less) is a zero interval, which never fires.
int minutesToInterval(int minutes)
{
    const qint64 ms = qint64(std::max(minutes, 0)) * 60000;
    return int(std::min<qint64>(ms, INT_MAX));
}

// Each family name drawn in its own face. Only the rows on screen are painted, so only their
// fonts are ever loaded; the size hint uses the list's own font for the same reason.
class FontFaceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        QFont face(index.data().toString());
        face.setPixelSize(13);
        o.font = face;
        o.fontMetrics = QFontMetrics(face);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        return {option.fontMetrics.horizontalAdvance(text) + 24, 20};
    }
};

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

QComboBox *newChooser(QWidget *parent, const char *name, const QStringList &items, const QString &text)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // Typed text is never added to the list: it is kept as typed and stored so.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(items.indexOf(text));
    box->setEditText(text);
    return box;
}

QLabel *newBuddyLabel(const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------

NumberField::NumberField(int lowerBound, int upperBound, bool limited, QWidget *parent)
    : QAbstractSpinBox(parent), m_lower(lowerBound), m_upper(upperBound), m_limited(limited)
{
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    connect(lineEdit(), &QLineEdit::textChanged, this, &NumberField::changed);
}

int NumberField::value() const
{
    const auto v = wire::parseDecimal(text());
    if (!v || *v < INT_MIN || *v > INT_MAX)
        return m_lower;
    return int(*v);
}

int NumberField::clampToLimits(int value) const
{
    return m_limited ? std::clamp(value, m_lower, m_upper) : value;
}

void NumberField::setValue(int value)
{
    setText(QString::number(clampToLimits(value)));
}

void NumberField::setText(const QString &text)
{
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void NumberField::focusOutEvent(QFocusEvent *event)
{
    // An empty or unreadable text reads as the lower bound, which is inside the limits, so it
    // is left as it is; only a number outside the limits is rewritten.
    const int v = value();
    if (m_limited && clampToLimits(v) != v)
        setValue(v);
    QAbstractSpinBox::focusOutEvent(event);
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const int v = value();
    StepEnabled e = StepNone;
    if (v < m_upper)
        e |= StepUpEnabled;
    if (v > m_lower)
        e |= StepDownEnabled;
    return e;
}

void NumberField::stepBy(int steps)
{
    const qint64 next = std::clamp<qint64>(qint64(value()) + steps, m_lower, m_upper);
    setText(QString::number(next));
    lineEdit()->selectAll();
}

QValidator::State NumberField::validate(QString &input, int &) const
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]*$"));
    return digits.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

void NumberField::fixup(QString &) const
{
    // The text stays as typed; reading it is value()'s business.
}

// ---------------------------------------------------------------------------------------------

OptionsDialog::OptionsDialog(QWidget *parent, OptionsReactions &reactions, ThemeEngine *themes)
    : QDialog(parent), m_reactions(reactions), m_themes(themes ? *themes : ThemeEngine::shared())
{
    setObjectName(QStringLiteral("OptionsF"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setFont(tahoma(11));

    ListPages = new QListWidget(this);
    ListPages->setObjectName(QStringLiteral("ListPages"));
    ListPages->setAccessibleName(QStringLiteral("Разделы"));
    ListPages->setFixedWidth(124);
    ListPages->setMouseTracking(true);
    ListPages->setAttribute(Qt::WA_Hover);
    ListPages->setItemDelegate(new HotTrackDelegate(ListPages));
    ListPages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListPages->setSelectionMode(QAbstractItemView::SingleSelection);

    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    const QList<QWidget *> pages = {buildGeneralPage(),       buildViewPage(),     buildConnectionPage(),
                                    buildContactsPage(),      buildNotificationsPage(),
                                    buildTransferPage(),      buildOtherPage()};
    for (QWidget *page : pages) {
        Pages->addWidget(page);
        ListPages->addItem(page->accessibleName());
    }

    ButtonDefaults = new QPushButton(QStringLiteral("По умолчанию"), this);
    ButtonDefaults->setObjectName(QStringLiteral("ButtonDefaults"));
    ButtonDefaults->setAutoDefault(false);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);
    for (QPushButton *b : {ButtonDefaults, ButtonOK, ButtonCancel})
        b->setMinimumWidth(80);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("PanelButtons"));
    strip->setFrameShape(QFrame::NoFrame);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 6, 8, 8);
    stripLayout->addWidget(ButtonDefaults);
    stripLayout->addStretch(1);
    stripLayout->addWidget(ButtonOK);
    stripLayout->addWidget(ButtonCancel);

    auto *stripRule = new QFrame(this);
    stripRule->setFrameShape(QFrame::HLine);
    stripRule->setFrameShadow(QFrame::Sunken);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 0);
    body->setSpacing(10);
    body->addWidget(ListPages);
    body->addWidget(Pages, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(body, 1);
    layout->addWidget(stripRule);
    layout->addWidget(strip);

    setFixedSize(kClientWidth, kClientHeight);
    showPage(0);

    connect(ListPages, &QListWidget::currentRowChanged, this, [this](int row) {
        // Nothing selected leaves the page as it is.
        if (row >= 0)
            Pages->setCurrentIndex(row);
    });
    connect(ButtonOK, &QPushButton::clicked, this, &OptionsDialog::okClicked);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonDefaults, &QPushButton::clicked, this, &OptionsDialog::resetToDefaults);

    wireReactions();
    loadStored();
}

OptionsDialog::~OptionsDialog()
{
    saveAll();
}

QWidget *OptionsDialog::newPage(const QString &title, QVBoxLayout *&content)
{
    auto *page = new QWidget;
    page->setAccessibleName(title);
    auto *heading = new QLabel(title, page);
    heading->setFont(tahoma(16, true, true));
    auto *rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    outer->addWidget(heading);
    outer->addWidget(rule);

    content = new QVBoxLayout;
    content->setContentsMargins(4, 6, 4, 0);
    content->setSpacing(6);
    outer->addLayout(content);
    outer->addStretch(1);
    return page;
}

QCheckBox *OptionsDialog::newCheckBox(const char *name, const QString &caption, bool checked)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

QWidget *OptionsDialog::buildGeneralPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Общие"), c);
    sCheckBox4 = newCheckBox("sCheckBox4", QStringLiteral("Поверх всех окон"), d.AlwaysOnTop);
    sCheckBox14 = newCheckBox("sCheckBox14", QStringLiteral("Информеры"), d.Informers);
    sCheckBox16 = newCheckBox("sCheckBox16", QStringLiteral("Новости сервера"), d.ServerNews);
    sCheckBox15 = newCheckBox("sCheckBox15", QStringLiteral("Использовать автостатус"), d.Autostatus);
    for (QCheckBox *b : {sCheckBox4, sCheckBox14, sCheckBox16, sCheckBox15})
        c->addWidget(b);

    sSpinEdit2 = new NumberField(0, kNoLimit, false, page);
    sSpinEdit2->setObjectName(QStringLiteral("sSpinEdit2"));
    sSpinEdit2->setValue(d.AutoAway);
    sSpinEdit3 = new NumberField(0, kNoLimit, false, page);
    sSpinEdit3->setObjectName(QStringLiteral("sSpinEdit3"));
    sSpinEdit3->setValue(d.AutoNA);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(20, 2, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (auto [caption, field] : {std::pair{QStringLiteral("\"Отошёл\""), sSpinEdit2},
                                  std::pair{QStringLiteral("\"Недоступен\""), sSpinEdit3}}) {
        field->setFixedWidth(64);
        field->setAccessibleName(caption + QStringLiteral(", минут простоя"));
        grid->addWidget(newBuddyLabel(caption, field), row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("минут простоя")), row, 2);
        ++row;
    }
    grid->setColumnStretch(3, 1);
    c->addLayout(grid);
    return page;
}

QWidget *OptionsDialog::buildViewPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Вид"), c);
    sCheckBox12 = newCheckBox("sCheckBox12", QStringLiteral("Отображать основную панель"), d.Panel);
    c->addWidget(sCheckBox12);

    sComboBox1 = newChooser(page, "sComboBox1", smileSetNames(), d.Smiles);

    sFontComboBox1 = new QComboBox(page);
    sFontComboBox1->setObjectName(QStringLiteral("sFontComboBox1"));
    auto *fontView = new QListView(sFontComboBox1);
    fontView->setUniformItemSizes(true);
    sFontComboBox1->setView(fontView);
    sFontComboBox1->setItemDelegate(new FontFaceDelegate(sFontComboBox1));
    // The width must not depend on the names: measuring every family would load every font.
    sFontComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sFontComboBox1->setMinimumContentsLength(16);
    sFontComboBox1->setMaxVisibleItems(12);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(newBuddyLabel(QStringLiteral("Смайлы:"), sComboBox1), sComboBox1);
    form->addRow(newBuddyLabel(QStringLiteral("Шрифт:"), sFontComboBox1), sFontComboBox1);
    c->addLayout(form);

    sCheckBox1 = newCheckBox("sCheckBox1", QStringLiteral("Использовать скин"), d.Skin);
    c->addWidget(sCheckBox1);

    sComboBox2 = newChooser(page, "sComboBox2", skinNames(), d.SkinName);
    sTrackBar1 = new QSlider(Qt::Horizontal, page);
    sTrackBar1->setObjectName(QStringLiteral("sTrackBar1"));
    sTrackBar1->setRange(0, 1000);
    sTrackBar1->setPageStep(50);
    sTrackBar1->setValue(d.SkinColors);
    sTrackBar2 = new QSlider(Qt::Horizontal, page);
    sTrackBar2->setObjectName(QStringLiteral("sTrackBar2"));
    sTrackBar2->setRange(0, 50);
    sTrackBar2->setPageStep(5);
    sTrackBar2->setValue(d.SkinSaturation);

    auto *skinForm = new QFormLayout;
    skinForm->setContentsMargins(0, 0, 0, 0);
    skinForm->setHorizontalSpacing(8);
    skinForm->setVerticalSpacing(5);
    skinForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    skinForm->addRow(newBuddyLabel(QStringLiteral("Скин:"), sComboBox2), sComboBox2);
    skinForm->addRow(newBuddyLabel(QStringLiteral("Цвета:"), sTrackBar1), sTrackBar1);
    skinForm->addRow(newBuddyLabel(QStringLiteral("Насыщен.:"), sTrackBar2), sTrackBar2);
    c->addLayout(skinForm);
    return page;
}

QWidget *OptionsDialog::buildConnectionPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Соединение"), c);
    sCheckBox6 = newCheckBox("sCheckBox6", QStringLiteral("Держать связь"), d.AutoConnect);
    c->addWidget(sCheckBox6);

    QStringList addresses;
    for (const QString &a : mirrors::baseAddresses())
        addresses << a;
    ComboBox3 = newChooser(page, "ComboBox3", addresses, d.SystemServer);
    auto *label = newBuddyLabel(QStringLiteral("Системный сервер:"), ComboBox3);
    c->addSpacing(4);
    c->addWidget(label);
    c->addWidget(ComboBox3);
    return page;
}

QWidget *OptionsDialog::buildContactsPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Контакты"), c);
    sCheckBox5 = newCheckBox("sCheckBox5", QStringLiteral("Добавлять время в разговор"), d.TimeOnChat);
    sCheckBox9 = newCheckBox("sCheckBox9", QStringLiteral("Посылать запрос \"Вы печатаете\""), d.SendYouWrite);
    sCheckBox10 = newCheckBox("sCheckBox10", QStringLiteral("Принимать запрос \"Вам печатают\""), d.SendWeWrite);
    for (QCheckBox *b : {sCheckBox5, sCheckBox9, sCheckBox10})
        c->addWidget(b);
    return page;
}

QWidget *OptionsDialog::buildNotificationsPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Уведомления"), c);
    CheckBox2 = newCheckBox("CheckBox2", QStringLiteral("Использовать звуки"), d.Sounds);
    sCheckBox13 = newCheckBox("sCheckBox13", QStringLiteral("Уведомлять о приватном сообщении"), d.PMessage);
    sCheckBox2 = newCheckBox("sCheckBox2", QStringLiteral("Оповещать о новом пользователе в сети"), d.NewUser);
    for (QCheckBox *b : {CheckBox2, sCheckBox13, sCheckBox2})
        c->addWidget(b);
    return page;
}

QWidget *OptionsDialog::buildTransferPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Передача файлов"), c);
    sCheckBox3 = newCheckBox("sCheckBox3", QStringLiteral("Разрешить передачу файлов"), d.Files);
    sCheckBox11 = newCheckBox("sCheckBox11", QStringLiteral("Принимать всегда"), false);
    c->addWidget(sCheckBox3);
    c->addWidget(sCheckBox11);

    PortSendFileEdit = new NumberField(0, 65535, false, page);
    PortSendFileEdit->setObjectName(QStringLiteral("PortSendFileEdit"));
    PortSendFileEdit->setValue(d.PortFS);
    PortFileEdit = new NumberField(0, 65535, false, page);
    PortFileEdit->setObjectName(QStringLiteral("PortFileEdit"));
    PortFileEdit->setValue(d.PortFC);
    for (NumberField *f : {PortSendFileEdit, PortFileEdit}) {
        f->setButtonSymbols(QAbstractSpinBox::NoButtons);
        f->setFixedWidth(64);
    }
    EditDefaultFile = new QLineEdit(kDefaultFileName, page);
    EditDefaultFile->setObjectName(QStringLiteral("EditDefaultFile"));

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 4, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(newBuddyLabel(QStringLiteral("Порт для отправки файлов:"), PortSendFileEdit), PortSendFileEdit);
    form->addRow(newBuddyLabel(QStringLiteral("Порт для принятия файлов:"), PortFileEdit), PortFileEdit);
    c->addLayout(form);
    c->addWidget(newBuddyLabel(QStringLiteral("Имя файла по умолчанию:"), EditDefaultFile));
    c->addWidget(EditDefaultFile);
    return page;
}

QWidget *OptionsDialog::buildOtherPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Другое"), c);
    sCheckBox7 = newCheckBox("sCheckBox7", QStringLiteral("Сохранять историю"), d.History);
    c->addWidget(sCheckBox7);

    sSpinEdit1 = new NumberField(1, 5000, true, page);
    sSpinEdit1->setObjectName(QStringLiteral("sSpinEdit1"));
    sSpinEdit1->setValue(d.CountMessages);
    sSpinEdit1->setFixedWidth(72);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(newBuddyLabel(QStringLiteral("Кол-во сообщений в окне чата:"), sSpinEdit1));
    row->addWidget(sSpinEdit1);
    row->addStretch(1);
    c->addLayout(row);

    sCheckBox8 = newCheckBox("sCheckBox8", QStringLiteral("Личные сообщения в отдельном чате"), d.PrivateChat);
    c->addWidget(sCheckBox8);
    return page;
}

void OptionsDialog::wireReactions()
{
    OptionsReactions &r = m_reactions;
    connect(sCheckBox4, &QCheckBox::toggled, this, [&r](bool on) { r.setStayOnTop(on); });
    connect(sCheckBox12, &QCheckBox::toggled, this, [&r](bool on) { r.setTopPanelVisible(on); });
    connect(sCheckBox6, &QCheckBox::toggled, this, [&r](bool on) { r.setAutoConnect(on); });
    connect(sCheckBox8, &QCheckBox::toggled, this, [&r](bool on) { r.setPrivateChatLayout(on); });
    connect(sSpinEdit2, &NumberField::changed, this,
            [this] { m_reactions.setAutoAwayInterval(minutesToInterval(sSpinEdit2->value())); });
    connect(sSpinEdit3, &NumberField::changed, this,
            [this] { m_reactions.setAutoNAInterval(minutesToInterval(sSpinEdit3->value())); });
    connect(sCheckBox1, &QCheckBox::toggled, this, &OptionsDialog::skinSwitched);
    connect(sComboBox1, &QComboBox::editTextChanged, this, &OptionsDialog::selectSmileSet);
    connect(sComboBox2, &QComboBox::editTextChanged, this, &OptionsDialog::selectTheme);
    connect(sTrackBar1, &QSlider::valueChanged, this, [this](int v) { m_themes.setHue(v); });
    connect(sTrackBar2, &QSlider::valueChanged, this, [this](int v) { m_themes.setSaturation(v); });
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

        boolInto("Sounds", CheckBox2);
        boolInto("Skin", sCheckBox1);
        boolInto("NewUser", sCheckBox2);
        boolInto("Files", sCheckBox3);
        boolInto("AlwaysOnTop", sCheckBox4);
        boolInto("TimeOnChat", sCheckBox5);
        boolInto("AutoConnect", sCheckBox6);
        boolInto("History", sCheckBox7);
        boolInto("PrivateChat", sCheckBox8);
        boolInto("SendYouWrite", sCheckBox9);
        boolInto("SendWeWrite", sCheckBox10);
        stringInto("Smiles", sComboBox1);
        if (sCheckBox1->isChecked())
            stringInto("SkinName", sComboBox2);
        boolInto("Panel", sCheckBox12);
        boolInto("PMessage", sCheckBox13);
        boolInto("Informers", sCheckBox14);
        boolInto("Autostatus", sCheckBox15);
        boolInto("ServerNews", sCheckBox16);
        stringInto("SystemServer", ComboBox3);
        intInto("CountMessages", sSpinEdit1);
        m_pendingFontIndex = st.ReadInteger(sec, QStringLiteral("Font"), Options().Font);

        const StoredConnectionState initial;
        ClientState &state = m_reactions.clientState();
        state.UserRecord = st.ReadInteger(sec, QStringLiteral("Record"), initial.Record);
        state.Banned = st.ReadBool(sec, QStringLiteral("Ban"), initial.Ban);

        intInto("PortFS", PortSendFileEdit);
        intInto("PortFC", PortFileEdit);
        m_reactions.setFileTransferPorts(PortSendFileEdit->value(), PortFileEdit->value());

        intInto("AutoAway", sSpinEdit2);
        intInto("AutoNA", sSpinEdit3);
        intIntoSlider("SkinColors", sTrackBar1);
        intIntoSlider("SkinSaturation", sTrackBar2);
    } catch (const SettingsError &e) {
        m_reactions.reportError(e.text);
    }
}

void OptionsDialog::completeStartup()
{
    showPage(0);
    selectSmileSet(sComboBox1->currentText());
    if (sCheckBox1->isChecked())
        selectTheme(sComboBox2->currentText());
    m_themes.ensureApplied();
    ensureFontsListed();
    selectFont(sFontComboBox1->currentIndex());
    m_reactions.setPrivateChatLayout(sCheckBox8->isChecked());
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
    o.Sounds = CheckBox2->isChecked();
    o.Skin = sCheckBox1->isChecked();
    o.NewUser = sCheckBox2->isChecked();
    o.Files = sCheckBox3->isChecked();
    o.AlwaysOnTop = sCheckBox4->isChecked();
    o.TimeOnChat = sCheckBox5->isChecked();
    o.AutoConnect = sCheckBox6->isChecked();
    o.History = sCheckBox7->isChecked();
    o.PrivateChat = sCheckBox8->isChecked();
    o.SendYouWrite = sCheckBox9->isChecked();
    o.SendWeWrite = sCheckBox10->isChecked();
    o.Smiles = sComboBox1->currentText();
    o.SkinName = sComboBox2->currentText();
    o.Panel = sCheckBox12->isChecked();
    o.PMessage = sCheckBox13->isChecked();
    o.Informers = sCheckBox14->isChecked();
    o.Autostatus = sCheckBox15->isChecked();
    o.ServerNews = sCheckBox16->isChecked();
    o.SystemServer = ComboBox3->currentText();
    o.CountMessages = sSpinEdit1->value();
    o.Font = fontIndex();
    o.AutoAway = sSpinEdit2->value();
    o.AutoNA = sSpinEdit3->value();
    o.SkinColors = sTrackBar1->value();
    o.SkinSaturation = sTrackBar2->value();
    o.PortFS = PortSendFileEdit->value();
    o.PortFC = PortFileEdit->value();
    return o;
}

bool OptionsDialog::acceptAlways() const { return sCheckBox11->isChecked(); }
QString OptionsDialog::defaultFileName() const { return EditDefaultFile->text(); }
int OptionsDialog::sendPort() const { return PortSendFileEdit->value(); }
int OptionsDialog::receivePort() const { return PortFileEdit->value(); }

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
        return sFontComboBox1->currentIndex();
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
        const QSignalBlocker quiet(sFontComboBox1);
        sFontComboBox1->addItems(fontFamilies());
        sFontComboBox1->setCurrentIndex(m_pendingFontIndex < sFontComboBox1->count() ? m_pendingFontIndex : -1);
    }
    connect(sFontComboBox1, &QComboBox::currentIndexChanged, this, &OptionsDialog::selectFont);
}

void OptionsDialog::showPage(int index)
{
    ListPages->setCurrentRow(index);
    Pages->setCurrentIndex(index);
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
    if (!sCheckBox1->isChecked())
        return;
    const QString theme = ThemeEngine::themeForSkin(text);
    if (!theme.isEmpty())
        m_themes.selectTheme(theme);
}

void OptionsDialog::selectFont(int index)
{
    if (index < 0 || index >= sFontComboBox1->count())
        return;
    const QString family = sFontComboBox1->itemText(index).left(kFontNameLimit);
    if (!family.isEmpty())
        m_reactions.setPaneFont(family);
}

void OptionsDialog::skinSwitched(bool on)
{
    m_themes.setActive(on);
    sComboBox2->setEnabled(on);
    sTrackBar1->setEnabled(on);
    sTrackBar2->setEnabled(on);
}

void OptionsDialog::okClicked()
{
    m_reactions.setFileTransferPorts(PortSendFileEdit->value(), PortFileEdit->value());
    m_reactions.setAutoAwayInterval(minutesToInterval(sSpinEdit2->value()));
    m_reactions.setAutoNAInterval(minutesToInterval(sSpinEdit3->value()));
    accept();
}

// Puts the defaults of every stored option into its control, each change running its reaction
// as if the user had made it, and applies the three choosers. Nothing is written to the store: the values
// last because the controls are saved at shutdown. The port fields, like a typed port, wait
// for "OK"; the two settings that are never stored are left alone.
void OptionsDialog::resetToDefaults()
{
    const Options d;
    CheckBox2->setChecked(d.Sounds);
    sCheckBox1->setChecked(d.Skin);
    sCheckBox2->setChecked(d.NewUser);
    sCheckBox3->setChecked(d.Files);
    sCheckBox4->setChecked(d.AlwaysOnTop);
    sCheckBox5->setChecked(d.TimeOnChat);
    sCheckBox6->setChecked(d.AutoConnect);
    sCheckBox7->setChecked(d.History);
    sCheckBox8->setChecked(d.PrivateChat);
    sCheckBox9->setChecked(d.SendYouWrite);
    sCheckBox10->setChecked(d.SendWeWrite);
    putChooserText(sComboBox1, d.Smiles);
    putChooserText(sComboBox2, d.SkinName);
    sCheckBox12->setChecked(d.Panel);
    sCheckBox13->setChecked(d.PMessage);
    sCheckBox14->setChecked(d.Informers);
    sCheckBox15->setChecked(d.Autostatus);
    sCheckBox16->setChecked(d.ServerNews);
    putChooserText(ComboBox3, d.SystemServer);
    sSpinEdit1->setValue(d.CountMessages);
    ensureFontsListed();
    {
        const QSignalBlocker quiet(sFontComboBox1);
        sFontComboBox1->setCurrentIndex(d.Font < sFontComboBox1->count() ? d.Font : -1);
    }
    PortSendFileEdit->setValue(d.PortFS);
    PortFileEdit->setValue(d.PortFC);
    sSpinEdit2->setValue(d.AutoAway);
    sSpinEdit3->setValue(d.AutoNA);
    sTrackBar1->setValue(d.SkinColors);
    sTrackBar2->setValue(d.SkinSaturation);
    // The choosers are applied once each, whether or not their text changed, so that the
    // smile set, the theme and the font on screen are the defaults too.
    selectSmileSet(sComboBox1->currentText());
    selectTheme(sComboBox2->currentText());
    selectFont(sFontComboBox1->currentIndex());
}
