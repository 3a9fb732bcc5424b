#include "Canvas.h"
#include "IconSet.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <QRegularExpression>

namespace art {

namespace {

// The program picture, in a 32 x 32 grid: a chat bubble with a flash of summer
// lightning in it, the program's name. The shapes are kept apart from the painting so
// that the scalable copy of the picture is made of the very same outlines.
QPainterPath appBubblePath()
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1, 2, 30, 21.5), 8, 8);
    QPainterPath tail;
    tail.moveTo(6, 20);
    tail.lineTo(4, 30.5);
    tail.lineTo(15, 23);
    tail.closeSubpath();
    return bubble.united(tail);
}

QPainterPath appBoltPath()
{
    QPainterPath bolt;
    bolt.moveTo(19.5, 4);
    bolt.lineTo(9.5, 14.5);
    bolt.lineTo(15.5, 14.5);
    bolt.lineTo(12, 24.5);
    bolt.lineTo(23.5, 11.5);
    bolt.lineTo(17.2, 11.5);
    bolt.lineTo(21.5, 4);
    bolt.closeSubpath();
    return bolt;
}

struct GradientStop {
    qreal at;
    QColor color;
};
struct AppIconInk {
    qreal bubbleTop = 2, bubbleBottom = 30;
    QList<GradientStop> bubble = {{0, QColor("#5ee0ef")}, {0.55, QColor("#13a8bd")}, {1, QColor("#0a7d8f")}};
    QColor bubbleRim = QColor("#035462");
    qreal bubbleRimWidth = 1.2;
    QLineF gleam = QLineF(8, 4.6, 24, 4.6);
    QColor gleamColor = QColor(255, 255, 255, 120);
    qreal gleamWidth = 1.4;
    qreal boltTop = 4, boltBottom = 24;
    QList<GradientStop> bolt = {{0, QColor("#fff59d")}, {1, QColor("#ffb300")}};
    QColor boltRim = QColor("#a84300");
    qreal boltRimWidth = 1.1;
};

QLinearGradient verticalGradient(qreal top, qreal bottom, const QList<GradientStop> &stops)
{
    QLinearGradient g(0, top, 0, bottom);
    for (const GradientStop &s : stops)
        g.setColorAt(s.at, s.color);
    return g;
}

void appIcon(QPainter &p)
{
    const AppIconInk c;
    outlined(p, appBubblePath(), verticalGradient(c.bubbleTop, c.bubbleBottom, c.bubble), c.bubbleRim,
             c.bubbleRimWidth);
    // a soft gleam along the top
    p.setPen(pen(c.gleamColor, c.gleamWidth));
    p.drawLine(c.gleam);
    outlined(p, appBoltPath(), verticalGradient(c.boltTop, c.boltBottom, c.bolt), c.boltRim, c.boltRimWidth);
}

QString svgNumber(qreal v) { return QString::number(v, 'f', 3).remove(QRegularExpression("\\.?0+$")); }

QString svgPathData(const QPainterPath &path)
{
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QString xy = svgNumber(e.x) + u' ' + svgNumber(e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement: d += u'M' + xy; break;
        case QPainterPath::LineToElement: d += u'L' + xy; break;
        case QPainterPath::CurveToElement: d += u'C' + xy; break;
        case QPainterPath::CurveToDataElement: d += u' ' + xy; break;
        }
    }
    return d + u'Z';
}

QString svgColor(const QColor &c) { return c.name(QColor::HexRgb); }

QString svgGradient(const QString &id, qreal top, qreal bottom, const QList<GradientStop> &stops)
{
    QString out = QStringLiteral("    <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"%2\" x2=\"0\" y2=\"%3\">\n")
                      .arg(id, svgNumber(top), svgNumber(bottom));
    for (const GradientStop &s : stops)
        out += QStringLiteral("      <stop offset=\"%1\" stop-color=\"%2\"/>\n").arg(svgNumber(s.at), svgColor(s.color));
    return out + QStringLiteral("    </linearGradient>\n");
}

} // namespace

QByteArray appIconSvg()
{
    const AppIconInk c;
    QString svg = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">\n"
        "  <title>Zarnik Client</title>\n  <defs>\n");
    svg += svgGradient(QStringLiteral("bubble"), c.bubbleTop, c.bubbleBottom, c.bubble);
    svg += svgGradient(QStringLiteral("bolt"), c.boltTop, c.boltBottom, c.bolt);
    svg += QStringLiteral("  </defs>\n");
    svg += QStringLiteral("  <path d=\"%1\" fill=\"url(#bubble)\" stroke=\"%2\" stroke-width=\"%3\" stroke-linejoin=\"round\"/>\n")
               .arg(svgPathData(appBubblePath()), svgColor(c.bubbleRim), svgNumber(c.bubbleRimWidth));
    svg += QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-opacity=\"%6\" stroke-width=\"%7\" stroke-linecap=\"round\"/>\n")
               .arg(svgNumber(c.gleam.x1()), svgNumber(c.gleam.y1()), svgNumber(c.gleam.x2()), svgNumber(c.gleam.y2()),
                    svgColor(c.gleamColor), svgNumber(c.gleamColor.alphaF()), svgNumber(c.gleamWidth));
    svg += QStringLiteral("  <path d=\"%1\" fill=\"url(#bolt)\" stroke=\"%2\" stroke-width=\"%3\" stroke-linejoin=\"round\"/>\n")
               .arg(svgPathData(appBoltPath()), svgColor(c.boltRim), svgNumber(c.boltRimWidth));
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

void paintAppIcon(QPainter &p) { appIcon(p); }

namespace {

// Two people, the one behind a little greyer: the user list header, 32 x 32.
void usersIcon(QPainter &p)
{
    QLinearGradient back(0, 3, 0, 28);
    back.setColorAt(0, QColor("#b0bec5"));
    back.setColorAt(1, QColor("#78909c"));
    outlined(p, personPath(QRectF(13.5, 2.5, 17, 22)), back, ink::greyDark, 1);
    QLinearGradient front(0, 8, 0, 31);
    front.setColorAt(0, QColor("#64b5f6"));
    front.setColorAt(1, QColor("#1565c0"));
    outlined(p, personPath(QRectF(2.5, 8.5, 18, 23)), front, ink::blueDark, 1);
}

// The private message pop-up: an envelope, 48 x 48.
void popupIcon(QPainter &p)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(3.5, 10.5, 41, 29), 3, 3);
    QLinearGradient g(0, 10, 0, 40);
    g.setColorAt(0, QColor("#ffffff"));
    g.setColorAt(1, QColor("#dde7ee"));
    outlined(p, body, g, QColor("#546e7a"), 1.5);
    p.setPen(pen(QColor("#90a4ae"), 1.5));
    p.drawLine(QPointF(5, 38), QPointF(19, 25));
    p.drawLine(QPointF(43, 38), QPointF(29, 25));
    QPainterPath flap;
    flap.moveTo(4.5, 12);
    flap.lineTo(24, 28);
    flap.lineTo(43.5, 12);
    outlined(p, flap, QColor("#cfe3f3"), QColor("#546e7a"), 1.5);
    // the program's spark as the seal
    QPainterPath seal;
    seal.addEllipse(QPointF(24, 27.5), 5.5, 5.5);
    outlined(p, seal, QColor("#13a8bd"), QColor("#035462"), 1.2);
    QPainterPath bolt;
    bolt.moveTo(25.3, 22.8);
    bolt.lineTo(21.2, 28.2);
    bolt.lineTo(23.8, 28.2);
    bolt.lineTo(22.6, 32.4);
    bolt.lineTo(26.9, 26.8);
    bolt.lineTo(24.4, 26.8);
    bolt.lineTo(26.2, 22.8);
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#ffe082"));
    p.drawPath(bolt);
}

// The profile window's picture: one person, 32 x 32.
void personIcon(QPainter &p)
{
    QLinearGradient g(0, 3, 0, 31);
    g.setColorAt(0, QColor("#64b5f6"));
    g.setColorAt(1, QColor("#1565c0"));
    outlined(p, personPath(QRectF(5.5, 2.5, 21, 28)), g, ink::blueDark, 1);
}

void globeIcon(QPainter &p)
{
    QRadialGradient g(QPointF(6, 5), 12);
    g.setColorAt(0, QColor("#90caf9"));
    g.setColorAt(1, QColor("#1976d2"));
    p.setPen(QPen(ink::blueDark, 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawEllipse(QRectF(4.5, 1, 7, 14));
    p.drawLine(QPointF(8, 1), QPointF(8, 15));
    p.drawLine(QPointF(1, 8), QPointF(15, 8));
    p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
    p.drawLine(QPointF(2.5, 11.5), QPointF(13.5, 11.5));
}

void forbiddenIcon(QPainter &p) { prohibition(p, QRectF(0.5, 0.5, 15, 15)); }

void houseIcon(QPainter &p)
{
    QPainterPath walls;
    walls.addRect(QRectF(2.5, 7.5, 11, 7));
    outlined(p, walls, QColor("#ffe0b2"), QColor("#8d6e63"), 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#8d6e63"));
    p.drawRect(QRectF(4, 9.5, 3, 5));
    p.setBrush(QColor("#64b5f6"));
    p.drawRect(QRectF(9, 9.5, 3, 2.5));
    QPainterPath chimney;
    chimney.addRect(QRectF(10.5, 1.5, 2, 4));
    outlined(p, chimney, QColor("#8d6e63"), QColor("#5d4037"), 1);
    QPainterPath roof;
    roof.moveTo(0.5, 8.5);
    roof.lineTo(8, 1.5);
    roof.lineTo(15.5, 8.5);
    roof.closeSubpath();
    outlined(p, roof, ink::red, ink::redDark, 1);
}

void gearIcon(QPainter &p)
{
    outlined(p, gearPath(QPointF(8, 8), 7.6, 5.4, 8, 2.2), QColor("#ffa726"), ink::orangeDark, 1);
}

void monitor(QPainter &p, qreal x, qreal y)
{
    QPainterPath screen;
    screen.addRect(QRectF(x + 0.5, y + 0.5, 7, 5));
    QLinearGradient g(0, y, 0, y + 5);
    g.setColorAt(0, QColor("#90caf9"));
    g.setColorAt(1, QColor("#1e88e5"));
    outlined(p, screen, g, ink::greyDark, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(ink::greyDark);
    p.drawRect(QRectF(x + 3, y + 6, 2, 1));
    p.drawRect(QRectF(x + 1.5, y + 7, 5, 1));
}

void networkIcon(QPainter &p)
{
    QPen cable(ink::green, 1.2);
    cable.setJoinStyle(Qt::MiterJoin);
    p.setPen(cable);
    p.setBrush(Qt::NoBrush);
    QPainterPath link;
    link.moveTo(4, 8);
    link.lineTo(4, 11.5);
    link.lineTo(8.5, 11.5);
    p.drawPath(link);
    monitor(p, 0, 0);
    monitor(p, 8, 8);
}

IconJob job(const QString &file, int size, qreal design, std::function<void(QPainter &)> draw)
{
    return {file, size, size, design, design, std::move(draw)};
}

} // namespace

QList<IconJob> pictureIconJobs()
{
    return {
        job("app16.png", 16, 32, appIcon),
        job("app32.png", 32, 32, appIcon),
        job("app48.png", 48, 32, appIcon),
        job("app64.png", 64, 32, appIcon),
        job("users32.png", 32, 32, usersIcon),
        job("popup48.png", 48, 48, popupIcon),
        job("profile32.png", 32, 32, personIcon),
        job("srv_globe.png", 16, 16, globeIcon),
        job("srv_forbidden.png", 16, 16, forbiddenIcon),
        job("srv_house.png", 16, 16, houseIcon),
        job("srv_gear.png", 16, 16, gearIcon),
        job("srv_network.png", 16, 16, networkIcon),
    };
}

QList<IconJob> desktopIconJobs()
{
    QList<IconJob> jobs;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        IconJob j = job(QStringLiteral("%1x%1/zarnik-client.png").arg(size), size, 32, appIcon);
        // Edge sharpening is for the small sizes; large ones keep their smooth rims.
        j.sharpen = size <= 64;
        jobs << j;
    }
    return jobs;
}

} // namespace art
