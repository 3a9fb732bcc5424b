#include "roster/StatusPictures.h"

#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace StatusPictures {

namespace {

struct Loaded {
    QList<QPixmap> pixmaps;
    QList<QIcon> icons;
};

bool guiAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

const Loaded &loaded()
{
    static const Loaded pictures = [] {
        Loaded out;
        const QList<QImage> frames = cutStrip(QImage(stripPath()));
        for (const QImage &frame : frames) {
            const QPixmap pm = frame.isNull() ? QPixmap() : QPixmap::fromImage(frame);
            out.pixmaps << pm;
            out.icons << (pm.isNull() ? QIcon() : QIcon(pm));
        }
        return out;
    }();
    return pictures;
}

bool usable(int index) { return index >= 0 && index < kCount && guiAvailable(); }

} // namespace

QString stripPath() { return platform::shippedFile(QStringLiteral("Data/Status/status.png")); }

QList<QImage> cutStrip(const QImage &strip)
{
    QList<QImage> frames;
    frames.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        const bool whole = !strip.isNull() && strip.height() >= kSize && strip.width() >= kSize * (i + 1);
        frames << (whole ? strip.copy(kSize * i, 0, kSize, kSize) : QImage());
    }
    return frames;
}

QPixmap pixmap(int index) { return usable(index) ? loaded().pixmaps.at(index) : QPixmap(); }

QIcon icon(int index) { return usable(index) ? loaded().icons.at(index) : QIcon(); }

} // namespace StatusPictures
