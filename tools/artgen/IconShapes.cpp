#include "IconShapes.h"

#include "Canvas.h"

#include <QtMath>
#include <cmath>

namespace art {

QImage renderIcon(const IconJob &job, int scale)
{
    QImage image = blankImage(job.width * scale, job.height * scale);
    {
        QPainter p(&image);
        prepare(p);
        p.scale(scale * job.width / job.designWidth, scale * job.height / job.designHeight);
        job.draw(p);
    }
    if (job.sharpen)
        sharpenEdges(image);
    return image;
}

void outlined(QPainter &p, const QPainterPath &path, const QBrush &fill, const QColor &rim,
              qreal width)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    if (width > 0) {
        p.setBrush(Qt::NoBrush);
        QPen outline(rim, width);
        outline.setJoinStyle(Qt::RoundJoin);
        p.setPen(outline);
        p.drawPath(path);
    }
}

QPainterPath personPath(const QRectF &b)
{
    QPainterPath path;
    const qreal headD = b.width() * 0.5;
    path.addEllipse(QRectF(b.center().x() - headD / 2, b.top(), headD, headD));
    const qreal shoulderTop = b.top() + headD + b.height() * 0.06;
    QPainterPath body;
    body.moveTo(b.left(), b.bottom());
    body.lineTo(b.left(), shoulderTop + b.height() * 0.22);
    body.cubicTo(b.left(), shoulderTop, b.left() + b.width() * 0.15, shoulderTop,
                 b.center().x(), shoulderTop);
    body.cubicTo(b.right() - b.width() * 0.15, shoulderTop, b.right(), shoulderTop,
                 b.right(), shoulderTop + b.height() * 0.22);
    body.lineTo(b.right(), b.bottom());
    body.closeSubpath();
    path.addPath(body);
    return path.simplified();
}

void person(QPainter &p, const QRectF &box, const QColor &fill, const QColor &rim)
{
    outlined(p, personPath(box), fill, rim, 1);
}

void prohibition(QPainter &p, const QRectF &b)
{
    const qreal ring = b.width() * 0.14;
    const QRectF r = b.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink::red, ring));
    p.drawEllipse(r);
    QPen bar(ink::red, ring);
    bar.setCapStyle(Qt::FlatCap);
    p.setPen(bar);
    const qreal d = r.width() / 2 * 0.72;
    const QPointF c = r.center();
    p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
}

QPainterPath gearPath(QPointF c, qreal outer, qreal inner, int teeth, qreal hole)
{
    QPainterPath gear;
    const qreal step = 2 * M_PI / teeth;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * step;
        // each tooth: a trapezoid from the rim out to the tip
        const qreal a0 = a - step * 0.30, a1 = a - step * 0.18, a2 = a + step * 0.18,
                    a3 = a + step * 0.30;
        auto at = [&](qreal r, qreal ang) { return QPointF(c.x() + r * std::cos(ang), c.y() + r * std::sin(ang)); };
        if (i == 0)
            gear.moveTo(at(inner, a0));
        else
            gear.lineTo(at(inner, a0));
        gear.lineTo(at(outer, a1));
        gear.lineTo(at(outer, a2));
        gear.lineTo(at(inner, a3));
        const qreal next = a + step - step * 0.30;
        const int segs = 3;
        for (int s = 1; s <= segs; ++s)
            gear.lineTo(at(inner, a3 + (next - a3) * s / segs));
    }
    gear.closeSubpath();
    QPainterPath holePath;
    holePath.addEllipse(c, hole, hole);
    return gear.subtracted(holePath);
}

void pencil(QPainter &p, QPointF tip, qreal length, qreal t)
{
    p.save();
    p.translate(tip);
    p.rotate(-45);
    const qreal h = t / 2;
    const qreal cone = t * 1.1;
    QPainterPath wood;
    wood.moveTo(0, 0);
    wood.lineTo(cone, -h);
    wood.lineTo(cone, h);
    wood.closeSubpath();
    outlined(p, wood, QColor("#ffe0b2"), QColor("#6d4c41"), 0.8);
    QPainterPath lead;
    lead.moveTo(0, 0);
    lead.lineTo(cone * 0.4, -h * 0.4);
    lead.lineTo(cone * 0.4, h * 0.4);
    lead.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink::text);
    p.drawPath(lead);
    const qreal bodyEnd = length - t * 0.9;
    QPainterPath body;
    body.addRect(QRectF(cone, -h, bodyEnd - cone, t));
    outlined(p, body, QColor("#ffb300"), QColor("#8d5a00"), 0.8);
    p.setPen(QPen(QColor("#ffe082"), 0.7));
    p.drawLine(QPointF(cone + 0.5, -h * 0.2), QPointF(bodyEnd - 0.5, -h * 0.2));
    QPainterPath band;
    band.addRect(QRectF(bodyEnd, -h, t * 0.35, t));
    outlined(p, band, QColor("#b0bec5"), QColor("#546e7a"), 0.8);
    QPainterPath eraser;
    eraser.addRoundedRect(QRectF(bodyEnd + t * 0.35, -h, t * 0.6, t), t * 0.25, t * 0.25);
    outlined(p, eraser, QColor("#f48fb1"), QColor("#ad1457"), 0.8);
    p.restore();
}

void sheet(QPainter &p, const QRectF &r, qreal fold, int lines)
{
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    outlined(p, page, ink::paper, ink::paperEdge, 1);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    outlined(p, corner, ink::greyLight, ink::paperEdge, 1);
    p.setPen(QPen(ink::blueLight, 1));
    for (int i = 0; i < lines; ++i) {
        const qreal y = std::floor(r.top() + fold + 2 + i * 2) + 0.5;
        if (y > r.bottom() - 1.5)
            break;
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    }
}

void arrow(QPainter &p, QPointF from, QPointF to, const QColor &c, qreal width, qreal head)
{
    const QLineF l(from, to);
    const qreal len = l.length();
    if (len <= 0)
        return;
    const QPointF u = (to - from) / len;
    const QPointF n(-u.y(), u.x());
    const QPointF base = to - u * head;
    QPen shaft(c, width);
    shaft.setCapStyle(Qt::FlatCap);
    p.setPen(shaft);
    p.drawLine(from, base + u * 0.3);
    QPainterPath tipPath;
    tipPath.moveTo(to);
    tipPath.lineTo(base + n * head * 0.9);
    tipPath.lineTo(base - n * head * 0.9);
    tipPath.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(tipPath);
}

} // namespace art
