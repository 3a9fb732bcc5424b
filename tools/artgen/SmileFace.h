#pragma once

#include "SmileStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace art {

// The parts every expression is built from (head, eyes, brows, mouths), laid out for one
// picture set. Positions come out on the pixel grid and mirror exactly about the face's
// centre line, so both halves of a face are pixel-identical.
class FacePainter {
public:
    FacePainter(QPainter &painter, const SmileStyle &style);

    const SmileStyle &style() const { return s; }
    QPainter &painter() { return p; }

    qreal centreX() const { return cx; }
    qreal scale() const { return k; } // head width / 16
    qreal eyeLine() const { return eyeY; }
    qreal mouthLine() const { return mouthY; }
    qreal mouthHalf() const { return half; }
    QRectF headRect() const { return s.head; }

    // An integer width whose parity keeps a centred box symmetric about the centre line.
    int evenly(qreal wanted) const;
    QRectF centred(qreal width, qreal cy, int height) const;
    QRectF eyeRect(bool right, int growW = 0, int growH = 0, qreal dy = 0) const;

    void head(bool angry);
    void cap();
    void halo();

    void eye(const QRectF &r); // the set's open eye
    void eyes(int growW = 0, int growH = 0, qreal dy = 0);
    void closedHappy(const QRectF &r);                    // an arch, eyes squeezed by a smile
    void closedCalm(const QRectF &r);                     // a hanging curve, eyes gently shut
    void brow(bool right, qreal innerDrop, qreal dy = 0); // innerDrop > 0 frowns

    void arc(qreal halfWidth, qreal y, qreal bend, qreal width = -1); // bend > 0 smiles
    void line(const QPointF &a, const QPointF &b, const QColor &c, qreal width);
    void fillOutlined(const QPainterPath &path, const QColor &fill, const QColor &rim, qreal width);
    void openMouth(const QPainterPath &path, bool teeth, bool tongue);
    void cheeks(const QColor &c);

private:
    QPainter &p;
    const SmileStyle &s;
    qreal cx, k, eyeY, mouthY, half;
};

} // namespace art
