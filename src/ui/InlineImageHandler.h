#pragma once

#include <QImage>
#include <QObject>
#include <QTextObjectInterface>

class QTextImageFormat;

// Draws the inline pictures of a conversation pane (smiles and the pictures of a loaded
// history): the plain text layout has no image support of its own. A picture of device
// pixel ratio 2 is drawn at its logical size, so it stays sharp on a high-density screen.
class InlineImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *doc, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int position,
                    const QTextFormat &format) override;

    static QImage imageOf(QTextDocument *doc, const QTextImageFormat &format);
};
