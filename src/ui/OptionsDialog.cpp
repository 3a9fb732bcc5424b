#include "ui/OptionsDialog.h"

#include "settings/UserOptions.h"
#include "ui/FontFamilyName.h"
#include "ui/NumberField.h"
#include "ui/OptionsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 320;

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

OptionsDialog::OptionsDialog(QWidget *parent, OptionsController &controller)
    : QDialog(parent), m_controller(controller), m_values(controller.values())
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
    m_controls.resize(option::rows().size(), nullptr);
    for (int page = 0; page <= int(option::Page::Other); ++page) {
        QWidget *built = buildPage(option::Page(page));
        pageStack->addWidget(built);
        pageList->addItem(built->accessibleName());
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
    // Every change is in effect the moment it is made, whichever way the dialog closes: it is
    // written then, not only at the end of the run, so that a crash loses none of it.
    connect(this, &QDialog::finished, this, [this] { m_controller.saveNow(); });

    fill();
    wireEdits();
}

OptionsDialog::~OptionsDialog() = default;

QWidget *OptionsDialog::control(const option::Field &field) const
{
    return m_controls.value(option::indexOf(option::rowOf(field)));
}

QCheckBox *OptionsDialog::checkBox(bool Options::*field) const { return qobject_cast<QCheckBox *>(control(field)); }
NumberField *OptionsDialog::numberField(int Options::*field) const
{
    return qobject_cast<NumberField *>(control(field));
}
QSlider *OptionsDialog::slider(int Options::*field) const { return qobject_cast<QSlider *>(control(field)); }
QComboBox *OptionsDialog::chooser(QString Options::*field) const { return qobject_cast<QComboBox *>(control(field)); }
QLineEdit *OptionsDialog::textField(QString Options::*field) const { return qobject_cast<QLineEdit *>(control(field)); }

// The controls take the holder's values before any edit is wired, so that filling them
// changes nothing. The font chooser is filled when its list is made (ensureFontsListed).
void OptionsDialog::fill()
{
    const Options &o = m_values.options();
    for (const option::Row &row : option::rows()) {
        QWidget *w = m_controls.at(option::indexOf(row));
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(o.*field)>;
                if constexpr (std::is_same_v<T, bool>) {
                    static_cast<QCheckBox *>(w)->setChecked(o.*field);
                } else if constexpr (std::is_same_v<T, int>) {
                    if (row.control == option::Control::NumberField)
                        static_cast<NumberField *>(w)->setValue(o.*field);
                    else if (row.control == option::Control::Slider)
                        static_cast<QSlider *>(w)->setValue(o.*field);
                } else if (row.control == option::Control::Chooser) {
                    putChooserText(static_cast<QComboBox *>(w), o.*field);
                } else {
                    static_cast<QLineEdit *>(w)->setText(o.*field);
                }
            },
            row.field);
        // A control that a switch governs: the skin's chooser and sliders, "Принимать всегда"
        // (files are taken without the question only where file transfer is allowed).
        if (row.enabledBy)
            w->setEnabled(o.*row.enabledBy);
    }
}

void OptionsDialog::wireEdits()
{
    UserOptions &v = m_values;
    for (const option::Row &row : option::rows()) {
        QWidget *w = m_controls.at(option::indexOf(row));
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(Options().*field)>;
                if constexpr (std::is_same_v<T, bool>) {
                    connect(static_cast<QCheckBox *>(w), &QCheckBox::toggled, this,
                            [&v, field](bool on) { v.set(field, on); });
                } else if constexpr (std::is_same_v<T, int>) {
                    if (row.control == option::Control::NumberField) {
                        auto *f = static_cast<NumberField *>(w);
                        connect(f, &NumberField::changed, this, [&v, f, field] { v.edit(field, f->value()); });
                    } else if (row.control == option::Control::Slider) {
                        connect(static_cast<QSlider *>(w), &QSlider::valueChanged, this,
                                [&v, field](int x) { v.set(field, x); });
                    }
                    // The font chooser is connected once its list exists (ensureFontsListed).
                } else if (row.control == option::Control::Chooser) {
                    connect(static_cast<QComboBox *>(w), &QComboBox::editTextChanged, this,
                            [&v, field](const QString &t) { v.set(field, t); });
                } else {
                    connect(static_cast<QLineEdit *>(w), &QLineEdit::textChanged, this,
                            [&v, field](const QString &t) { v.set(field, t); });
                }
            },
            row.field);
    }
    for (const option::Row &row : option::rows())
        if (row.enabledBy)
            connect(checkBox(row.enabledBy), &QCheckBox::toggled, m_controls.at(option::indexOf(row)),
                    &QWidget::setEnabled);
}

void OptionsDialog::ensureFontsListed()
{
    if (m_fontsListed)
        return;
    m_fontsListed = true;
    {
        const QSignalBlocker quiet(fontChooser);
        // Each family under the name the font system gives it, the family as Qt lists it
        // beside. One family of several foundries is one font to the user (the panes ask for
        // it by its name): its later copies keep their positions, so that a stored "Font"
        // still means what it meant, but are not shown.
        const QStringList families = OptionsController::fontFamilies();
        QSet<QString> names;
        QList<int> copies;
        for (int i = 0; i < families.size(); ++i) {
            const QString name = withoutFoundry(families.at(i));
            if (names.contains(name))
                copies << i;
            names.insert(name);
            fontChooser->addItem(name, families.at(i));
        }
        if (auto *list = qobject_cast<QListView *>(fontChooser->view()))
            for (int i : copies)
                list->setRowHidden(i, true);
        const int index = m_values.options().Font;
        fontChooser->setCurrentIndex(index < fontChooser->count() ? index : -1);
    }
    connect(fontChooser, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_values.set(&Options::Font, index); });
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

void OptionsDialog::okClicked()
{
    m_controller.confirm();
    accept();
}

// Puts the defaults of every stored option into the holder at once, each change taking effect
// as if the user had made it, shows them, and applies each chooser that kept its value, so
// that the smile set, the theme and the font on screen are the defaults too. Nothing is
// written to the store: the values last because the holder is saved at shutdown. The ports,
// like a typed port, wait for "OK"; the two settings that are never stored are left alone.
void OptionsDialog::resetToDefaults()
{
    Options d;
    ensureFontsListed();
    d.Font = OptionsController::systemSansFontIndex();
    if (d.Font >= fontChooser->count())
        d.Font = -1;
    const Options before = m_values.options();
    {
        // The controls follow the holder, not the other way round.
        const QList<QWidget *> all = findChildren<QWidget *>();
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        for (QWidget *w : all)
            quiet.push_back(std::make_unique<QSignalBlocker>(w));
        m_values.setAll(d);
        fill();
        fontChooser->setCurrentIndex(d.Font);
    }
    if (d.Smiles == before.Smiles)
        m_controller.applySmileSet(d.Smiles);
    if (d.SkinName == before.SkinName)
        m_controller.applyTheme(d.SkinName);
    if (d.Font == before.Font)
        m_controller.applyFont(d.Font);
}
