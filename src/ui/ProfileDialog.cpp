#include "ui/ProfileDialog.h"

#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "ui/InfoRows.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 321;
constexpr int kClientHeight = 223;

// Head and shoulders in the palette's colours, for a build without the picture resource.
QPixmap drawnFace(const QPalette &palette)
{
    QPixmap face(32, 32);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(QPalette::Highlight));
    p.drawEllipse(QRectF(10, 3, 12, 12));
    p.drawRoundedRect(QRectF(4, 17, 24, 14), 7, 7);
    return face;
}
} // namespace

ProfileDialog::ProfileDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AnketaF"));
    setWindowTitle(QStringLiteral("Информация пользователя"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);

    auto *picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setFixedSize(32, 32);
    const QPixmap face(QStringLiteral(":/icons/profile32.png"));
    picture->setPixmap(face.isNull() ? drawnFace(palette())
                                     : face.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    m_nick = new QLabel(QStringLiteral("User"), panel);
    m_nick->setObjectName(QStringLiteral("anick"));
    QFont large = m_nick->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    m_nick->setFont(large);
    m_nick->setTextFormat(Qt::PlainText);
    m_nick->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long nick is cut at the panel's edge instead of widening the fixed window.
    m_nick->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    picture->setAccessibleName(QStringLiteral("Пользователь"));
    picture->setBuddy(m_nick);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(picture);
    heading->addWidget(m_nick, 1);

    auto *rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    m_status = addInfoRow(grid, 0, QStringLiteral("Статус:"), "astatus", QStringLiteral("Онлайн"));
    m_ban = addInfoRow(grid, 1, QStringLiteral("Бан чата:"), "aban", QStringLiteral("Нет"));
    m_address = addInfoRow(grid, 2, QStringLiteral("IP:"), "aip", QStringLiteral("Нет данных"));
    m_online = addInfoRow(grid, 3, QStringLiteral("В сети:"), "aonline", QStringLiteral("1 мин"));
    m_version = addInfoRow(grid, 4, QStringLiteral("Версия клиента:"), "aversion", QStringLiteral("1.7"));

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(10, 8, 10, 8);
    panelLayout->addLayout(heading);
    panelLayout->addWidget(rule);
    panelLayout->addLayout(grid);
    panelLayout->addStretch(1);

    QHBoxLayout *buttons = closeButtonRow(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);

    setFixedSize(kClientWidth, kClientHeight);
}

void ProfileDialog::fill(const RosterEntry &entry)
{
    m_nick->setText(entry.Nick);
    m_status->setText(entry.Status);
    m_ban->setText(entry.Ban);
    m_address->setText(entry.Address);
    m_online->setText(profileOnlineText(entry.Online));
    m_version->setText(entry.Version);
}

void ProfileDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}
