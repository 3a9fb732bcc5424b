#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>

// Shapes several icons share, and the flat palette they are all painted in.
namespace art {

namespace ink {
const QColor blue("#1e88e5"), blueDark("#0d47a1"), blueLight("#90caf9");
const QColor green("#43a047"), greenDark("#1b5e20"), greenLight("#a5d6a7");
const QColor red("#e53935"), redDark("#8e1b1b");
const QColor orange("#fb8c00"), orangeDark("#a84d00");
const QColor yellow("#fdd835"), yellowDark("#a07c00");
const QColor grey("#90a4ae"), greyDark("#37474f"), greyLight("#eceff1");
const QColor paper("#ffffff"), paperEdge("#607d8b");
const QColor text("#263238");
const QColor teal("#26c6da"), tealDark("#00697a");
}

// One icon file: its size, and a painter routine drawn in a design grid of
// designWidth x designHeight units that is scaled to the file's size.
struct IconJob {
    QString file;
    int width, height;
    qreal designWidth, designHeight;
    std::function<void(QPainter &)> draw;
    bool sharpen = true; // steepen edge alpha after drawing
};

// scale 2 draws the same design at twice the pixel size, for screens of device pixel ratio 2.
QImage renderIcon(const IconJob &job, int scale = 1);

void outlined(QPainter &p, const QPainterPath &path, const QBrush &fill, const QColor &rim,
              qreal width);
QPainterPath personPath(const QRectF &box); // head and shoulders filling box
void person(QPainter &p, const QRectF &box, const QColor &fill, const QColor &rim);
void prohibition(QPainter &p, const QRectF &box); // red ring with a slash, white inside
QPainterPath gearPath(QPointF centre, qreal outer, qreal inner, int teeth, qreal hole);
// A pencil lying from its tip towards the upper right at 45 degrees.
void pencil(QPainter &p, QPointF tip, qreal length, qreal thickness);
void sheet(QPainter &p, const QRectF &r, qreal fold, int lines); // a page with a folded corner
void arrow(QPainter &p, QPointF from, QPointF to, const QColor &c, qreal width, qreal head);

} // namespace art
