#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

// Small drawing helpers shared by every picture the generator makes. Everything is drawn
// at its final size: tiny pictures only look crisp when strokes sit on the pixel grid, so
// the helpers hand out rectangles with whole-pixel corners and lines on pixel centres.
namespace art {

QImage blankImage(int width, int height);
void prepare(QPainter &p); // antialiasing on, nothing else
QImage horizontalStrip(const QList<QImage> &frames);
void savePng(const QImage &image, const QString &path); // aborts the run on failure

// A w x h rectangle with whole-pixel corners whose centre lies as near (cx, cy) as the
// grid allows.
QRectF cell(qreal cx, qreal cy, int w, int h);
// The rectangle reflected about the vertical line x = axis.
QRectF mirrored(const QRectF &r, qreal axis);

QPen pen(const QColor &color, qreal width); // round caps and joins
// Steepens the soft edges of antialiased strokes so that tiny features read as crisp
// pixels: faint fringe pixels vanish and half-covered ones become nearly solid.
void sharpenEdges(QImage &image);

QColor mix(const QColor &a, const QColor &b, qreal t); // t = 0 gives a, 1 gives b

// Bitmap glyphs drawn pixel by pixel, so letters stay sharp at any size the generator
// needs and do not depend on the fonts installed on the machine that runs it.
// Rows are strings of '#' (ink) and '.' (empty).
void drawBitmap(QPainter &p, int x, int y, const QList<const char *> &rows, const QColor &color,
                int scale = 1);
QList<const char *> glyph(char name); // 5 x 7 letters: A B E I N R U, Я as 'y'
int bitmapWidth(const QList<const char *> &rows);
void drawText5x7(QPainter &p, int x, int y, const char *text, const QColor &color, bool bold);
int text5x7Width(const char *text, bool bold);

} // namespace art
