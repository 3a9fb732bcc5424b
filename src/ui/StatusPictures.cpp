#include "ui/StatusPictures.h"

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

QList<QPixmap> pixmapsOf(int scale)
{
    QList<QPixmap> out;
    for (const QImage &frame : cutStrip(QImage(stripPath(scale)), scale))
        out << (frame.isNull() ? QPixmap() : QPixmap::fromImage(frame));
    return out;
}

const Loaded &loaded()
{
    static const Loaded pictures = [] {
        Loaded out;
        const QList<QPixmap> one = pixmapsOf(1);
        // The sharp strip is four times the pixels and only a dense screen ever draws it.
        const bool dense = qGuiApp->devicePixelRatio() > 1;
        const QList<QPixmap> two = dense ? pixmapsOf(2) : QList<QPixmap>(one.size());
        for (int i = 0; i < kCount; ++i) {
            out.pixmaps << (dense && !two[i].isNull() ? two[i] : one[i]);
            QIcon icon;
            for (const QPixmap &pm : {one[i], two[i]})
                if (!pm.isNull())
                    icon.addPixmap(pm);
            out.icons << icon;
        }
        return out;
    }();
    return pictures;
}

bool usable(int index) { return index >= 0 && index < kCount && guiAvailable(); }

} // namespace

QString stripPath(int scale)
{
    return platform::shippedFile(scale == 2 ? QStringLiteral("Data/Status/status@2x.png")
                                            : QStringLiteral("Data/Status/status.png"));
}

QList<QImage> cutStrip(const QImage &strip, int scale)
{
    const int size = kSize * scale;
    QList<QImage> frames;
    frames.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        const bool whole = !strip.isNull() && strip.height() >= size && strip.width() >= size * (i + 1);
        QImage frame = whole ? strip.copy(size * i, 0, size, size) : QImage();
        if (!frame.isNull())
            frame.setDevicePixelRatio(scale);
        frames << frame;
    }
    return frames;
}

QPixmap pixmap(int index) { return usable(index) ? loaded().pixmaps.at(index) : QPixmap(); }

QIcon icon(int index) { return usable(index) ? loaded().icons.at(index) : QIcon(); }

} // namespace StatusPictures
