#include "SmileArt.h"

#include "Canvas.h"
#include "SmileFace.h"

#include <cmath>

namespace art {

namespace {

const QColor tearBlue("#3d9cf0");
const QColor tearRim("#1b5fb0");
const QColor lipRed("#e8173a");
const QColor lipRim("#8a0a1e");
const QColor blushPink(255, 92, 140, 170);
const QColor dollarGreen("#17962b");

void smileMouth(FacePainter &f, qreal widthFactor = 1.0, qreal bendFactor = 1.0)
{
    const qreal k = f.scale();
    f.arc(f.mouthHalf() * widthFactor, f.mouthLine() - 0.6 * k, 1.9 * k * bendFactor);
}

// A wide open grin: a flat upper lip and a round jaw.
QPainterPath grinPath(FacePainter &f, qreal widthFactor, qreal depth)
{
    const qreal k = f.scale();
    const qreal hw = f.evenly(2 * f.mouthHalf() * widthFactor) / 2.0;
    const qreal top = std::floor(f.mouthLine() - 1.2 * k) + 0.5;
    const qreal cx = f.centreX();
    QPainterPath m;
    m.moveTo(cx - hw, top);
    m.lineTo(cx + hw, top);
    m.cubicTo(cx + hw, top + depth * k, cx - hw, top + depth * k, cx - hw, top);
    m.closeSubpath();
    return m;
}

void drawHeadFor(FacePainter &f, int index)
{
    f.head(index == Angry);
    if (index == Innocent)
        f.halo();
    else if (f.style().headwear == Headwear::Cap)
        f.cap();
}

void angry(FacePainter &f)
{
    const qreal k = f.scale();
    f.eyes(0, -1, 0.6 * k);
    f.brow(false, 2.2 * k, 0.6 * k);
    f.brow(true, 2.2 * k, 0.6 * k);
    // a shout: the corners of the open mouth pulled down
    const qreal hw = f.evenly(1.5 * f.mouthHalf()) / 2.0;
    const qreal cx = f.centreX();
    const qreal bottom = std::floor(f.mouthLine() + 2.2 * k) + 0.5;
    QPainterPath m;
    m.moveTo(cx - hw, bottom);
    m.cubicTo(cx - hw, bottom - 4.2 * k, cx + hw, bottom - 4.2 * k, cx + hw, bottom);
    m.closeSubpath();
    f.openMouth(m, true, false);
}

void cool(FacePainter &f)
{
    QPainter &p = f.painter();
    const qreal k = f.scale();
    const SmileStyle &s = f.style();
    const int lensW = s.eyeW + (k > 1.1 ? 3 : 2);
    const int lensH = std::max(3, s.eyeH - 1);
    QRectF left = cell(f.centreX() - s.eyeDx - 0.5 * k, f.eyeLine(), lensW, lensH);
    if (left.left() < f.headRect().left() + 1.5)
        left.moveLeft(std::ceil(f.headRect().left() + 1.5));
    const QRectF right = mirrored(left, f.centreX());
    const QColor glass("#15181c");
    const qreal arm = std::max(1.0, std::round(k));
    p.save();
    QPainterPath inside;
    inside.addEllipse(f.headRect().adjusted(0.6, 0.6, -0.6, -0.6));
    p.setClipPath(inside);
    p.setPen(QPen(glass, arm));
    const qreal y = left.top() + arm / 2;
    p.drawLine(QPointF(f.headRect().left() + 0.8, y - 0.6 * k), QPointF(left.left(), y));
    p.drawLine(QPointF(right.right(), y), QPointF(f.headRect().right() - 0.8, y - 0.6 * k));
    p.restore();
    p.setPen(QPen(glass, arm));
    p.drawLine(QPointF(left.right(), y), QPointF(right.left(), y));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    for (const QRectF &lens : {left, right}) {
        QPainterPath g;
        g.moveTo(lens.topLeft());
        g.lineTo(lens.topRight());
        g.lineTo(lens.right(), lens.top() + lensH * 0.45);
        g.quadTo(lens.right(), lens.bottom(), lens.center().x(), lens.bottom());
        g.quadTo(lens.left(), lens.bottom(), lens.left(), lens.top() + lensH * 0.45);
        g.closeSubpath();
        p.drawPath(g);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF &lens : {left, right})
        p.fillRect(QRect(int(lens.left()) + 1, int(lens.top()) + 1, 1, 1), QColor(255, 255, 255, 200));
    p.restore();
    // a relaxed half smile
    const qreal cx = f.centreX(), hw = f.mouthHalf();
    QPainterPath m;
    m.moveTo(cx - hw * 0.9, f.mouthLine());
    m.quadTo(cx + 0.2 * hw, f.mouthLine() + 2.6 * k, cx + hw, f.mouthLine() - 1.4 * k);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(s.ink, s.line));
    p.drawPath(m);
}

void tear(FacePainter &f, qreal x, qreal y, qreal length)
{
    const qreal k = f.scale();
    const qreal r = 1.5 * k;
    QPainterPath d;
    d.moveTo(x, y);
    d.cubicTo(x + 0.3 * r, y + length * 0.5, x + r, y + length - r, x + r, y + length - r * 0.2);
    d.arcTo(QRectF(x - r, y + length - 2 * r, 2 * r, 2 * r), 0, -180);
    d.cubicTo(x - r, y + length - r, x - 0.3 * r, y + length * 0.5, x, y);
    d.closeSubpath();
    f.fillOutlined(d, tearBlue, tearRim, 0.8);
    QPainter &p = f.painter();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(x - 0.45 * r, y + length - r * 0.9), 0.5, 0.6);
}

void crying(FacePainter &f)
{
    const qreal k = f.scale();
    const QRectF le = f.eyeRect(false, 0, -1, 0.5 * k);
    const QRectF re = f.eyeRect(true, 0, -1, 0.5 * k);
    f.closedCalm(le);
    f.closedCalm(re);
    f.brow(false, -1.6 * k, 0.3 * k);
    f.brow(true, -1.6 * k, 0.3 * k);
    const qreal cx = f.centreX(), hw = f.mouthHalf() * 0.8;
    const qreal y = f.mouthLine() + 1.8 * k;
    QPainterPath m;
    m.moveTo(cx - hw, y);
    m.cubicTo(cx - hw * 0.5, y - 2.4 * k, cx + hw * 0.5, y - 2.4 * k, cx + hw, y);
    f.openMouth(m, false, false);
    tear(f, le.center().x() - 0.5 * k, le.bottom() + 0.3, 4.5 * k);
    tear(f, re.center().x() + 0.5 * k, re.bottom() + 0.3, 4.5 * k);
}

void blush(FacePainter &f)
{
    const qreal k = f.scale();
    f.cheeks(blushPink);
    // eyes cast down
    f.closedCalm(f.eyeRect(false, 0, 0, 0.2 * k));
    f.closedCalm(f.eyeRect(true, 0, 0, 0.2 * k));
    // a small wobbly smile
    const qreal cx = f.centreX(), hw = f.mouthHalf() * 0.55;
    const qreal y = f.mouthLine() + 0.3 * k;
    QPainterPath m;
    m.moveTo(cx - hw, y);
    m.quadTo(cx - hw * 0.5, y + 1.2 * k, cx, y + 0.2 * k);
    m.quadTo(cx + hw * 0.5, y + 1.2 * k, cx + hw, y);
    QPainter &p = f.painter();
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(f.style().ink, f.style().line));
    p.drawPath(m);
}

void crazy(FacePainter &f)
{
    QPainter &p = f.painter();
    const qreal k = f.scale();
    const SmileStyle &s = f.style();
    // one eye wide open and rolling, the other a pin-prick
    const int big = s.eyeW + (k > 1.1 ? 3 : 2);
    QRectF wide = cell(f.centreX() - s.eyeDx - 0.3 * k, f.eyeLine() - 0.3 * k, big, big);
    p.setPen(QPen(s.ink, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(wide.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(s.ink);
    p.drawRect(cell(wide.center().x() + 0.5, wide.center().y() - 0.5, 1 + int(k > 1.1), 1 + int(k > 1.1)));
    const QRectF small = mirrored(cell(f.centreX() - s.eyeDx, f.eyeLine() + 0.5 * k, 2, 2), f.centreX());
    p.drawEllipse(small.adjusted(-0.2, -0.2, 0.2, 0.2));
    // a zigzag mouth
    const qreal cx = f.centreX(), hw = f.mouthHalf();
    const qreal y = f.mouthLine() + 0.4 * k;
    QPainterPath m;
    const int waves = 4;
    m.moveTo(cx - hw, y);
    for (int i = 0; i < waves; ++i) {
        const qreal x0 = cx - hw + 2 * hw * i / waves;
        const qreal x1 = cx - hw + 2 * hw * (i + 1) / waves;
        m.quadTo((x0 + x1) / 2, y + ((i % 2) ? 2.4 : -2.4) * k, x1, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(s.ink, s.line));
    p.drawPath(m);
}

void frown(FacePainter &f)
{
    const qreal k = f.scale();
    f.eyes();
    f.arc(f.mouthHalf() * 0.85, f.mouthLine() + 1.6 * k, -1.6 * k);
}

void innocent(FacePainter &f)
{
    const qreal k = f.scale();
    f.closedHappy(f.eyeRect(false, 0, 0, 0.4 * k));
    f.closedHappy(f.eyeRect(true, 0, 0, 0.4 * k));
    smileMouth(f, 0.8, 0.8);
}

void kiss(FacePainter &f)
{
    const qreal k = f.scale();
    f.closedCalm(f.eyeRect(false));
    f.closedCalm(f.eyeRect(true));
    // puckered lips: two bows meeting in the middle
    const qreal cx = f.centreX() + 0.5 * k;
    const qreal y = f.mouthLine() + 0.6 * k;
    const qreal hw = 2.3 * k, hh = 1.7 * k;
    QPainterPath lips;
    lips.moveTo(cx - hw, y);
    lips.cubicTo(cx - hw, y - hh * 1.3, cx - 0.3, y - hh * 1.2, cx, y - hh * 0.5);
    lips.cubicTo(cx + 0.3, y - hh * 1.2, cx + hw, y - hh * 1.3, cx + hw, y);
    lips.cubicTo(cx + hw, y + hh * 1.4, cx - hw, y + hh * 1.4, cx - hw, y);
    lips.closeSubpath();
    f.fillOutlined(lips, lipRed, lipRim, 0.9);
    f.line(QPointF(cx - hw + 0.6, y), QPointF(cx + hw - 0.6, y), lipRim, 0.8);
    // a tiny heart drifting away
    QPainter &p = f.painter();
    const qreal hx = f.headRect().right() - 3.6 * k, hy = f.headRect().top() + 0.62 * f.headRect().height();
    QPainterPath heart;
    const qreal r = 1.0 * k;
    heart.moveTo(hx, hy + 1.6 * r);
    heart.cubicTo(hx - 2.4 * r, hy, hx - 0.9 * r, hy - 1.6 * r, hx, hy - 0.4 * r);
    heart.cubicTo(hx + 0.9 * r, hy - 1.6 * r, hx + 2.4 * r, hy, hx, hy + 1.6 * r);
    p.setPen(Qt::NoPen);
    p.setBrush(lipRed);
    if (k > 1.1)
        p.drawPath(heart);
}

void laughing(FacePainter &f)
{
    f.closedHappy(f.eyeRect(false, 1, 0, 0));
    f.closedHappy(f.eyeRect(true, 1, 0, 0));
    f.openMouth(grinPath(f, 1.15, 6.2), true, true);
}

void money(FacePainter &f)
{
    QPainter &p = f.painter();
    const QList<const char *> dollar = {".#.", "###", "#..", "###", "..#", "###", ".#."};
    const QRectF le = cell(f.centreX() - f.style().eyeDx, f.eyeLine(), 3, 7);
    const QRectF re = mirrored(le, f.centreX());
    drawBitmap(p, int(le.left()), int(le.top()), dollar, dollarGreen);
    drawBitmap(p, int(re.left()), int(re.top()), dollar, dollarGreen);
    f.openMouth(grinPath(f, 0.95, 4.4), true, false);
}

void sealed(FacePainter &f)
{
    QPainter &p = f.painter();
    const qreal k = f.scale();
    // narrowed eyes under lowered brows: not a word of it
    f.eyes(0, -2, 0.6 * k);
    f.brow(false, 1.2 * k, 1.2 * k);
    f.brow(true, 1.2 * k, 1.2 * k);
    // a zipped mouth with its pull at one end
    const int w = f.evenly(1.7 * f.mouthHalf());
    const qreal left = f.centreX() - w / 2.0;
    const int y = int(std::floor(f.mouthLine() + 0.4 * k));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = f.style().ink;
    p.fillRect(QRectF(left, y, w, 1), ink);
    for (int x = int(left) + 1; x < int(left) + w; x += 2)
        p.fillRect(QRect(x, y - 1, 1, 3), ink);
    p.fillRect(QRectF(left + w - 1, y - 1, 2, 4), QColor("#9aa0a6"));
    p.fillRect(QRectF(left + w, y + 2, 1, 1), ink);
    p.restore();
}

void smile(FacePainter &f)
{
    f.eyes();
    smileMouth(f);
}

void surprised(FacePainter &f)
{
    const qreal k = f.scale();
    f.eyes(0, 1, -0.3 * k);
    f.brow(false, -0.8 * k, -0.9 * k);
    f.brow(true, -0.8 * k, -0.9 * k);
    const int w = f.evenly(3.6 * k);
    const QRectF o = f.centred(w, f.mouthLine() + 0.8 * k, int(std::lround(4.4 * k)));
    QPainterPath m;
    m.addEllipse(o.adjusted(0.3, 0.3, -0.3, -0.3));
    f.openMouth(m, false, false);
}

void tongue(FacePainter &f)
{
    const qreal k = f.scale();
    f.eyes();
    const qreal cx = f.centreX();
    const qreal y = f.mouthLine() - 0.2 * k;
    const qreal tx = cx + 1.0 * k, tw = 2.2 * k, tl = 4.4 * k;
    QPainterPath t;
    t.moveTo(tx - tw, y);
    t.lineTo(tx - tw, y + tl - tw);
    t.arcTo(QRectF(tx - tw, y + tl - 2 * tw, 2 * tw, 2 * tw), 180, 180);
    t.lineTo(tx + tw, y);
    t.closeSubpath();
    f.fillOutlined(t, QColor("#ff5c7a"), QColor("#9c1030"), 0.9);
    f.line(QPointF(tx, y + 0.8), QPointF(tx, y + tl - tw), QColor("#c02048"), 0.8);
    f.arc(f.mouthHalf(), y - 0.8 * k, 1.0 * k);
}

void undecided(FacePainter &f)
{
    const qreal k = f.scale();
    f.eyes();
    f.brow(true, -1.2 * k, -0.6 * k);
    const qreal cx = f.centreX(), hw = f.mouthHalf() * 0.85;
    const qreal y = f.mouthLine() + 0.6 * k;
    f.line(QPointF(cx - hw, y + 1.1 * k), QPointF(cx + hw, y - 1.1 * k), f.style().ink, f.style().line);
}

void wink(FacePainter &f)
{
    const qreal k = f.scale();
    f.eye(f.eyeRect(false));
    const QRectF r = f.eyeRect(true, 1, 0);
    QPainterPath lid;
    lid.moveTo(r.left() - 0.2, r.center().y() + 0.6 * k);
    lid.quadTo(r.center().x(), r.center().y() - 1.4 * k, r.right() + 0.4, r.center().y() + 0.2 * k);
    QPainter &p = f.painter();
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(f.style().ink, f.style().line));
    p.drawPath(lid);
    smileMouth(f);
}

void drawFeatures(FacePainter &f, int index)
{
    switch (index) {
    case Angry: angry(f); break;
    case Cool: cool(f); break;
    case Crying: crying(f); break;
    case Blush: blush(f); break;
    case Crazy: crazy(f); break;
    case Frown: frown(f); break;
    case Innocent: innocent(f); break;
    case Kiss: kiss(f); break;
    case Laughing: laughing(f); break;
    case Money: money(f); break;
    case Sealed: sealed(f); break;
    case Smile: smile(f); break;
    case Surprised: surprised(f); break;
    case Tongue: tongue(f); break;
    case Undecided: undecided(f); break;
    case Wink: wink(f); break;
    default: break;
    }
}

} // namespace

QImage drawSmile(const SmileStyle &style, int index, int scale)
{
    QImage image = blankImage(style.width * scale, style.height * scale);
    {
        QPainter p(&image);
        prepare(p);
        p.scale(scale, scale);
        FacePainter f(p, style);
        drawHeadFor(f, index);
    }
    // Features go on a layer of their own so their edges can be sharpened without
    // touching the smooth rim of the head.
    QImage features = blankImage(style.width * scale, style.height * scale);
    {
        QPainter p(&features);
        prepare(p);
        p.scale(scale, scale);
        FacePainter f(p, style);
        drawFeatures(f, index);
    }
    sharpenEdges(features);
    QPainter p(&image);
    p.drawImage(0, 0, features);
    return image;
}

QImage smileStrip(const SmileStyle &style, int scale)
{
    QList<QImage> frames;
    for (int i = 0; i < SmileCount; ++i)
        frames << drawSmile(style, i, scale);
    return horizontalStrip(frames);
}

} // namespace art
