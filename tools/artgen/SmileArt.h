#pragma once

#include "SmileStyle.h"

#include <QImage>

namespace art {

// Index order of the chat's sixteen smiles; the same index picks a picture in every set.
enum SmileIndex {
    Angry, Cool, Crying, Blush, Crazy, Frown, Innocent, Kiss,
    Laughing, Money, Sealed, Smile, Surprised, Tongue, Undecided, Wink,
    SmileCount
};

QImage drawSmile(const SmileStyle &style, int index);
QImage smileStrip(const SmileStyle &style);     // all sixteen side by side

} // namespace art
