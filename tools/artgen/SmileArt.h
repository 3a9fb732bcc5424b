#pragma once

#include "SmileStyle.h"

#include <QImage>

namespace art {

// Index order of the chat's sixteen smiles; the same index picks a picture in every set.
enum SmileIndex {
    Angry,
    Cool,
    Crying,
    Blush,
    Crazy,
    Frown,
    Innocent,
    Kiss,
    Laughing,
    Money,
    Sealed,
    Smile,
    Surprised,
    Tongue,
    Undecided,
    Wink,
    SmileCount
};

// scale 2 draws the same face at twice the pixel size, for screens of device pixel ratio 2.
QImage drawSmile(const SmileStyle &style, int index, int scale = 1);
QImage smileStrip(const SmileStyle &style, int scale = 1); // all sixteen side by side

} // namespace art
