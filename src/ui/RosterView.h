#pragma once

#include <QTreeView>

class RosterModel;

// The user list (ListView1): one column, the nick with its status icon, the caption in the
// header. It shows the given RosterModel (which must outlive it), or one of its own.
class RosterView : public QTreeView {
    Q_OBJECT
public:
    explicit RosterView(QWidget *parent = nullptr, RosterModel *roster = nullptr);

    RosterModel &roster() const { return *m_roster; }

    // The header's caption, e.g. RosterModel::caption(rows).
    void setCaption(const QString &caption);
    QString caption() const;

    // -1 / empty when no row is selected.
    int selectedRow() const;
    QString selectedNick() const;

private:
    RosterModel *m_roster;
    // The nick selected when the list is rebuilt: every "#U" replaces all rows, and the user's
    // choice (whom a private message goes to) must not vanish each time someone joins.
    QString m_nickBeforeRebuild;
};
