#include "Canvas.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace art {

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

QImage horizontalStrip(const QList<QImage> &frames)
{
    if (frames.isEmpty())
        return {};
    const int w = frames.first().width();
    const int h = frames.first().height();
    QImage strip = blankImage(w * int(frames.size()), h);
    QPainter p(&strip);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < frames.size(); ++i)
        p.drawImage(i * w, 0, frames[i]);
    return strip;
}

void savePng(const QImage &image, const QString &path)
{
    // Straight (not premultiplied) alpha is what PNG stores; converting first keeps the
    // written file identical from run to run.
    const QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (!out.save(path, "PNG")) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QRectF cell(qreal cx, qreal cy, int w, int h)
{
    const qreal left = std::floor(cx - w / 2.0 + 0.5);
    const qreal top = std::floor(cy - h / 2.0 + 0.5);
    return QRectF(left, top, w, h);
}

QRectF mirrored(const QRectF &r, qreal axis)
{
    return QRectF(2 * axis - r.right(), r.top(), r.width(), r.height());
}

QPen pen(const QColor &color, qreal width)
{
    QPen p(color, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

void sharpenEdges(QImage &image)
{
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            if (a == 0 || a == 255)
                continue;
            qreal t = std::clamp((a / 255.0 - 0.15) / 0.6, 0.0, 1.0);
            t = t * t * (3 - 2 * t);
            const qreal f = t * 255.0 / a;
            line[x] = qRgba(std::min(255, int(qRed(line[x]) * f + 0.5)),
                            std::min(255, int(qGreen(line[x]) * f + 0.5)),
                            std::min(255, int(qBlue(line[x]) * f + 0.5)), int(t * 255 + 0.5));
        }
    }
}

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

void drawBitmap(QPainter &p, int x, int y, const QList<const char *> &rows, const QColor &color,
                int scale)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; rows[r][c] != '\0'; ++c)
            if (rows[r][c] == '#')
                p.fillRect(x + c * scale, y + r * scale, scale, scale, color);
    p.restore();
}

int bitmapWidth(const QList<const char *> &rows)
{
    int w = 0;
    for (const char *row : rows)
        w = std::max(w, int(std::strlen(row)));
    return w;
}

QList<const char *> glyph(char name)
{
    switch (name) {
    case 'A': return {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    case 'B': return {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."};
    case 'E': return {"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
    case 'I': return {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"};
    case 'N': return {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"};
    case 'R': return {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};
    case 'U': return {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
    case 'y': return {".####", "#...#", "#...#", ".####", "..#.#", ".#..#", "#...#"};
    default: return {};
    }
}

// Bold doubles every ink pixel one column to the right, the classic way small bitmap
// fonts get their bold face.
void drawText5x7(QPainter &p, int x, int y, const char *text, const QColor &color, bool bold)
{
    for (const char *c = text; *c; ++c) {
        const QList<const char *> g = glyph(*c);
        drawBitmap(p, x, y, g, color);
        if (bold)
            drawBitmap(p, x + 1, y, g, color);
        x += bitmapWidth(g) + (bold ? 2 : 1);
    }
}

int text5x7Width(const char *text, bool bold)
{
    int w = 0;
    for (const char *c = text; *c; ++c)
        w += bitmapWidth(glyph(*c)) + (bold ? 2 : 1);
    return w > 0 ? w - 1 : 0;
}

} // namespace art
