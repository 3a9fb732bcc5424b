#include "ContactSheet.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

namespace art {

namespace {
constexpr int zoom = 4;
constexpr int gap = 6;
constexpr int margin = 10;
constexpr int labelHeight = 16;
}

void ContactSheet::addRow(const QString &label, const QList<QImage> &pictures)
{
    rows.append({label, pictures});
}

QImage ContactSheet::render() const
{
    int width = 0, height = margin;
    for (const Row &r : rows) {
        int w = 0, h = 0;
        for (const QImage &img : r.pictures) {
            w += img.width() * zoom + gap;
            h = std::max(h, img.height());
        }
        width = std::max(width, w);
        height += labelHeight + h * zoom + gap + h + 2 * gap;
    }
    QImage sheet(width + 2 * margin, height + margin, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font;
    font.setPixelSize(12);
    p.setFont(font);
    int y = margin;
    for (const Row &r : rows) {
        int h = 0;
        for (const QImage &img : r.pictures)
            h = std::max(h, img.height());
        p.setPen(Qt::black);
        p.drawText(margin, y + 12, r.label);
        y += labelHeight;
        int x = margin;
        for (const QImage &img : r.pictures) {
            p.drawImage(QRect(x, y, img.width() * zoom, img.height() * zoom), img);
            p.drawImage(x, y + h * zoom + gap, img);
            x += img.width() * zoom + gap;
        }
        y += h * zoom + gap + h + 2 * gap;
    }
    return sheet;
}

} // namespace art
