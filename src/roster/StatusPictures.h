#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>

// The six status pictures (the status image list), cut from one shipped strip of 16x16
// frames, frame i at x = 16 * i, in the order of the status image indexes.
namespace StatusPictures {

inline constexpr int kCount = 6;
inline constexpr int kSize = 16;

// The shipped strip, "<program folder>/Data/Status/status.png".
QString stripPath();

// Cuts the frames out of a strip. A frame that the strip does not hold whole is a null image,
// so a short or damaged strip costs only the pictures it lacks.
QList<QImage> cutStrip(const QImage &strip);

// Picture of a status image index, from the strip loaded once on first use. Null for an
// index outside 0..5, when the strip is missing or unreadable, and when no QGuiApplication
// exists (pixmaps need one).
QPixmap pixmap(int index);
QIcon icon(int index);

} // namespace StatusPictures
