#include "Canvas.h"
#include "IconSet.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <cmath>

// Every routine here draws in a 16 x 16 grid; the large top panel variants are the same
// drawings scaled up.
namespace art {

namespace {

// A plug in front of a wall socket; "gap" pulls the plug back out of it.
void plugAndSocket(QPainter &p, qreal gap, const QColor &body, const QColor &rim)
{
    QPainterPath socket;
    socket.addRoundedRect(QRectF(11.5, 2.5, 4, 11), 1.5, 1.5);
    outlined(p, socket, ink::greyLight, ink::greyDark, 1);
    auto holes = [&p] {
        p.setPen(Qt::NoPen);
        p.setBrush(ink::greyDark);
        p.drawRect(QRectF(12.5, 5, 2, 1.5));
        p.drawRect(QRectF(12.5, 9.5, 2, 1.5));
    };
    holes();

    const qreal dx = -gap;
    QPen cable(ink::greyDark, 1.8);
    cable.setCapStyle(Qt::FlatCap);
    p.setPen(cable);
    if (3.5 + dx > 0.5)
        p.drawLine(QPointF(0, 8), QPointF(3.5 + dx, 8));
    p.setPen(QPen(QColor("#8d6e00"), 0.8));
    p.setBrush(QColor("#ffd54f"));
    p.drawRect(QRectF(8 + dx, 5, 4.5, 1.5));
    p.drawRect(QRectF(8 + dx, 9.5, 4.5, 1.5));
    if (gap <= 0) {
        // the prongs disappear into the socket's holes
        p.setPen(Qt::NoPen);
        p.setBrush(ink::greyLight);
        p.drawRect(QRectF(12, 4.5, 3, 7));
        holes();
    }
    QPainterPath plug;
    plug.moveTo(3.5 + dx, 5.5);
    plug.quadTo(3.5 + dx, 3.5, 5.5 + dx, 3.5);
    plug.lineTo(8.5 + dx, 3.5);
    plug.lineTo(8.5 + dx, 12.5);
    plug.lineTo(5.5 + dx, 12.5);
    plug.quadTo(3.5 + dx, 12.5, 3.5 + dx, 10.5);
    plug.closeSubpath();
    outlined(p, plug, body, rim, 1);
    p.setPen(QPen(QColor(255, 255, 255, 110), 1));
    p.drawLine(QPointF(5 + dx, 5), QPointF(7.5 + dx, 5));
}

void connectIcon(QPainter &p) { plugAndSocket(p, 0, ink::green, ink::greenDark); }

void disconnectIcon(QPainter &p)
{
    plugAndSocket(p, 3, ink::red, ink::redDark);
}

void infoIcon(QPainter &p)
{
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 2.5, 15, 11), 2, 2);
    outlined(p, card, ink::blue, ink::blueDark, 1);
    person(p, QRectF(2, 4.5, 5, 7.5), Qt::white, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 5, 5.5, 1.5));
    p.drawRect(QRectF(8, 8, 5.5, 1.5));
    p.drawRect(QRectF(8, 11, 3.5, 1));
}

void settingsIcon(QPainter &p)
{
    outlined(p, gearPath(QPointF(8, 8), 7.6, 5.4, 8, 2.2), QColor("#78909c"), ink::greyDark, 1);
}

void aboutIcon(QPainter &p)
{
    QLinearGradient g(0, 0, 0, 16);
    g.setColorAt(0, QColor("#42a5f5"));
    g.setColorAt(1, QColor("#1565c0"));
    p.setPen(QPen(ink::blueDark, 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3, 2, 2));
    p.drawRect(QRectF(7, 6, 2, 6.5));
    p.drawRect(QRectF(6, 6, 1, 1));
}

void exitIcon(QPainter &p)
{
    QPainterPath frame;
    frame.addRect(QRectF(2.5, 1.5, 8, 13));
    outlined(p, frame, QColor("#3e2723"), QColor("#3e2723"), 1);
    QPainterPath leaf;
    leaf.moveTo(2.5, 1.5);
    leaf.lineTo(7.5, 3);
    leaf.lineTo(7.5, 15.5);
    leaf.lineTo(2.5, 14.5);
    leaf.closeSubpath();
    outlined(p, leaf, QColor("#a1887f"), QColor("#4e342e"), 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#ffd54f"));
    p.drawRect(QRectF(6, 8, 1, 1.5));
    arrow(p, QPointF(8, 8.5), QPointF(16, 8.5), ink::red, 2.2, 3.6);
}

void writeIcon(QPainter &p)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(0.5, 0.5, 13, 9.5), 3, 3);
    QPainterPath tail;
    tail.moveTo(2.5, 9);
    tail.lineTo(1.5, 13.5);
    tail.lineTo(6.5, 9.5);
    tail.closeSubpath();
    outlined(p, bubble.united(tail), QColor("#bbdefb"), ink::blue, 1);
    pencil(p, QPointF(6, 15), 13.5, 3.6);
}

void copyIcon(QPainter &p)
{
    sheet(p, QRectF(1.5, 0.5, 8, 11), 0, 4);
    sheet(p, QRectF(6.5, 4.5, 8, 11), 3, 4);
}

void ignoreIcon(QPainter &p)
{
    person(p, QRectF(0.5, 0.5, 11, 13), QColor("#90a4ae"), ink::greyDark);
    prohibition(p, QRectF(7, 7, 9, 9));
}

void sendFileIcon(QPainter &p)
{
    sheet(p, QRectF(1.5, 0.5, 10, 14), 3.5, 5);
    p.setPen(pen(Qt::white, 4.5));
    p.drawLine(QPointF(7.5, 11.5), QPointF(14, 11.5));
    arrow(p, QPointF(6.5, 11.5), QPointF(16, 11.5), ink::green, 2.4, 3.6);
}

void profileIcon(QPainter &p)
{
    QLinearGradient g(0, 1, 0, 15);
    g.setColorAt(0, QColor("#64b5f6"));
    g.setColorAt(1, QColor("#1565c0"));
    outlined(p, personPath(QRectF(2.5, 0.5, 11, 15)), g, ink::blueDark, 1);
}

void changeNickIcon(QPainter &p)
{
    pencil(p, QPointF(1.5, 14.5), 18.5, 4.4);
}

void translitIcon(QPainter &p)
{
    drawText5x7(p, 1, 1, "A", ink::blue, true);
    drawText5x7(p, 9, 8, "y", ink::red, true);
    QPainterPath bend;
    bend.moveTo(9, 3.5);
    bend.quadTo(13, 3.5, 13, 6);
    p.setPen(pen(ink::greyDark, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bend);
    QPainterPath head;
    head.moveTo(11, 5.5);
    head.lineTo(15, 5.5);
    head.lineTo(13, 7.8);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink::greyDark);
    p.drawPath(head);
    QPainterPath back;
    back.moveTo(7, 12.5);
    back.quadTo(3, 12.5, 3, 10);
    p.setPen(pen(ink::greyDark, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    QPainterPath head2;
    head2.moveTo(1, 10.5);
    head2.lineTo(5, 10.5);
    head2.lineTo(3, 8.2);
    head2.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink::greyDark);
    p.drawPath(head2);
}

void circularArrow(QPainter &p, qreal startDeg, qreal spanDeg, const QColor &c)
{
    const QPointF centre(8, 8);
    const qreal r = 5.3;
    QPainterPath arc;
    arc.arcMoveTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), startDeg);
    arc.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), startDeg, spanDeg);
    QPen line(c, 2.1);
    line.setCapStyle(Qt::FlatCap);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // arrowhead at the end, pointing along the arc (angles count anticlockwise on screen)
    const qreal endRad = qDegreesToRadians(startDeg + spanDeg);
    const QPointF end(centre.x() + r * std::cos(endRad), centre.y() - r * std::sin(endRad));
    const QPointF tangent(-std::sin(endRad), -std::cos(endRad)); // direction of travel
    const QPointF normal(std::cos(endRad), -std::sin(endRad));
    QPainterPath head;
    head.moveTo(end + tangent * 3.2);
    head.lineTo(end + normal * 2.8);
    head.lineTo(end - normal * 2.8);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

void recodeIcon(QPainter &p)
{
    circularArrow(p, 200, -140, ink::orange);
    circularArrow(p, 20, -140, ink::blue);
}

void quoteMark(QPainter &p, qreal x, qreal y)
{
    QPainterPath m;
    m.addEllipse(QPointF(x, y), 2.6, 2.6);
    QPainterPath tail;
    tail.moveTo(x - 2.6, y);
    tail.cubicTo(x - 2.8, y - 4.0, x - 0.5, y - 6.6, x + 2.4, y - 7.2);
    tail.lineTo(x + 2.4, y - 5.6);
    tail.cubicTo(x + 0.4, y - 5.0, x - 0.6, y - 3.6, x - 0.2, y - 2.4);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink::blue);
    p.drawPath(m.united(tail));
}

void quoteIcon(QPainter &p)
{
    quoteMark(p, 4.2, 10.4);
    quoteMark(p, 11.4, 10.4);
}

void addLineIcon(QPainter &p)
{
    QPen line(ink::green, 2.2);
    line.setJoinStyle(Qt::MiterJoin);
    line.setCapStyle(Qt::FlatCap);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(13, 1.5);
    path.lineTo(13, 10);
    path.lineTo(6, 10);
    p.drawPath(path);
    QPainterPath head;
    head.moveTo(1.5, 10);
    head.lineTo(6.5, 5.8);
    head.lineTo(6.5, 14.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink::green);
    p.drawPath(head);
}

void findIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(144, 202, 249, 160));
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(QPen(ink::greyDark, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
    p.setPen(pen(QColor(255, 255, 255, 220), 1.1));
    p.drawArc(QRectF(3.6, 3.6, 5.8, 5.8), 100 * 16, 70 * 16);
    QPen handle(QColor("#5d4037"), 3);
    handle.setCapStyle(Qt::RoundCap);
    p.setPen(handle);
    p.drawLine(QPointF(10.6, 10.6), QPointF(14.3, 14.3));
}

void clearIcon(QPainter &p)
{
    p.save();
    p.translate(8.5, 7.5);
    p.rotate(-45);
    QPainterPath tip;
    tip.addRoundedRect(QRectF(-7, -3.5, 6.5, 7), 1.5, 1.5);
    QPainterPath rest;
    rest.addRoundedRect(QRectF(-1.5, -3.5, 8.5, 7), 1.5, 1.5);
    outlined(p, rest, QColor("#64b5f6"), ink::blueDark, 1);
    outlined(p, tip, QColor("#f48fb1"), QColor("#ad1457"), 1);
    p.restore();
    p.setPen(pen(ink::grey, 1.2));
    p.drawLine(QPointF(8.5, 15), QPointF(15, 15));
}

const QList<const char *> boldB = {
    "######..", "##...##.", "##...##.", "##...##.", "######..",
    "##....##", "##....##", "##....##", "##....##", "#######."};
const QList<const char *> italicI = {
    "....####", ".....##.", ".....##.", "....##..", "....##..",
    "...##...", "...##...", "..##....", "..##....", "####...."};
const QList<const char *> underlinedU = {
    "##....##", "##....##", "##....##", "##....##", "##....##",
    "##....##", "##....##", "##....##", ".######.", "..####..",
    "........", "########"};

// Letters: at 16 pixels a pixel font is the sharpest there is; drawn at twice the size its
// pixels would only double, so the dense screen gets the same letters as outlines.
bool denseScreen(const QPainter &p) { return p.worldTransform().m11() > 1.5; }

void strokeLetters(QPainter &p, const QPainterPath &letters, const QColor &colour, qreal width)
{
    QPen stroke(colour, width);
    stroke.setCapStyle(Qt::FlatCap);
    stroke.setJoinStyle(Qt::BevelJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawPath(letters);
}

void boldIcon(QPainter &p)
{
    if (!denseScreen(p)) {
        drawBitmap(p, 4, 3, boldB, ink::text);
        return;
    }
    // The stem and two bowls, the lower one wider, as a bold B has them.
    QPainterPath b;
    b.moveTo(5, 3.5);
    b.lineTo(5, 12.5);
    b.moveTo(4, 3.5);
    b.lineTo(8.4, 3.5);
    b.arcTo(QRectF(6.25, 3.5, 4.3, 4.3), 90, -180);
    b.lineTo(5, 7.8);
    b.moveTo(5, 7.8);
    b.lineTo(8.8, 7.8);
    b.arcTo(QRectF(6.45, 7.8, 4.7, 4.7), 90, -180);
    b.lineTo(4, 12.5);
    strokeLetters(p, b, ink::text, 2);
}

void italicIcon(QPainter &p)
{
    if (!denseScreen(p)) {
        drawBitmap(p, 4, 3, italicI, ink::text);
        return;
    }
    QPainterPath i;
    i.moveTo(10, 3.5);
    i.lineTo(7, 12.5);
    i.moveTo(8.2, 3.5);
    i.lineTo(12, 3.5);
    i.moveTo(4.4, 12.5);
    i.lineTo(8.6, 12.5);
    strokeLetters(p, i, ink::text, 1.7);
}

void underlineIcon(QPainter &p)
{
    if (!denseScreen(p)) {
        drawBitmap(p, 4, 2, underlinedU, ink::text);
        return;
    }
    QPainterPath u;
    u.moveTo(5, 2.5);
    u.lineTo(5, 8.5);
    u.arcTo(QRectF(5, 5.5, 6, 6), 180, 180);
    u.lineTo(11, 2.5);
    strokeLetters(p, u, ink::text, 1.8);
    p.fillRect(QRectF(4, 13.2, 8, 1.3), ink::text);
}

// Letters 4 units wide and 7 high, their top left corner at `x`, `top`; what the flags
// need of them.
QPainterPath flagLetter(char letter, qreal x, qreal top)
{
    const qreal bottom = top + 7, right = x + 4;
    QPainterPath l;
    switch (letter) {
    case 'R':
        l.moveTo(x, bottom);
        l.lineTo(x, top);
        l.lineTo(x + 2.3, top);
        l.arcTo(QRectF(x + 0.6, top, 3.4, 3.6), 90, -180);
        l.lineTo(x, top + 3.6);
        l.moveTo(x + 2, top + 3.6);
        l.lineTo(right, bottom);
        break;
    case 'U':
        l.moveTo(x, top);
        l.lineTo(x, bottom - 2);
        l.arcTo(QRectF(x, bottom - 4, 4, 4), 180, 180);
        l.lineTo(right, top);
        break;
    case 'E':
        l.moveTo(right, top);
        l.lineTo(x, top);
        l.lineTo(x, bottom);
        l.lineTo(right, bottom);
        l.moveTo(x, top + 3.5);
        l.lineTo(right - 0.8, top + 3.5);
        break;
    case 'N':
        l.moveTo(x, bottom);
        l.lineTo(x, top);
        l.lineTo(right, bottom);
        l.lineTo(right, top);
        break;
    default:
        break;
    }
    return l;
}

// The two layout buttons: a small flag with the layout's letters across it.
void flagLabel(QPainter &p, const char *letters)
{
    if (denseScreen(p)) {
        // Two letters 4 wide, 3 apart, centred on the flag, with the same dark shadow.
        QPainterPath path;
        qreal x = (22 - (4 + 3 + 4)) / 2.0;
        for (const char *c = letters; *c; ++c, x += 7)
            path.addPath(flagLetter(*c, x, 4.5));
        strokeLetters(p, path, QColor(20, 30, 40, 150), 3.4);
        strokeLetters(p, path, Qt::white, 1.7);
        return;
    }
    const int w = text5x7Width(letters, true);
    const int x = (22 - w) / 2, y = 5;
    // a dark shadow keeps white letters readable on any stripe
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy)
                drawText5x7(p, x + dx, y + dy, letters, QColor(20, 30, 40, 150), true);
    drawText5x7(p, x, y, letters, Qt::white, true);
}

void flagFrame(QPainter &p, const QPainterPath &clip, const std::function<void()> &stripes)
{
    p.save();
    p.setClipPath(clip);
    stripes();
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 50, 60, 170), 1));
    p.drawPath(clip);
}

QPainterPath flagShape()
{
    QPainterPath r;
    r.addRoundedRect(QRectF(0.5, 1.5, 21, 13), 2, 2);
    return r;
}

void langRuIcon(QPainter &p)
{
    flagFrame(p, flagShape(), [&p] {
        p.fillRect(QRectF(0, 0, 22, 6), Qt::white);
        p.fillRect(QRectF(0, 6, 22, 5), QColor("#1c57c9"));
        p.fillRect(QRectF(0, 11, 22, 5), QColor("#d8232a"));
    });
    flagLabel(p, "RU");
}

void langEnIcon(QPainter &p)
{
    flagFrame(p, flagShape(), [&p] {
        const QColor navy("#1a3a8a"), red("#d8232a");
        p.fillRect(QRectF(0, 0, 22, 16), navy);
        p.setPen(QPen(Qt::white, 3.4));
        p.drawLine(QPointF(0, 1), QPointF(22, 15));
        p.drawLine(QPointF(22, 1), QPointF(0, 15));
        p.setPen(QPen(red, 1.2));
        p.drawLine(QPointF(0, 1), QPointF(22, 15));
        p.drawLine(QPointF(22, 1), QPointF(0, 15));
        p.fillRect(QRectF(8, 0, 6, 16), Qt::white);
        p.fillRect(QRectF(0, 5.5, 22, 5), Qt::white);
        p.fillRect(QRectF(9.5, 0, 3, 16), red);
        p.fillRect(QRectF(0, 6.5, 22, 3), red);
    });
    flagLabel(p, "EN");
}

// The tool bars' button for the buttons that do not fit: two chevrons, one colour (the
// program tints it in the theme's text colour).
void moreIcon(QPainter &p)
{
    QPen chevron(ink::text, 1.6);
    chevron.setCapStyle(Qt::RoundCap);
    chevron.setJoinStyle(Qt::RoundJoin);
    p.setPen(chevron);
    p.setBrush(Qt::NoBrush);
    for (const qreal x : {4.5, 9.0}) {
        QPainterPath c;
        c.moveTo(x, 4.5);
        c.lineTo(x + 3.2, 8);
        c.lineTo(x, 11.5);
        p.drawPath(c);
    }
}

void typingIcon(QPainter &p)
{
    QPainterPath wave;
    wave.moveTo(0.5, 13);
    wave.quadTo(2, 10.5, 3.5, 13);
    wave.quadTo(5, 15.5, 6.5, 13);
    p.setPen(pen(ink::blue, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    pencil(p, QPointF(6.5, 13), 13, 3.8);
}

// The send button: a paper plane taking off to the upper right.
void sendIcon(QPainter &p)
{
    QPainterPath wing;
    wing.moveTo(0.5, 7);
    wing.lineTo(15.5, 0.5);
    wing.lineTo(6.5, 9.5);
    wing.closeSubpath();
    outlined(p, wing, QColor("#64b5f6"), ink::blueDark, 1);
    QPainterPath fold;
    fold.moveTo(6.5, 9.5);
    fold.lineTo(15.5, 0.5);
    fold.lineTo(10.5, 15);
    fold.closeSubpath();
    outlined(p, fold, ink::blue, ink::blueDark, 1);
}

void banIcon(QPainter &p) { prohibition(p, QRectF(0.5, 0.5, 15, 15)); }

// "Разработчик": the maker at work, a person in front of a gear.
void developerIcon(QPainter &p)
{
    outlined(p, gearPath(QPointF(11, 5), 4.8, 3.4, 7, 1.4), QColor("#78909c"), ink::greyDark, 1);
    person(p, QRectF(0.5, 4.5, 10, 11), ink::blue, ink::blueDark);
    p.setPen(pen(QColor(255, 255, 255, 150), 0.9));
    p.drawLine(QPointF(3.5, 13.5), QPointF(7.5, 13.5));
}

// "Домашняя страница": a small house standing on the globe of the web.
void homePageIcon(QPainter &p)
{
    QRadialGradient g(QPointF(7, 6), 11);
    g.setColorAt(0, ink::blueLight);
    g.setColorAt(1, QColor("#1976d2"));
    p.setPen(QPen(ink::blueDark, 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 190), 0.9));
    p.drawEllipse(QRectF(4, 1, 6, 12));
    p.drawLine(QPointF(1, 7), QPointF(13, 7));

    QPainterPath walls;
    walls.addRect(QRectF(8.5, 11.5, 6, 4));
    outlined(p, walls, QColor("#ffe0b2"), QColor("#8d6e63"), 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#8d6e63"));
    p.drawRect(QRectF(10.5, 13, 2, 2.5));
    QPainterPath roof;
    roof.moveTo(7.5, 12);
    roof.lineTo(11.5, 8);
    roof.lineTo(15.5, 12);
    roof.closeSubpath();
    outlined(p, roof, ink::red, ink::redDark, 1);
}

IconJob square(const QString &file, int size, std::function<void(QPainter &)> draw)
{
    return {file, size, size, 16, 16, std::move(draw)};
}

} // namespace

QList<IconJob> menuIconJobs()
{
    QList<IconJob> jobs = {
        square("write.png", 16, writeIcon),
        square("copy.png", 16, copyIcon),
        square("ignore.png", 16, ignoreIcon),
        square("sendfile.png", 16, sendFileIcon),
        square("profile.png", 16, profileIcon),
        square("changenick.png", 16, changeNickIcon),
        square("translit.png", 16, translitIcon),
        square("recode.png", 16, recodeIcon),
        square("quote.png", 16, quoteIcon),
        square("addline.png", 16, addLineIcon),
        square("find.png", 16, findIcon),
        square("clear.png", 16, clearIcon),
        square("bold.png", 16, boldIcon),
        square("italic.png", 16, italicIcon),
        square("underline.png", 16, underlineIcon),
        square("more.png", 16, moreIcon),
        square("typing.png", 16, typingIcon),
        square("ban.png", 16, banIcon),
        square("send.png", 16, sendIcon),
        square("developer.png", 16, developerIcon),
        square("homepage.png", 16, homePageIcon),
        {"lang_ru.png", 22, 16, 22, 16, langRuIcon, false},
        {"lang_en.png", 22, 16, 22, 16, langEnIcon, false},
    };
    const QList<QPair<QString, std::function<void(QPainter &)>>> panel = {
        {"connect", connectIcon}, {"disconnect", disconnectIcon}, {"info", infoIcon}, {"settings", settingsIcon}, {"about", aboutIcon}, {"exit", exitIcon}};
    for (const auto &[name, draw] : panel) {
        jobs << square(name + ".png", 16, draw);
        jobs << square(name + "24.png", 24, draw);
        jobs << square(name + "32.png", 32, draw);
    }
    return jobs;
}

} // namespace art
