#include "SmileFace.h"

#include "Canvas.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <cmath>

namespace art {

FacePainter::FacePainter(QPainter &painter, const SmileStyle &style)
    : p(painter), s(style)
{
    cx = s.head.center().x();
    k = s.head.width() / 16.0;
    eyeY = s.head.top() + s.eyeY * s.head.height();
    mouthY = s.head.top() + s.mouthY * s.head.height();
    half = s.mouthHalf * s.head.width();
}

int FacePainter::evenly(qreal wanted) const
{
    int n = int(std::lround(wanted));
    const int headParity = int(std::lround(s.head.width())) % 2;
    if (n % 2 != headParity)
        n += 1;
    return n;
}

QRectF FacePainter::centred(qreal width, qreal cy, int height) const
{
    return cell(cx, cy, evenly(width), height);
}

QRectF FacePainter::eyeRect(bool right, int growW, int growH, qreal dy) const
{
    const QRectF left = cell(cx - s.eyeDx, eyeY + dy, s.eyeW + growW, s.eyeH + growH);
    return right ? mirrored(left, cx) : left;
}

void FacePainter::head(bool angry)
{
    const SkinRamp &c = angry ? s.angry : s.skin;
    const qreal ow = s.outlineWidth;
    const QRectF r = s.head.adjusted(ow / 2, ow / 2, -ow / 2, -ow / 2);
    const qreal w = r.width(), h = r.height();

    QBrush fill(c.base);
    switch (s.shading) {
    case Shading::Flat:
        break;
    case Shading::Vertical:
    case Shading::RimLit: {
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0, c.light);
        g.setColorAt(0.45, c.base);
        g.setColorAt(1, c.dark);
        fill = QBrush(g);
        break;
    }
    case Shading::Radial: {
        QRadialGradient g(QPointF(r.left() + 0.38 * w, r.top() + 0.3 * h), 0.75 * w);
        g.setColorAt(0, c.light);
        g.setColorAt(0.5, c.base);
        g.setColorAt(1, c.dark);
        fill = QBrush(g);
        break;
    }
    case Shading::Glossy: {
        QRadialGradient g(QPointF(cx, r.top() + 0.42 * h), 0.62 * w,
                          QPointF(cx - 0.1 * w, r.top() + 0.3 * h));
        g.setColorAt(0, c.light);
        g.setColorAt(0.45, c.base);
        g.setColorAt(1, c.dark);
        fill = QBrush(g);
        break;
    }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);

    if (s.shading == Shading::Glossy) {
        const QRectF shine(cx - 0.3 * w, r.top() + 0.04 * h, 0.6 * w, 0.34 * h);
        QLinearGradient g(0, shine.top(), 0, shine.bottom());
        g.setColorAt(0, QColor(255, 255, 255, 230));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(g);
        p.drawEllipse(shine);
    }

    if (s.shading == Shading::RimLit) {
        const QRectF gleam = r.adjusted(1.6, 1.6, -1.6, -1.6);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(QColor(255, 255, 255, 210), 1.1));
        p.drawArc(gleam, 100 * 16, 70 * 16);
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.outline, ow));
    p.drawEllipse(r);
}

// A little knitted cap with a bobble, perched on the crown and tipped to one side.
void FacePainter::cap()
{
    const qreal top = s.head.top();
    const QColor wool("#4a8ef0"), woolDark("#1f56b8"), rim("#0e2c66");
    p.save();
    p.translate(cx + 1, top + 0.6);
    p.rotate(10);
    QPainterPath dome;
    dome.moveTo(-4.2, 0.5);
    dome.cubicTo(-4.2, -4.0, 4.2, -4.0, 4.2, 0.5);
    dome.closeSubpath();
    QLinearGradient g(0, -3.5, 0, 1);
    g.setColorAt(0, wool);
    g.setColorAt(1, woolDark);
    p.setPen(QPen(rim, 1));
    p.setBrush(g);
    p.drawPath(dome);
    p.setBrush(QColor("#f4f6fa"));
    p.drawRoundedRect(QRectF(-5.2, -0.3, 10.4, 2.3), 1.1, 1.1);
    p.setBrush(QColor("#ffffff"));
    p.drawEllipse(QPointF(0.2, -3.4), 1.4, 1.4);
    p.restore();
}

void FacePainter::halo()
{
    const qreal w = std::max(8.0, 0.62 * s.head.width());
    const qreal hh = std::max(3.0, 0.2 * s.head.width());
    const qreal y = s.head.top() > 2 ? 0.8 : 0.9;
    const QRectF r(cx - w / 2, y, w, hh);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor("#a06a00"), 3.0));
    p.drawEllipse(r);
    p.setPen(QPen(QColor("#fffbd8"), 1.3));
    p.drawEllipse(r);
}

void FacePainter::eye(const QRectF &r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(s.ink);
    p.drawEllipse(r);
    if (s.eyes == EyeKind::Shiny) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        const int col = int(r.left()) + int(r.width()) / 2;
        p.fillRect(QRect(col, int(r.top()) + 1, 1, 1), QColor(255, 255, 255, 235));
        p.restore();
    }
}

void FacePainter::eyes(int growW, int growH, qreal dy)
{
    eye(eyeRect(false, growW, growH, dy));
    eye(eyeRect(true, growW, growH, dy));
}

void FacePainter::closedHappy(const QRectF &r)
{
    const qreal y = r.center().y() + 0.8 * k;
    QPainterPath a;
    a.moveTo(r.left() - 0.3, y + 0.4);
    a.quadTo(r.center().x(), r.top() - 0.6 * k, r.right() + 0.3, y + 0.4);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(s.ink, s.line));
    p.drawPath(a);
}

void FacePainter::closedCalm(const QRectF &r)
{
    const qreal y = r.center().y() - 0.2;
    QPainterPath a;
    a.moveTo(r.left() - 0.4, y);
    a.quadTo(r.center().x(), y + 2.6 * k, r.right() + 0.4, y);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(s.ink, s.line));
    p.drawPath(a);
}

void FacePainter::brow(bool right, qreal innerDrop, qreal dy)
{
    const QRectF e = eyeRect(false);
    const qreal y = e.top() - 1.4 * k + dy;
    QPointF outer(e.left() - 1.0 * k, y - innerDrop / 2);
    QPointF inner(e.right() + 0.6 * k, y + innerDrop / 2);
    if (right) {
        outer.setX(2 * cx - outer.x());
        inner.setX(2 * cx - inner.x());
    }
    line(outer, inner, s.ink, s.line);
}

void FacePainter::arc(qreal halfWidth, qreal y, qreal bend, qreal width)
{
    QPainterPath a;
    a.moveTo(cx - halfWidth, y);
    a.quadTo(cx, y + 2 * bend, cx + halfWidth, y);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(s.ink, width > 0 ? width : s.line));
    p.drawPath(a);
}

void FacePainter::line(const QPointF &a, const QPointF &b, const QColor &c, qreal width)
{
    p.setPen(pen(c, width));
    p.drawLine(a, b);
}

void FacePainter::fillOutlined(const QPainterPath &path, const QColor &fill, const QColor &rim,
                               qreal width)
{
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path);
    }
    p.setBrush(Qt::NoBrush);
    QPen outline(rim, width);
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.drawPath(path);
}

void FacePainter::openMouth(const QPainterPath &path, bool teeth, bool tongue)
{
    p.setPen(Qt::NoPen);
    p.setBrush(s.mouthInside);
    p.drawPath(path);
    p.save();
    p.setClipPath(path);
    const QRectF b = path.boundingRect();
    if (tongue) {
        p.setBrush(QColor("#ff6f80"));
        p.drawEllipse(QRectF(b.center().x() - b.width() * 0.32, b.bottom() - b.height() * 0.45,
                             b.width() * 0.64, b.height() * 0.8));
    }
    if (teeth) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(b.left(), b.top(), b.width(), std::max(1.0, 0.28 * b.height())));
    }
    p.restore();
    p.setBrush(Qt::NoBrush);
    QPen outline(s.ink, std::max(1.0, s.line - 0.2));
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.drawPath(path);
}

void FacePainter::cheeks(const QColor &c)
{
    const QRectF e = eyeRect(false);
    const int w = std::max(3, int(std::lround(3.6 * k)));
    const QRectF left = cell(e.center().x() - 1.0 * k, e.bottom() + 1.8 * k, w, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(left.adjusted(-0.3, -0.4, 0.3, 0.4));
    p.drawEllipse(mirrored(left, cx).adjusted(-0.3, -0.4, 0.3, 0.4));
}

} // namespace art
