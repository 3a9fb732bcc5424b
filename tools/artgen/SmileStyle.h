#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

namespace art {

enum class Shading { Flat,
                     Vertical,
                     Radial,
                     Glossy,
                     RimLit }; // RimLit: a white gleam along the upper left
enum class EyeKind { Dot,
                     Shiny }; // Shiny: a white catch-light in each eye
enum class Headwear { None,
                      Cap };

// Colours of a face from its lit side to its shaded side, and the rim around it.
struct SkinRamp {
    QColor light, base, dark, outline;
};

// Everything that makes one picture set look unlike the others. Positions are in pixels
// of the set's picture, fractions are of the head's height or width.
struct SmileStyle {
    QString title; // as the options dialog lists the set
    QString file;  // strip file name under Data/Smiles
    int width = 16, height = 16;
    QRectF head; // whole-pixel bounding box of the face
    Shading shading = Shading::Flat;
    SkinRamp skin, angry;
    qreal outlineWidth = 1;
    QColor ink;         // eyes, brows and mouth lines
    QColor mouthInside; // open mouths
    EyeKind eyes = EyeKind::Dot;
    int eyeW = 2, eyeH = 3;
    qreal eyeDx = 3;   // eye centre from the face's centre line
    qreal eyeY = 0.38; // eye centre from the head's top
    qreal mouthY = 0.68;
    qreal mouthHalf = 0.28; // half the mouth's width
    qreal line = 1.2;       // pen width of mouth and brows
    Headwear headwear = Headwear::None;
};

QList<SmileStyle> smileStyles(); // the six sets, in the order the options dialog lists them

} // namespace art
