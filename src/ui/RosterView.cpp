#include "ui/RosterView.h"

#include "roster/RosterModel.h"
#include "ui/StatusPictures.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <utility>

namespace {

// Paints a row with one text layout at most, reused across repaints: the stock delegate shapes
// each nick several times on every paint, which is most of the cost of redrawing the list after
// a "#U". It also gives the rows under the mouse their highlight.
class RosterRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The model holds the status picture's index; the picture itself is the view's.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QIcon icon = StatusPictures::icon(index.data(RosterModel::StatusImageRole).toInt());
        if (!icon.isNull()) {
            option->icon = icon;
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }

public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const bool selected = opt.state & QStyle::State_Selected;

        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        if ((opt.state & QStyle::State_MouseOver) && !selected) {
            QColor hover = opt.palette.color(QPalette::Highlight);
            hover.setAlpha(48);
            painter->fillRect(opt.rect, hover);
        }

        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
        const QSize iconSize = opt.decorationSize;
        if (!opt.icon.isNull()) {
            const QRect iconRect(area.left(), area.top() + (area.height() - iconSize.height()) / 2,
                                 iconSize.width(), iconSize.height());
            opt.icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        }
        area.setLeft(area.left() + iconSize.width() + 2 * margin);

        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                          selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics metrics(opt.font);
        const QPoint at(area.left(), area.top() + (area.height() - metrics.height()) / 2);
        const QStaticText &text = layoutOf(opt.text, opt.font);
        if (text.size().width() <= area.width()) {
            painter->drawStaticText(at, text);
        } else {
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(opt.text, Qt::ElideRight, area.width()));
        }
        painter->restore();

        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.backgroundColor = opt.palette.color(selected ? QPalette::Highlight : QPalette::Base);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    // Nicks repeat across repaints and rebuilds; the cache is bounded by dropping it whole.
    const QStaticText &layoutOf(const QString &text, const QFont &font) const
    {
        if (font != m_font) {
            m_layouts.clear();
            m_font = font;
        }
        auto found = m_layouts.find(text);
        if (found == m_layouts.end()) {
            if (m_layouts.size() >= kMaxLayouts)
                m_layouts.clear();
            QStaticText layout(text);
            layout.setTextFormat(Qt::PlainText);
            layout.setPerformanceHint(QStaticText::AggressiveCaching);
            layout.prepare(QTransform(), font);
            found = m_layouts.insert(text, layout);
        }
        return *found;
    }

    static constexpr qsizetype kMaxLayouts = 4096;
    mutable QHash<QString, QStaticText> m_layouts;
    mutable QFont m_font;
};

} // namespace

RosterView::RosterView(QWidget *parent, RosterModel *roster)
    : QTreeView(parent), m_roster(roster ? roster : new RosterModel(this))
{
    setObjectName(QStringLiteral("ListView1"));
    setModel(m_roster);
    setItemDelegate(new RosterRowDelegate(this));

    setRootIsDecorated(false);
    setItemsExpandable(false);
    // A list of hundreds of users relays out in one pass only with rows of one height.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setIconSize(QSize(StatusPictures::kSize, StatusPictures::kSize));
    setMinimumWidth(150);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows highlight under the mouse.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);

    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    setAccessibleName(m_roster->caption());
    connect(m_roster, &QAbstractItemModel::headerDataChanged, this,
            [this] { setAccessibleName(m_roster->caption()); });
    connect(m_roster, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_nickBeforeRebuild = selectedNick(); });
    connect(m_roster, &QAbstractItemModel::modelReset, this, [this] {
        const QString nick = std::exchange(m_nickBeforeRebuild, QString());
        if (nick.isEmpty())
            return;
        for (int row = 0; row < m_roster->rowCount(); ++row) {
            if (m_roster->entry(row).Nick == nick) {
                const QModelIndex index = m_roster->index(row, 0);
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return;
            }
        }
    });
}

void RosterView::setCaption(const QString &caption) { m_roster->setCaption(caption); }

QString RosterView::caption() const { return m_roster->caption(); }

int RosterView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString RosterView::selectedNick() const
{
    const int row = selectedRow();
    return row < 0 ? QString() : m_roster->entry(row).Nick;
}
