#include "history/RtfParserState.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace rtfparse {

// ---- body text

int Parser::codepageOf(int font)
{
    if (font < 0)
        font = defaultFont;
    if (font != cachedCodepageFont) {
        const auto it = fonts.constFind(font);
        cachedCodepage = it != fonts.cend() && it->codepage >= 0 ? it->codepage : documentCodepage;
        cachedCodepageFont = font;
    }
    return cachedCodepage;
}

void Parser::bodyByte(char byte) { bodyBytes(QByteArrayView(&byte, 1)); }

// Bytes of one character state and code page are gathered and decoded together, so that a
// run of text becomes one string rather than one per byte.
void Parser::bodyBytes(QByteArrayView bytes)
{
    if (full)
        return;
    const CharState &state = group().chars;
    const int codepage = codepageOf(state.font);
    if (!pendingBytes.isEmpty() && (pendingCodepage != codepage || !(pendingState == state)))
        flushBytes();
    if (pendingBytes.isEmpty()) {
        pendingState = state;
        pendingCodepage = codepage;
    }
    pendingBytes.append(bytes);
}

void Parser::bodyUnit(char16_t unit)
{
    flushBytes();
    appendText(QStringView(&unit, 1), group().chars);
}

void Parser::flushBytes()
{
    if (pendingBytes.isEmpty())
        return;
    const QString text = codepages.decode(pendingBytes, pendingCodepage);
    pendingBytes.clear();
    appendText(text, pendingState);
}

void Parser::paragraph()
{
    bodyUnit(QChar::ParagraphSeparator);
}

void Parser::appendText(QStringView text, const CharState &state)
{
    if (full)
        return;
    const int format = formatIndex(state);
    RtfSpan *span = nullptr;
    if (!content.spans.isEmpty() && content.spans.back().picture < 0 && content.spans.back().format == format)
        span = &content.spans.back();
    for (const QChar ch : text) {
        if (isDroppedFromHistoryText(ch.unicode()))
            continue;
        if (content.text.size() >= kMaxCharacters || (ch == QChar::ParagraphSeparator && lines >= kMaxLines)) {
            full = true;
            return;
        }
        if (!span) {
            if (content.spans.size() >= kMaxSpans) {
                full = true;
                return;
            }
            content.spans.append(RtfSpan{0, format, -1, {}});
            span = &content.spans.back();
        }
        if (ch == QChar::ParagraphSeparator)
            ++lines;
        content.text.append(ch);
        ++span->length;
    }
}

int Parser::formatIndex(const CharState &state)
{
    if (lastFormat >= 0 && state == lastState)
        return lastFormat;
    auto it = formatByState.constFind(state);
    int index = 0;
    if (it != formatByState.cend()) {
        index = *it;
    } else if (content.formats.size() < kMaxFormats) {
        QTextCharFormat format;
        const auto font = fonts.constFind(state.font < 0 ? defaultFont : state.font);
        if (font != fonts.cend() && !font->name.isEmpty())
            format.setFontFamilies({font->name});
        if (state.halfPoints > 0)
            format.setFontPointSize(state.halfPoints / 2.0);
        format.setFontWeight(state.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(state.italic);
        format.setFontUnderline(state.underline);
        if (state.colour < colours.size() && colours[state.colour].isValid())
            format.setForeground(colours[state.colour]);
        index = int(content.formats.size());
        content.formats.append(format);
        formatByState.insert(state, index);
    }
    // Past the limit on formats, further ones fall back to the first.
    lastState = state;
    lastFormat = index;
    return index;
}

// ---- font table

void Parser::startFont(int number)
{
    commitFont();
    fontActive = true;
    fontNumber = number;
    fontEntry = FontEntry{};
    fontNameBytes.clear();
}

void Parser::fontNameByte(char byte)
{
    if (fontActive && fontEntry.name.size() + fontNameBytes.size() < kMaxFontName)
        fontNameBytes.append(byte);
}

void Parser::fontNameUnit(char16_t unit)
{
    if (!fontActive)
        return;
    const int codepage = fontEntry.codepage >= 0 ? fontEntry.codepage : documentCodepage;
    fontEntry.name += codepages.decode(fontNameBytes, codepage);
    fontNameBytes.clear();
    if (fontEntry.name.size() < kMaxFontName)
        fontEntry.name.append(QChar(unit));
}

void Parser::commitFont()
{
    if (!fontActive)
        return;
    fontActive = false;
    const int codepage = fontEntry.codepage >= 0 ? fontEntry.codepage : documentCodepage;
    fontEntry.name += codepages.decode(fontNameBytes, codepage);
    fontNameBytes.clear();
    fontEntry.name.removeIf([](QChar ch) { return isDroppedFromHistoryText(ch.unicode()); });
    fontEntry.name = fontEntry.name.trimmed();
    if (fonts.size() < kMaxTableEntries || fonts.contains(fontNumber))
        fonts.insert(fontNumber, fontEntry);
    cachedCodepageFont = INT_MIN;
}

void Parser::commitColour()
{
    if (colours.size() < kMaxTableEntries)
        colours.append(colourGiven ? QColor(red, green, blue) : QColor());
    colourGiven = false;
    red = green = blue = 0;
}

// ---- pictures

void Parser::pictureWord(Word word, int parameter)
{
    switch (word) {
    case Word::PngBlip:
        picture.blip = Blip::Png;
        break;
    case Word::JpegBlip:
        picture.blip = Blip::Jpeg;
        break;
    case Word::OtherBlip:
        picture.blip = Blip::Other;
        break;
    case Word::PicWidthGoal:
        picture.goalWidth = std::max(parameter, 0);
        break;
    case Word::PicHeightGoal:
        picture.goalHeight = std::max(parameter, 0);
        break;
    case Word::PicScaleX:
        picture.scaleX = std::clamp(parameter, 0, kMaxPictureScale);
        break;
    case Word::PicScaleY:
        picture.scaleY = std::clamp(parameter, 0, kMaxPictureScale);
        break;
    default:
        break;
    }
}

void Parser::pictureHex(char c)
{
    const int value = hexValue(c);
    if (value < 0)
        return; // line breaks and spaces between the digits
    if (picture.highNibble < 0) {
        picture.highNibble = value;
        return;
    }
    picture.data.append(char(picture.highNibble << 4 | value));
    picture.highNibble = -1;
}

int Parser::decodePicture(const QByteArray &data, Blip blip)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, blip == Blip::Png ? "png" : "jpeg");
    reader.setDecideFormatFromContent(false);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kMaxPictureSide || declared.height() > kMaxPictureSide
        || qint64(declared.width()) * declared.height() > picturePixelsLeft)
        return -1;
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > kMaxPictureSide
        || image.height() > kMaxPictureSide)
        return -1;
    picturePixelsLeft -= qint64(image.width()) * image.height();
    const QString name = QStringLiteral("rtf-picture:")
                         + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    content.pictures.append(RtfPicture{name, image});
    return int(content.pictures.size() - 1);
}

void Parser::finishPicture()
{
    PictureState done = std::move(picture);
    picture = PictureState{};
    if ((done.blip != Blip::Png && done.blip != Blip::Jpeg) || done.data.isEmpty() || full)
        return;
    flushBytes();
    auto known = pictureByData.constFind(done.data);
    int index = -1;
    if (known != pictureByData.cend()) {
        index = *known;
    } else if (pictureByData.size() < kMaxPictures) {
        // Every different picture costs a decoding and a resource; a history repeats a few.
        index = decodePicture(done.data, done.blip);
        pictureByData.insert(done.data, index);
    }
    if (index < 0)
        return;
    if (done.ofShape) {
        shape.pictureTaken = true;
        // The shape's box is the shown size when the picture does not give one.
        const qint64 width = qint64(shape.right) - shape.left;
        const qint64 height = qint64(shape.bottom) - shape.top;
        if (done.goalWidth <= 0 && done.goalHeight <= 0 && width > 0 && height > 0) {
            done.goalWidth = int(std::min<qint64>(width, kParameterCap));
            done.goalHeight = int(std::min<qint64>(height, kParameterCap));
        }
    }
    const QSize natural = content.pictures[index].image.size();
    const auto side = [](int goal, int naturalPixels, int scale) {
        double pixels = goal > 0 ? goal / double(kTwipsPerPixel) : double(naturalPixels);
        if (scale > 0)
            pixels = pixels * scale / 100.0;
        return int(std::clamp(std::lround(pixels), 1L, long(kMaxPictureSide)));
    };
    const QSize shown(side(done.goalWidth, natural.width(), done.scaleX),
                      side(done.goalHeight, natural.height(), done.scaleY));
    if (content.text.size() >= kMaxCharacters || content.spans.size() >= kMaxSpans) {
        full = true;
        return;
    }
    content.text.append(QChar::ObjectReplacementCharacter);
    content.spans.append(RtfSpan{1, formatIndex(groups.empty() ? CharState{} : group().chars), index, shown});
}

} // namespace rtfparse
