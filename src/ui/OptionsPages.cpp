// The seven pages of "Настройки", laid out from the table of options: each row's control, its
// caption and its place on its page.
#include "ui/OptionsDialog.h"

#include "settings/OptionTable.h"
#include "ui/NumberField.h"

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
#include <QPainter>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

namespace {

QFont tahoma(int pixels, bool bold = false, bool italic = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Each family name drawn in its own face, so that the list shows what each font looks like;
// a face that has no letters (a symbol font) would show its name as pictures, so its name is
// drawn in the list's own font. Only the rows on screen are painted, so only their fonts are
// ever loaded; the size hint uses the list's own font for the same reason.
class FontFaceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString family = index.data(Qt::UserRole).toString();
        const QList<QFontDatabase::WritingSystem> scripts = QFontDatabase::writingSystems(family);
        QFont face = option.font;
        if (scripts.contains(QFontDatabase::Latin) || scripts.contains(QFontDatabase::Cyrillic))
            face = QFont(family);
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

QComboBox *OptionsDialog::newFontChooser(QWidget *page)
{
    auto *chooser = new QComboBox(page);
    auto *view = new QListView(chooser);
    view->setUniformItemSizes(true);
    chooser->setView(view);
    chooser->setItemDelegate(new FontFaceDelegate(chooser));
    // The width must not depend on the names: measuring every family would load every font.
    chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser->setMinimumContentsLength(16);
    chooser->setMaxVisibleItems(12);
    return chooser;
}

// The row's control as it stands before the stored values are put in: the default value.
QWidget *OptionsDialog::newControl(const option::Row &row, QWidget *page)
{
    using option::Control;
    const Options d;
    QWidget *made = nullptr;
    switch (row.control) {
    case Control::CheckBox: {
        auto *box = new QCheckBox(row.caption.toString());
        box->setChecked(d.*std::get<bool Options::*>(row.field));
        made = box;
        break;
    }
    case Control::NumberField: {
        auto *field = new NumberField(row.lowest, row.highest, row.limited, page);
        field->setValue(d.*std::get<int Options::*>(row.field));
        if (!row.stepButtons)
            field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        made = field;
        break;
    }
    case Control::Slider: {
        auto *slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(row.lowest, row.highest);
        slider->setPageStep(row.pageStep);
        slider->setValue(d.*std::get<int Options::*>(row.field));
        made = slider;
        break;
    }
    case Control::Chooser:
        made = newChooser(page, row.name, row.items(), d.*std::get<QString Options::*>(row.field));
        break;
    case Control::FontChooser:
        made = fontChooser = newFontChooser(page);
        break;
    case Control::TextField:
        made = new QLineEdit(d.*std::get<QString Options::*>(row.field), page);
        break;
    }
    made->setObjectName(QString::fromLatin1(row.name));
    if (row.width > 0)
        made->setFixedWidth(row.width);
    if (!row.toolTip.isEmpty())
        made->setToolTip(row.toolTip.toString());
    m_controls[option::indexOf(row)] = made;
    return made;
}

// The page's rows top to bottom; rows of one kind that follow each other share one grid or
// one form.
QWidget *OptionsDialog::buildPage(option::Page which)
{
    using option::Placement;
    QVBoxLayout *c;
    QWidget *page = newPage(option::pageName(which), c);
    QList<const option::Row *> rows;
    for (const option::Row &row : option::rows())
        if (row.page == which)
            rows << &row;
    std::sort(rows.begin(), rows.end(), [](const option::Row *a, const option::Row *b) { return a->place < b->place; });

    QGridLayout *grid = nullptr;
    int gridRow = 0;
    QFormLayout *form = nullptr;
    for (const option::Row *row : std::as_const(rows)) {
        QWidget *control = newControl(*row, page);
        const QString caption = row->caption.toString();
        if (row->placement != Placement::Minutes)
            grid = nullptr;
        if (row->placement != Placement::Form)
            form = nullptr;
        switch (row->placement) {
        case Placement::Alone:
            c->addWidget(control);
            break;
        case Placement::Minutes: {
            if (!grid) {
                grid = new QGridLayout;
                grid->setContentsMargins(20, 2 + row->gapAbove, 0, 0);
                grid->setHorizontalSpacing(8);
                grid->setVerticalSpacing(6);
                grid->setColumnStretch(3, 1);
                c->addLayout(grid);
                gridRow = 0;
            }
            const int line = gridRow++;
            control->setAccessibleName(caption + QStringLiteral(", минут простоя"));
            grid->addWidget(newBuddyLabel(caption, control), line, 0);
            grid->addWidget(control, line, 1);
            grid->addWidget(new QLabel(QStringLiteral("минут простоя")), line, 2);
            break;
        }
        case Placement::Form:
            if (!form) {
                form = new QFormLayout;
                form->setContentsMargins(0, row->gapAbove, 0, 0);
                form->setHorizontalSpacing(8);
                form->setVerticalSpacing(5);
                form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
                c->addLayout(form);
            }
            form->addRow(newBuddyLabel(caption, control), control);
            break;
        case Placement::LabelAbove:
            if (row->gapAbove > 0)
                c->addSpacing(row->gapAbove);
            c->addWidget(newBuddyLabel(caption, control));
            c->addWidget(control);
            break;
        case Placement::LabelBeside: {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(newBuddyLabel(caption, control));
            line->addWidget(control);
            line->addStretch(1);
            c->addLayout(line);
            break;
        }
        }
    }
    return page;
}
