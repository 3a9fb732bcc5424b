#include "history/RtfReader.h"

#include "history/RtfParser.h"
#include "history/RtfText.h"
#include "wire/Codec.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

using namespace rtflimits;

namespace {

QTextCursor clearedDocument(QTextDocument &document)
{
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    return cursor;
}

// In RTF the format at a \par is that of the paragraph it ends; in a document it is the
// block's own char format, which is what the pane gives an empty line.
void insertText(QTextCursor &cursor, QStringView text, const QTextCharFormat &format)
{
    for (;;) {
        const qsizetype end = text.indexOf(QChar::ParagraphSeparator);
        if (end < 0) {
            if (!text.isEmpty())
                cursor.insertText(text.toString(), format);
            return;
        }
        if (end > 0)
            cursor.insertText(text.first(end).toString(), format);
        cursor.setBlockCharFormat(format);
        cursor.insertBlock(QTextBlockFormat(), format);
        text = text.sliced(end + 1);
    }
}

void insertContent(QTextDocument &document, const RtfContent &content)
{
    // Resources first: the layout looks pictures up as soon as they are inserted.
    for (const RtfPicture &picture : content.pictures)
        document.addResource(QTextDocument::ImageResource, QUrl(picture.name), picture.image);
    QTextCursor cursor = clearedDocument(document);
    qsizetype at = 0;
    for (const RtfSpan &span : content.spans) {
        if (span.picture >= 0) {
            QTextImageFormat image;
            image.setName(content.pictures[span.picture].name);
            image.setWidth(span.size.width());
            image.setHeight(span.size.height());
            cursor.insertImage(image);
        } else {
            insertText(cursor, QStringView(content.text).sliced(at, span.length), content.formats[span.format]);
        }
        at += span.length;
    }
    cursor.endEditBlock();
}

// Text as an editor saves it. The same limits as for RTF keep a huge file from flooding
// the pane; control characters other than tab are not text anyone wrote.
QString plainText(QByteArrayView bytes)
{
    const QString decoded = codec::decode(bytes);
    QString text;
    text.reserve(std::min(decoded.size(), kMaxCharacters));
    qsizetype lines = 1;
    for (qsizetype i = 0; i < decoded.size() && text.size() < kMaxCharacters; ++i) {
        const QChar ch = decoded[i];
        if (ch == u'\r' || ch == u'\n') {
            if (ch == u'\r' && i + 1 < decoded.size() && decoded[i + 1] == u'\n')
                ++i;
            if (++lines > kMaxLines)
                break;
            text.append(QChar::ParagraphSeparator);
        } else if (!isDroppedFromHistoryText(ch.unicode())) {
            text.append(ch);
        }
    }
    return text;
}

} // namespace

LoadResult readRtf(QByteArrayView bytes, QTextDocument &document)
{
    if (bytes.size() > kMaxFileBytes)
        return LoadResult::Failed;
    if (bytes.startsWith("{\\rtf")) {
        const std::optional<RtfContent> content = parseRtf(bytes);
        if (!content)
            return LoadResult::Failed;
        insertContent(document, *content);
        return LoadResult::Rtf;
    }
    if (bytes.contains('\0'))
        return LoadResult::Failed;
    QTextCursor cursor = clearedDocument(document);
    cursor.insertText(plainText(bytes), QTextCharFormat());
    cursor.endEditBlock();
    return LoadResult::PlainText;
}
