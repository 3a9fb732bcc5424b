#pragma once

#include "session/SessionView.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The password of a registered nick: to log in with it (the server's reason above the field,
// when it refused one), or to register the nick in use (entered twice, checked here before it
// goes). "Запомнить пароль" puts it into the desktop's secret store; without one it is shown
// disabled, and the password is asked for at each log-in.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    PasswordDialog(QWidget *parent, const PasswordRequest &request);

    PasswordAnswer answer() const;
    // What stops "ОК" now; empty when nothing does.
    QString problem() const;

    void accept() override;

private:
    void updateProblem();

    PasswordRequest m_request;
    QLineEdit *m_password;
    QLineEdit *m_repeat = nullptr;
    QCheckBox *m_remember;
    QLabel *m_problem;
    QDialogButtonBox *m_buttons;
};
