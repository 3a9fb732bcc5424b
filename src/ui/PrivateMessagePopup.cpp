#include "ui/PrivateMessagePopup.h"

#include "ui/UiParts.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {
constexpr int kWidth = 241;
constexpr int kHeight = 64;
constexpr int kBottomGap = 33; // above a task bar of the usual height
constexpr int kShownMs = 4000;
const QColor kInk(59, 90, 130);
const QColor kPaper(0xf4, 0xf8, 0xfc);

QFont tahoma(int pixels, bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
} // namespace

PrivateMessagePopup::PrivateMessagePopup(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("PrivateMF"));
    setWindowTitle(QStringLiteral("Сообщение"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);

    // The pop-up keeps its own light paper whatever theme is on, so that its fixed ink stays
    // readable under the dark themes too.
    panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(0, 0, kWidth, kHeight);
    panel->setFrameShape(QFrame::Box);
    panel->setFrameShadow(QFrame::Plain);
    panel->setCursor(Qt::PointingHandCursor);
    panel->setAutoFillBackground(true);
    QPalette paper = panel->palette();
    paper.setColor(QPalette::Window, kPaper);
    paper.setColor(QPalette::WindowText, kInk);
    panel->setPalette(paper);

    picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(8, 8, 48, 48);
    picture->setAccessibleName(QStringLiteral("Сообщение"));
    picture->setPixmap(uiparts::picture("popup48"));

    nickLabel = new QLabel(QStringLiteral("User"), panel);
    nickLabel->setObjectName(QStringLiteral("LabelNick"));
    nickLabel->setTextFormat(Qt::PlainText);
    nickLabel->setFont(tahoma(12, true));
    nickLabel->setGeometry(64, 6, 169, 16);

    textLabel = new QLabel(QStringLiteral("Message"), panel);
    textLabel->setObjectName(QStringLiteral("LabelText"));
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setFont(tahoma(11, false));
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabel->setGeometry(64, 24, 169, 33);

    for (QLabel *l : {nickLabel, textLabel}) {
        QPalette ink = l->palette();
        ink.setColor(QPalette::WindowText, kInk);
        l->setPalette(ink);
    }

    hideTimer = new QTimer(this);
    hideTimer->setObjectName(QStringLiteral("Timer1"));
    hideTimer->setSingleShot(true);
    // Exact, so that two messages a few seconds apart still hide 4000 ms after the first.
    hideTimer->setTimerType(Qt::PreciseTimer);
    hideTimer->setInterval(kShownMs);
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

QPoint PrivateMessagePopup::placeFor(const QRect &screen)
{
    return {screen.x() + screen.width() - kWidth - 1, screen.y() + screen.height() - kHeight - kBottomGap};
}

void PrivateMessagePopup::showMessage(const QString &sender, const QString &text)
{
    nickLabel->setText(sender);
    textLabel->setText(text);
    show();
}

void PrivateMessagePopup::showEvent(QShowEvent *event)
{
    // Only a real opening counts: a pop-up already shown keeps its deadline.
    if (!event->spontaneous()) {
        if (const QScreen *where = QGuiApplication::primaryScreen())
            move(placeFor(where->geometry()));
        hideTimer->start();
    }
    QWidget::showEvent(event);
}

void PrivateMessagePopup::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        hideTimer->stop();
    QWidget::hideEvent(event);
}

void PrivateMessagePopup::mousePressEvent(QMouseEvent *event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void PrivateMessagePopup::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        clicked();
}

void PrivateMessagePopup::clicked()
{
    if (m_activateMainWindow)
        m_activateMainWindow();
    hideTimer->stop();
    hide();
}
