#include "ui/InfoWindow.h"

#include "protocol/ClientState.h"
#include "ui/InfoRows.h"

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

InfoWindow::InfoWindow(QWidget *parent, const ClientState *state) : QDialog(parent), m_state(state)
{
    setObjectName(QStringLiteral("InfoF"));
    setWindowTitle(QStringLiteral("Сведения"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto *user = new QGroupBox(QStringLiteral("Пользователь"), this);
    user->setObjectName(QStringLiteral("GroupBox1"));
    QGridLayout *u = groupGrid(user);
    m_nick = addInfoRow(u, 0, QStringLiteral("Ник:"), "lnick", QStringLiteral("User"));
    m_ban = addInfoRow(u, 1, QStringLiteral("Бан чата:"), "lban", QStringLiteral("нет"));
    m_hostName = addInfoRow(u, 2, QStringLiteral("Хост:"), "labelhost", QStringLiteral("неизвестно"));
    m_id = addInfoRow(u, 3, QStringLiteral("Ваш ID:"), "labelid", QStringLiteral("нет"));

    auto *connection = new QGroupBox(QStringLiteral("Подключение"), this);
    connection->setObjectName(QStringLiteral("GroupBox2"));
    QGridLayout *c = groupGrid(connection);
    m_serverHost = addInfoRow(c, 0, QStringLiteral("Хост:"), "lhost", QStringLiteral("localhost"));
    m_serverPort = addInfoRow(c, 1, QStringLiteral("Порт:"), "lport", QStringLiteral("2009"));
    m_transferred = addInfoRow(c, 2, QStringLiteral("Передано:"), "BufLabel", QStringLiteral("0"));
    // The words are the caption: a row of its own across the box, as wide as they need.
    m_protection = new QLabel(QStringLiteral("Нет соединения"), connection);
    m_protection->setObjectName(QStringLiteral("lprotection"));
    m_protection->setAccessibleName(QStringLiteral("Защита соединения"));
    m_protection->setTextFormat(Qt::PlainText);
    c->addWidget(m_protection, 3, 0, 1, 2);

    QHBoxLayout *buttons = closeButtonRow(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(user);
    layout->addWidget(connection);
    layout->addStretch(1);
    layout->addLayout(buttons);

    setFixedSize(kClientWidth, kClientHeight);
}

void InfoWindow::setNick(const QString &nick) { m_nick->setText(nick); }
void InfoWindow::setId(const QString &id) { m_id->setText(id); }

void InfoWindow::setConnection(const QString &host, const QString &port)
{
    m_serverHost->setText(host);
    m_serverPort->setText(port);
}

void InfoWindow::setTransferred(const QString &count) { m_transferred->setText(count); }
void InfoWindow::setProtection(const QString &text) { m_protection->setText(text); }

void InfoWindow::prepareShow(const QString &hostName, bool banned)
{
    m_hostName->setText(hostName);
    m_ban->setText(banned ? QStringLiteral("да") : QStringLiteral("нет"));
}

void InfoWindow::showEvent(QShowEvent *event)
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
