#include "ui/SmilePictures.h"

#include "conversation/SmileCodes.h"
#include "platform/ProgramFolder.h"

#include <QGuiApplication>
#include <QPainter>

namespace {

struct SetInfo {
    const char16_t *name;
    const char *file;
    int width, height;
};

constexpr SetInfo kSets[6] = {
    {u"Kolobok", "kolobok", 20, 23},
    {u"Агент", "agent", 19, 19},
    {u"Zarnik", "zarnik", 16, 16},
    {u"Tiny Tango", "tinytango", 16, 16},
    {u"Классические", "classic", 19, 19},
    {u"Объемные", "digital", 20, 20},
};

constexpr int kDefaultSet = 1;

int setIndex(const QString &name)
{
    for (int i = 0; i < 6; ++i)
        if (name == QString::fromUtf16(kSets[i].name))
            return i;
    return -1;
}

} // namespace

SmilePictureSource::SmilePictureSource(int scale) : m_scale(scale == 2 ? 2 : 1) {}

SmilePictureSource::SmilePictureSource()
    : SmilePictureSource(qGuiApp && qGuiApp->devicePixelRatio() > 1 ? 2 : 1)
{
}

QString SmilePictureSource::defaultSetName() { return QString::fromUtf16(kSets[kDefaultSet].name); }

QSize SmilePictureSource::sizeOfSet(const QString &setName)
{
    const int i = setIndex(setName);
    return i < 0 ? QSize() : QSize(kSets[i].width, kSets[i].height);
}

bool SmilePictureSource::choose(const QString &setName)
{
    const int i = setIndex(setName);
    if (i < 0)
        return false;
    if (!m_loaded[size_t(i)]) {
        const SetInfo &info = kSets[i];
        // Each set ships drawn twice; a screen of high density gets the drawing at twice the
        // pixels, shown at the same size.
        const int scale = m_scale;
        const QString name = QLatin1String(info.file) + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
        QImage strip(platform::shippedFile(QStringLiteral("Data/Smiles/") + name));
        if (!strip.isNull())
            strip = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Cut by pixels: the reader marks an "@2x" file with its ratio, which would halve
        // every frame drawn out of it.
        strip.setDevicePixelRatio(1);
        const int w = info.width * scale, h = info.height * scale;
        for (int k = 0; k < SmileCodes::Count; ++k) {
            QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            if (!strip.isNull()) {
                QPainter p(&picture);
                p.drawImage(QPoint(0, 0), strip, QRect(k * w, 0, w, h));
            }
            picture.setDevicePixelRatio(scale);
            m_pictures[size_t(i)][size_t(k)] = picture;
        }
        m_loaded[size_t(i)] = true;
    }
    m_current = i;
    return true;
}

QString SmilePictureSource::setName() const
{
    return m_current < 0 ? QString() : QString::fromUtf16(kSets[m_current].name);
}

QSize SmilePictureSource::pictureSize() const
{
    return m_current < 0 ? QSize() : QSize(kSets[m_current].width, kSets[m_current].height);
}

QImage SmilePictureSource::picture(int index) const
{
    if (m_current < 0 || !SmileCodes::isValidIndex(index))
        return {};
    return m_pictures[size_t(m_current)][size_t(index)];
}

QString SmilePictureSource::resourceName(int index) const
{
    return QStringLiteral("smile:%1:%2").arg(QLatin1String(m_current < 0 ? "none" : kSets[m_current].file)).arg(index);
}
