#include "TrayArt.h"

#include "Canvas.h"
#include "IconSet.h"
#include "StatusArt.h"

#include <QPainter>
#include <cmath>

namespace art {

namespace {

const char *const kStatusNames[kStatusCount] = {"online", "away", "notavailable", "offline",
                                                "freeforchat", "donotdisturb"};
constexpr int kOffline = 3;

void toGrey(QImage &image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(line[x]);
            // a little lighter than plain luminance, so the dimmed picture reads as "away"
            const int v = std::min(255, 60 + g * 3 / 4);
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The badge takes a bit more than half the icon so that the status still reads at 16 px;
// a clear ring around it keeps it apart from the picture below.
struct Layout {
    QRectF badge, mark;
    qreal ring;
};

Layout layoutFor(int size)
{
    const qreal badge = std::round(size * 0.5625);
    const qreal mark = std::max(5.0, std::round(size * 0.3125));
    const qreal ring = std::max(1.0, std::round(size / 16.0));
    return {QRectF(size - badge, size - badge, badge, badge), QRectF(size - mark, 0, mark, mark), ring};
}

void cutOut(QPainter &p, const QRectF &r, qreal ring)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(r.adjusted(-ring, -ring, ring, ring));
    p.restore();
}

} // namespace

QString trayIconFile(int status, bool unread, int size)
{
    return QStringLiteral("tray_%1%2%3.png")
        .arg(QLatin1String(kStatusNames[status]), unread ? QStringLiteral("_unread") : QString())
        .arg(size);
}

QImage trayIcon(int status, bool unread, int size, int scale)
{
    QImage image = renderIcon({QString(), size, size, 32, 32, paintAppIcon}, scale);
    if (status == kOffline)
        toGrey(image);
    const Layout l = layoutFor(size);
    QPainter p(&image);
    prepare(p);
    p.scale(scale, scale);
    cutOut(p, l.badge, l.ring);
    p.save();
    p.translate(l.badge.topLeft());
    p.scale(l.badge.width() / 16.0, l.badge.height() / 16.0);
    paintStatus(p, status);
    p.restore();
    if (unread) {
        cutOut(p, l.mark, l.ring);
        p.setPen(QPen(QColor("#8e1b1b"), std::max(0.8, size / 24.0)));
        p.setBrush(QColor("#f4433c"));
        const qreal inset = std::max(0.4, size / 48.0);
        p.drawEllipse(l.mark.adjusted(inset, inset, -inset, -inset));
    }
    return image;
}

} // namespace art
