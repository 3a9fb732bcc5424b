#pragma once

#include <QImage>
#include <QList>

namespace art {

// The six presence pictures, 16 x 16, in image-index order: online, away, not available,
// offline, free for chat, do not disturb.
QList<QImage> statusPictures();

} // namespace art
