#include "ui/InfoForm.h"

#include "protocol/ClientState.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 289;
constexpr int kClientHeight = 247;

QLabel *addRow(QGridLayout *grid, int row, const QString &caption, const char *name, const QString &initial)
{
    auto *value = new QLabel(initial);
    value->setObjectName(QString::fromLatin1(name));
    value->setTextFormat(Qt::PlainText);
    // Selectable, so that a host or an id can be copied; a long text is cut at the frame
    // instead of widening the fixed window.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *label = new QLabel(caption);
    label->setBuddy(value);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

QGridLayout *groupGrid(QGroupBox *group)
{
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(10, 6, 10, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    return grid;
}
} // namespace

TInfoF::TInfoF(QWidget *parent, const ClientState *state) : QDialog(parent), m_state(state)
{
    setObjectName(QStringLiteral("InfoF"));
    setWindowTitle(QStringLiteral("Сведения"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto *user = new QGroupBox(QStringLiteral("Пользователь"), this);
    user->setObjectName(QStringLiteral("GroupBox1"));
    QGridLayout *u = groupGrid(user);
    lnick = addRow(u, 0, QStringLiteral("Ник:"), "lnick", QStringLiteral("User"));
    lban = addRow(u, 1, QStringLiteral("Бан чата:"), "lban", QStringLiteral("нет"));
    labelhost = addRow(u, 2, QStringLiteral("Хост:"), "labelhost", QStringLiteral("неизвестно"));
    labelid = addRow(u, 3, QStringLiteral("Ваш ID:"), "labelid", QStringLiteral("нет"));

    auto *connection = new QGroupBox(QStringLiteral("Подключение"), this);
    connection->setObjectName(QStringLiteral("GroupBox2"));
    QGridLayout *c = groupGrid(connection);
    lhost = addRow(c, 0, QStringLiteral("Хост:"), "lhost", QStringLiteral("localhost"));
    lport = addRow(c, 1, QStringLiteral("Порт:"), "lport", QStringLiteral("2009"));
    BufLabel = addRow(c, 2, QStringLiteral("Передано:"), "BufLabel", QStringLiteral("0"));

    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("Button1"));
    close->setDefault(true);
    close->setMinimumWidth(80);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(user);
    layout->addWidget(connection);
    layout->addStretch(1);
    layout->addLayout(buttons);

    setFixedSize(kClientWidth, kClientHeight);
}

void TInfoF::setNick(const QString &nick) { lnick->setText(nick); }
void TInfoF::setId(const QString &id) { labelid->setText(id); }

void TInfoF::setConnection(const QString &host, const QString &port)
{
    lhost->setText(host);
    lport->setText(port);
}

void TInfoF::setTransferred(const QString &count) { BufLabel->setText(count); }
void TInfoF::setTransferred(qint64 count) { BufLabel->setText(QString::number(count)); }

void TInfoF::prepareShow(const QString &hostName, bool banned)
{
    labelhost->setText(hostName);
    lban->setText(banned ? QStringLiteral("да") : QStringLiteral("нет"));
}

void TInfoF::showEvent(QShowEvent *event)
{
    // A spontaneous show (restored from the task bar) is no new opening.
    if (!event->spontaneous()) {
        if (m_state)
            prepareShow(m_state->HostName, m_state->Banned);
        if (const QScreen *where = screen())
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
