#pragma once

#include "wire/Wire.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

// One row of the user list, in the server's order; the row's position is the index by which
// the server and the own Id refer to it.
struct RosterEntry {
    QString Nick;
    int StatusImage = -1; // -1: the status name is not one of the six, no icon
    QString Status, Ban, Address, Version, Online;
};

// What one "#U" did to the list.
struct RebuildResult {
    int rows = 0;
    bool anyEntry = false; // at least one entry: the caption was set, lastCounter is meaningful
    QString lastCounter;   // counter field of the last entry
};

enum class UpdateOutcome { Updated,
                           NoSuchRow };

// The user list: rebuilt from "#U", patched by "#Q". The hidden sub-columns are roles, never
// columns, so a view shows exactly one column: the nick with its status picture.
class RosterModel : public QAbstractListModel {
    Q_OBJECT
public:
    // StatusImageRole: the status picture's index (-1 for none); the view draws the picture.
    enum Roles { StatusRole = Qt::UserRole + 1,
                 BanRole,
                 AddressRole,
                 VersionRole,
                 OnlineRole,
                 StatusImageRole };

    explicit RosterModel(QObject *parent = nullptr);

    // "В сети (" + rows + ")"
    static QString caption(int rows);
    QString caption() const { return m_caption; }
    // The column's caption, served as the header; a change emits headerDataChanged.
    void setCaption(const QString &caption);

    // The body of "#U" (after the prefix): every entry ends with ";" and holds seven
    // "|"-terminated fields (missing ones empty); text after the last ";" is ignored. The rows
    // are replaced in one reset. When at least one entry was read the caption becomes
    // caption(rows); a body without entries empties the list and keeps the caption.
    RebuildResult rebuild(const QString &body);

    // A row update as "#Q" carries it. A status name that is not one of the six keeps the icon.
    UpdateOutcome updateRow(const wire::RowUpdate &update);

    // Last row whose nick equals `nick`, -1 when none; with skipAdmin a row named "Admin"
    // never matches.
    int lastRowWithNick(const QString &nick, bool skipAdmin) const;
    // A row that does not exist is left alone.
    void setRowStatusImage(int row, int image);
    // Removes all rows; the caption stays.
    void clear();

    // An empty entry for a row that does not exist.
    const RosterEntry &entry(int row) const;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<RosterEntry> m_rows;
    QString m_caption;
};
