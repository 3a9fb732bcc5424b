#pragma once

#include <QDialog>

class QLabel;
struct RosterEntry;

// "Информация пользователя": another user's profile, filled from a row of the user list and
// shown modally. Closing only hides it; the fields keep their texts until the next fill.
class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProfileDialog(QWidget *parent = nullptr);

    void fill(const RosterEntry &entry);

    QLabel *anick;
    QLabel *astatus;
    QLabel *aban;
    QLabel *aip;
    QLabel *aonline;
    QLabel *aversion;

protected:
    void showEvent(QShowEvent *event) override;
};
