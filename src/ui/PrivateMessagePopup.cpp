#include "ui/PrivateMessagePopup.h"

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
constexpr int kBottomGap = 33;   // above a task bar of the usual height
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
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kWidth, kHeight);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setFrameShadow(QFrame::Plain);
    Panel1->setCursor(Qt::PointingHandCursor);
    Panel1->setAutoFillBackground(true);
    QPalette paper = Panel1->palette();
    paper.setColor(QPalette::Window, kPaper);
    paper.setColor(QPalette::WindowText, kInk);
    Panel1->setPalette(paper);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 48, 48);
    Image1->setAccessibleName(QStringLiteral("Сообщение"));
    const QPixmap picture(QStringLiteral(":/icons/popup48.png"));
    if (!picture.isNull())
        Image1->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    LabelNick = new QLabel(QStringLiteral("User"), Panel1);
    LabelNick->setObjectName(QStringLiteral("LabelNick"));
    LabelNick->setTextFormat(Qt::PlainText);
    LabelNick->setFont(tahoma(12, true));
    LabelNick->setGeometry(64, 6, 169, 16);

    LabelText = new QLabel(QStringLiteral("Message"), Panel1);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    LabelText->setTextFormat(Qt::PlainText);
    LabelText->setFont(tahoma(11, false));
    LabelText->setWordWrap(true);
    LabelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelText->setGeometry(64, 24, 169, 33);

    for (QLabel *l : {LabelNick, LabelText}) {
        QPalette ink = l->palette();
        ink.setColor(QPalette::WindowText, kInk);
        l->setPalette(ink);
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    // Exact, so that two messages a few seconds apart still hide 4000 ms after the first.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kShownMs);
    connect(Timer1, &QTimer::timeout, this, &QWidget::hide);
}

QPoint PrivateMessagePopup::placeFor(const QRect &screen)
{
    return {screen.x() + screen.width() - kWidth - 1, screen.y() + screen.height() - kHeight - kBottomGap};
}

void PrivateMessagePopup::showMessage(const QString &sender, const QString &text)
{
    LabelNick->setText(sender);
    LabelText->setText(text);
    show();
}

void PrivateMessagePopup::showEvent(QShowEvent *event)
{
    // Only a real opening counts: a pop-up already shown keeps its deadline.
    if (!event->spontaneous()) {
        if (const QScreen *where = QGuiApplication::primaryScreen())
            move(placeFor(where->geometry()));
        Timer1->start();
    }
    QWidget::showEvent(event);
}

void PrivateMessagePopup::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        Timer1->stop();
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
    Timer1->stop();
    hide();
}
