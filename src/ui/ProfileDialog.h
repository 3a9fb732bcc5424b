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

    // Every field from one row of the user list.
    void fill(const RosterEntry &entry);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_nick;    // anick
    QLabel *m_status;  // astatus
    QLabel *m_ban;     // aban
    QLabel *m_address; // aip
    QLabel *m_online;  // aonline
    QLabel *m_version; // aversion
};
