#include "ui/PasswordDialog.h"

#include "wire/FramePayloads.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *passwordField(QWidget *parent, const char *name)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setEchoMode(QLineEdit::Password);
    // Nothing of a password goes to the clipboard or an input method's memory.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setMinimumWidth(220);
    return field;
}

} // namespace

PasswordDialog::PasswordDialog(QWidget *parent, const PasswordRequest &request) : QDialog(parent), m_request(request)
{
    setObjectName(QStringLiteral("PasswordF"));
    setWindowTitle(request.newPassword ? QStringLiteral("Регистрация ника") : QStringLiteral("Пароль ника"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(this);
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    const QString nick = QStringLiteral("«") + request.nick + QStringLiteral("»");
    intro->setText(request.newPassword
                       ? QStringLiteral("Ник %1 станет вашим на сервере %2: войти под ним можно будет только с этим паролем "
                                        "(не меньше %3 символов).")
                             .arg(nick, request.server)
                             .arg(frames::kMinPasswordLength)
                       : QStringLiteral("Ник %1 зарегистрирован на сервере %2. Введите его пароль.").arg(nick, request.server));
    layout->addWidget(intro);
    if (!request.reason.isEmpty()) {
        auto *reason = new QLabel(request.reason, this);
        reason->setObjectName(QStringLiteral("Label2"));
        reason->setWordWrap(true);
        reason->setTextFormat(Qt::PlainText);
        QFont bold = reason->font();
        bold.setBold(true);
        reason->setFont(bold);
        layout->addWidget(reason);
    }

    auto *form = new QFormLayout;
    m_password = passwordField(this, "Edit1");
    auto *passwordLabel = new QLabel(QStringLiteral("&Пароль:"), this);
    passwordLabel->setBuddy(m_password);
    form->addRow(passwordLabel, m_password);
    if (request.newPassword) {
        m_repeat = passwordField(this, "Edit2");
        auto *repeatLabel = new QLabel(QStringLiteral("&Ещё раз:"), this);
        repeatLabel->setBuddy(m_repeat);
        form->addRow(repeatLabel, m_repeat);
    }
    layout->addLayout(form);

    m_remember = new QCheckBox(QStringLiteral("&Запомнить пароль"), this);
    m_remember->setObjectName(QStringLiteral("CheckBox1"));
    m_remember->setEnabled(request.canRemember);
    m_remember->setChecked(request.canRemember);
    if (!request.canRemember)
        m_remember->setToolTip(QStringLiteral("Хранилище паролей недоступно: пароль придётся вводить при каждом входе."));
    layout->addWidget(m_remember);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("Label3"));
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    layout->addWidget(m_problem);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(request.newPassword ? QStringLiteral("Зарегистрировать") : QStringLiteral("Войти"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &PasswordDialog::reject);
    layout->addWidget(m_buttons);

    connect(m_password, &QLineEdit::textChanged, this, &PasswordDialog::updateProblem);
    if (m_repeat)
        connect(m_repeat, &QLineEdit::textChanged, this, &PasswordDialog::updateProblem);
    updateProblem();
    setMinimumWidth(380);
}

QString PasswordDialog::problem() const
{
    const QString password = m_password->text();
    if (password.isEmpty())
        return QStringLiteral("Введите пароль.");
    if (password.toUtf8().size() > frames::kMaxPasswordBytes)
        return QStringLiteral("Пароль слишком длинный.");
    if (!m_request.newPassword)
        return {};
    if (password.size() < frames::kMinPasswordLength)
        return QStringLiteral("Пароль слишком короткий: нужно не меньше %1 символов.").arg(frames::kMinPasswordLength);
    if (m_repeat->text() != password)
        return QStringLiteral("Пароли не совпадают.");
    return {};
}

void PasswordDialog::updateProblem()
{
    const QString why = problem();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
    // The repeat field still being typed is not shown as a mistake yet.
    const bool typing = m_repeat && !m_repeat->text().isEmpty() && m_password->text().startsWith(m_repeat->text())
                        && m_repeat->text() != m_password->text();
    const bool nothingYet = m_password->text().isEmpty() || (m_repeat && m_repeat->text().isEmpty());
    m_problem->setText(nothingYet || typing ? QString() : why);
}

void PasswordDialog::accept()
{
    if (!problem().isEmpty())
        return;
    QDialog::accept();
}

PasswordAnswer PasswordDialog::answer() const
{
    return {result() == QDialog::Accepted, m_password->text(), m_remember->isEnabled() && m_remember->isChecked()};
}
