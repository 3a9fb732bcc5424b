#pragma once

#include <QImage>
#include <QList>
#include <QPainter>

namespace art {

// The six presence pictures, 16 x 16 (32 x 32 at scale 2), in image-index order: online,
// away, not available, offline, free for chat, do not disturb.
QList<QImage> statusPictures(int scale = 1);
inline constexpr int kStatusCount = 6;
// Draws status picture index in a 16 x 16 design grid at the painter's origin.
void paintStatus(QPainter &p, int index);

} // namespace art
