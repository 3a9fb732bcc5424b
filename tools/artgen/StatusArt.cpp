#include "StatusArt.h"

#include "Canvas.h"
#include "IconShapes.h"

#include <QRadialGradient>

namespace art {

namespace {

struct Ramp {
    QColor light, base, dark, rim;
};

const Ramp greenBall{QColor("#b9f6a0"), QColor("#43c035"), QColor("#1d8a1a"), QColor("#11600f")};
const Ramp amberBall{QColor("#fff0a0"), QColor("#ffb300"), QColor("#e68a00"), QColor("#995200")};
const Ramp orangeBall{QColor("#ffc2a0"), QColor("#f4511e"), QColor("#c43000"), QColor("#7f1e00")};
const Ramp greyBall{QColor("#f4f6f7"), QColor("#b0bcc2"), QColor("#83939b"), QColor("#56646b")};
const Ramp redBall{QColor("#ffaaa0"), QColor("#e53935"), QColor("#b71c1c"), QColor("#6f0f0f")};

void ball(QPainter &p, const QRectF &r, const Ramp &c)
{
    QRadialGradient g(QPointF(r.left() + r.width() * 0.38, r.top() + r.height() * 0.32),
                      r.width() * 0.72);
    g.setColorAt(0, c.light);
    g.setColorAt(0.5, c.base);
    g.setColorAt(1, c.dark);
    p.setPen(QPen(c.rim, 1));
    p.setBrush(g);
    p.drawEllipse(r);
}

const QRectF ballRect(1.5, 1.5, 13, 13);

void online(QPainter &p)
{
    ball(p, ballRect, greenBall);
}

void away(QPainter &p)
{
    ball(p, ballRect, amberBall);
    // clock hands at three o'clock, on whole pixels so they stay sharp
    p.fillRect(QRectF(7, 4, 2, 5), Qt::white);
    p.fillRect(QRectF(9, 7, 3, 2), Qt::white);
}

void notAvailable(QPainter &p)
{
    ball(p, ballRect, orangeBall);
    // a crescent moon: away for long
    QPainterPath moon;
    moon.addEllipse(QRectF(4.2, 4, 7.6, 7.6));
    QPainterPath bite;
    bite.addEllipse(QRectF(6.6, 2.6, 7, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(moon.subtracted(bite));
}

void offline(QPainter &p)
{
    ball(p, ballRect, greyBall);
    p.setPen(QPen(QColor("#78868d"), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 5, 6, 6));
}

void freeForChat(QPainter &p)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(0.5, 1.5, 15, 10.5), 4, 4);
    QPainterPath tail;
    tail.moveTo(3.5, 10);
    tail.lineTo(2.5, 15);
    tail.lineTo(8, 11);
    tail.closeSubpath();
    QRadialGradient g(QPointF(5, 3.5), 13);
    g.setColorAt(0, greenBall.light);
    g.setColorAt(0.5, greenBall.base);
    g.setColorAt(1, greenBall.dark);
    outlined(p, bubble.united(tail), g, greenBall.rim, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(4 + i * 3, 6, 2, 2));
}

void doNotDisturb(QPainter &p)
{
    ball(p, ballRect, redBall);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 7, 8, 2));
}

const std::function<void(QPainter &)> painters[kStatusCount] = {
    online, away, notAvailable, offline, freeForChat, doNotDisturb};

} // namespace

void paintStatus(QPainter &p, int index)
{
    if (index >= 0 && index < kStatusCount)
        painters[index](p);
}

QList<QImage> statusPictures(int scale)
{
    QList<QImage> out;
    for (const auto &draw : painters)
        out << renderIcon({QString(), 16, 16, 16, 16, draw, false}, scale);
    return out;
}

} // namespace art
