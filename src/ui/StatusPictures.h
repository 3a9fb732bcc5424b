#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>

// The six status pictures (the status image list), cut from one shipped strip of 16x16
// frames, frame i at x = 16 * i, in the order of the status image indexes. The strip ships
// drawn twice: "status@2x.png" holds the same pictures at 32x32 for screens of device pixel
// ratio 2.
namespace StatusPictures {

inline constexpr int kCount = 6;
inline constexpr int kSize = 16;

// The shipped strip, "<program folder>/Data/Status/status.png", or at scale 2 "status@2x.png".
QString stripPath(int scale = 1);

// Cuts the frames out of a strip drawn at `scale` (frames of 16 * scale pixels, given that
// device pixel ratio). A frame that the strip does not hold whole is a null image, so a short
// or damaged strip costs only the pictures it lacks.
QList<QImage> cutStrip(const QImage &strip, int scale = 1);

// Picture of a status image index, from the strips loaded once on first use: at the device
// pixel ratio of the program's screens (2 where they are of high density). Null for an index
// outside 0..5, when the strip is missing or unreadable, and when no QGuiApplication exists
// (pixmaps need one).
QPixmap pixmap(int index);
// Both drawings, so that the picture is sharp on every screen.
QIcon icon(int index);

} // namespace StatusPictures
