#pragma once

// Shared by the RTF tests: a readable, exact description of what a document shows, and
// the documents the tests build.

#include <QFont>
#include <QImage>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace rtftest {

// The pane's base font: what a run shows when it does not set face or size itself.
inline QFont paneFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    return font;
}

inline QString styleOf(const QTextDocument &document, const QTextCharFormat &format)
{
    const QFont font = format.font().resolve(document.defaultFont());
    QString style = font.family() + u' ';
    style += font.pointSizeF() > 0 ? QString::number(font.pointSizeF()) + QStringLiteral("pt")
                                   : QString::number(font.pixelSize()) + QStringLiteral("px");
    if (font.bold())
        style += QStringLiteral(" b");
    if (font.italic())
        style += QStringLiteral(" i");
    if (font.underline())
        style += QStringLiteral(" u");
    const bool coloured = format.hasProperty(QTextFormat::ForegroundBrush)
                          && format.foreground().style() != Qt::NoBrush;
    style += coloured ? u' ' + format.foreground().color().name() : QStringLiteral(" auto");
    return style;
}

// One line per block. A run of text is "[style]text", with neighbouring runs of the same
// style joined however the document happens to split them; a picture is "[img WxH]".
inline QString describe(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line;
        QString lastStyle;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                for (int i = 0; i < fragment.length(); ++i)
                    line += QStringLiteral("[img %1x%2]").arg(image.width()).arg(image.height());
                lastStyle.clear();
                continue;
            }
            const QString style = styleOf(document, format);
            if (style != lastStyle)
                line += u'[' + style + u']';
            line += fragment.text();
            lastStyle = style;
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}

// The pictures a document shows, in order, as their resources hold them.
inline QList<QImage> picturesOf(const QTextDocument &document)
{
    QList<QImage> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QVariant resource = document.resource(QTextDocument::ImageResource,
                                                        QUrl(format.toImageFormat().name()));
            for (int i = 0; i < it.fragment().length(); ++i)
                pictures.append(resource.value<QImage>());
        }
    }
    return pictures;
}

inline QTextCharFormat runFormat(const QString &family, double points, QColor colour = {},
                                 bool bold = false, bool italic = false, bool underline = false)
{
    QTextCharFormat format;
    format.setFontFamilies({family});
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    if (colour.isValid())
        format.setForeground(colour);
    return format;
}

// A small conversation as the pane shows it: notices in red and blue at 9 points, message
// lines at 8 points in the automatic colour, styles, two faces and three smiles.
inline void buildConversation(QTextDocument &document, const QImage &smile)
{
    document.setDefaultFont(paneFont());
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("smile:11")), smile);
    QTextImageFormat picture;
    picture.setName(QStringLiteral("smile:11"));
    QTextCursor cursor(&document);
    const QTextCharFormat message = runFormat(QStringLiteral("Tahoma"), 8);
    cursor.insertText(QStringLiteral("Server> Добро пожаловать!"), runFormat(QStringLiteral("Tahoma"), 9, Qt::red));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Zarnik Client> Соединение установлено"),
                      runFormat(QStringLiteral("Tahoma"), 9, QColor(0, 0, 255)));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Anna [9:5:3] > "), message);
    cursor.insertText(QStringLiteral("Привет"), runFormat(QStringLiteral("Tahoma"), 8, {}, true));
    cursor.insertText(QStringLiteral(", "), message);
    cursor.insertText(QStringLiteral("как"), runFormat(QStringLiteral("Tahoma"), 8, {}, false, true));
    cursor.insertText(QStringLiteral(" "), message);
    cursor.insertText(QStringLiteral("дела"), runFormat(QStringLiteral("Tahoma"), 8, {}, false, false, true));
    cursor.insertText(QStringLiteral("? "), message);
    cursor.insertImage(picture);
    cursor.insertImage(picture);
    cursor.insertText(QStringLiteral(" ёлки {1} \\ 2 "), runFormat(QStringLiteral("Arial"), 9, {}, true, true, true));
    cursor.insertImage(picture);
    cursor.insertBlock();
}

} // namespace rtftest
