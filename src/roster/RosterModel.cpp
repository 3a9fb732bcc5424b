#include "roster/RosterModel.h"

#include "wire/Wire.h"

namespace {

// The "|"-terminated reader over a view: the same rule as wire::takePipeField, without the
// copying that makes a long "#U" quadratic.
QStringView takePipe(QStringView &rest)
{
    const qsizetype at = rest.indexOf(u'|');
    if (at < 0)
        return {};
    const QStringView field = rest.first(at);
    rest = rest.sliced(at + 1);
    return field;
}

} // namespace

RosterModel::RosterModel(QObject *parent)
    : QAbstractListModel(parent), m_caption(caption(0))
{
}

QString RosterModel::caption(int rows)
{
    return QStringLiteral("В сети (") + QString::number(rows) + u')';
}

void RosterModel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

RebuildResult RosterModel::rebuild(const QString &body)
{
    RebuildResult result;
    QList<RosterEntry> rows;
    rows.reserve(body.count(u';'));

    const QStringView all(body);
    qsizetype pos = 0;
    for (qsizetype end; (end = all.indexOf(u';', pos)) >= 0; pos = end + 1) {
        QStringView entry = all.sliced(pos, end - pos);
        RosterEntry row;
        row.Nick = takePipe(entry).toString();
        const QStringView status = takePipe(entry);
        row.Status = status.toString();
        row.StatusImage = wire::statusImageIndex(status);
        row.Ban = takePipe(entry).toString();
        row.Address = takePipe(entry).toString();
        row.Version = takePipe(entry).toString();
        row.Online = takePipe(entry).toString();
        result.lastCounter = takePipe(entry).toString();
        rows.append(std::move(row));
        result.anyEntry = true;
    }
    result.rows = int(rows.size());

    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (result.anyEntry)
        setCaption(caption(result.rows));
    return result;
}

UpdateOutcome RosterModel::updateRow(const wire::RowUpdate &update)
{
    const qint64 index = update.row;
    if (index < 0 || index >= m_rows.size())
        return UpdateOutcome::NoSuchRow;

    RosterEntry &row = m_rows[qsizetype(index)];
    row.Nick = update.nick;
    row.Status = update.status;
    row.Ban = update.banText;
    if (const int image = wire::statusImageIndex(update.status); image >= 0)
        row.StatusImage = image;
    const QModelIndex changed = this->index(int(index));
    Q_EMIT dataChanged(changed, changed);
    return UpdateOutcome::Updated;
}

int RosterModel::lastRowWithNick(const QString &nick, bool skipAdmin) const
{
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
        const QString &rowNick = m_rows.at(row).Nick;
        if (rowNick == nick && !(skipAdmin && rowNick == u"Admin"))
            return int(row);
    }
    return -1;
}

void RosterModel::setRowStatusImage(int row, int image)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].StatusImage = image;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {StatusImageRole});
}

void RosterModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

const RosterEntry &RosterModel::entry(int row) const
{
    static const RosterEntry none;
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : none;
}

int RosterModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RosterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= m_rows.size())
        return {};
    const RosterEntry &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.Nick;
    case StatusImageRole:
        return row.StatusImage;
    case Qt::ToolTipRole:
        return row.Status.isEmpty() ? row.Nick : row.Nick + QStringLiteral(" — ") + row.Status;
    case StatusRole:
        return row.Status;
    case BanRole:
        return row.Ban;
    case AddressRole:
        return row.Address;
    case VersionRole:
        return row.Version;
    case OnlineRole:
        return row.Online;
    default:
        return {};
    }
}

QVariant RosterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_caption;
    return QAbstractListModel::headerData(section, orientation, role);
}

Qt::ItemFlags RosterModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RosterModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(StatusRole, "status");
    names.insert(BanRole, "ban");
    names.insert(AddressRole, "address");
    names.insert(VersionRole, "version");
    names.insert(OnlineRole, "online");
    names.insert(StatusImageRole, "statusImage");
    return names;
}
