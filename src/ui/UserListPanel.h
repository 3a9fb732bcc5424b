#pragma once

#include <QWidget>

class QCheckBox;
class RosterModel;
class RosterView;

// The right of the window: the user list and the "Личное сообщение" box under it.
class UserListPanel : public QWidget {
    Q_OBJECT
public:
    UserListPanel(QWidget *parent, RosterModel &roster);

    // At least 187 pixels, and as wide as its caption needs.
    QSize minimumSizeHint() const override;

    RosterView *list;
    QCheckBox *privateBox;
};
