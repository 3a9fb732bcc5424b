#include "ui/InlineImageHandler.h"

#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>

QSizeF InlineImageHandler::intrinsicSize(QTextDocument *doc, int, const QTextFormat &format)
{
    const QTextImageFormat f = format.toImageFormat();
    if (f.width() > 0 && f.height() > 0)
        return {f.width(), f.height()};
    const QImage image = imageOf(doc, f);
    return image.isNull() ? QSizeF(16, 16) : image.deviceIndependentSize();
}

void InlineImageHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int,
                                    const QTextFormat &format)
{
    const QImage image = imageOf(doc, format.toImageFormat());
    if (!image.isNull())
        painter->drawImage(rect, image);
}

QImage InlineImageHandler::imageOf(QTextDocument *doc, const QTextImageFormat &f)
{
    const QVariant v = doc->resource(QTextDocument::ImageResource, QUrl(f.name()));
    if (v.typeId() == QMetaType::QImage)
        return v.value<QImage>();
    if (v.typeId() == QMetaType::QPixmap)
        return v.value<QPixmap>().toImage();
    return {};
}
