#include "ui/RosterView.h"

#include "roster/RosterModel.h"
#include "roster/StatusPictures.h"

#include <QHeaderView>

RosterView::RosterView(QWidget *parent)
    : QTreeView(parent), m_roster(new RosterModel(this))
{
    setObjectName(QStringLiteral("ListView1"));
    setModel(m_roster);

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
