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

    anick = new QLabel(QStringLiteral("User"), panel);
    anick->setObjectName(QStringLiteral("anick"));
    QFont large = anick->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    anick->setFont(large);
    anick->setTextFormat(Qt::PlainText);
    anick->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long nick is cut at the panel's edge instead of widening the fixed window.
    anick->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    picture->setAccessibleName(QStringLiteral("Пользователь"));
    picture->setBuddy(anick);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(picture);
    heading->addWidget(anick, 1);

    auto *rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    astatus = addInfoRow(grid, 0, QStringLiteral("Статус:"), "astatus", QStringLiteral("Онлайн"));
    aban = addInfoRow(grid, 1, QStringLiteral("Бан чата:"), "aban", QStringLiteral("Нет"));
    aip = addInfoRow(grid, 2, QStringLiteral("IP:"), "aip", QStringLiteral("Нет данных"));
    aonline = addInfoRow(grid, 3, QStringLiteral("В сети:"), "aonline", QStringLiteral("1 мин"));
    aversion = addInfoRow(grid, 4, QStringLiteral("Версия клиента:"), "aversion", QStringLiteral("1.7"));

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
    anick->setText(entry.Nick);
    astatus->setText(entry.Status);
    aban->setText(entry.Ban);
    aip->setText(entry.Address);
    aonline->setText(profileOnlineText(entry.Online));
    aversion->setText(entry.Version);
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
