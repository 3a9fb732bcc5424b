#include "history/RtfWriter.h"

#include "history/RtfText.h"
#include "wire/Codec.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kTwipsPerPixel = 15;       // 1440 twips an inch, 96 pixels an inch
constexpr int kDotsPerMeter96Dpi = 3780; // fixed, so the PNG does not depend on the screen
constexpr int kMaxPictureSide = 4096;    // what the reader accepts
constexpr int kHexPerLine = 128;

struct RunStyle {
    int font = 0;
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int colour = 0; // 0: automatic; otherwise 1-based index into the colour table
    bool operator==(const RunStyle &) const = default;
};

struct Picture {
    QByteArray png;
    QSize pixels;
    QSizeF natural; // device-independent size: what the pane lays out
};

// Control words need a delimiter only when a letter, digit, space or hyphen follows; writing
// the space whenever plain text follows keeps the rule simple and the output readable.
class Emitter {
public:
    QByteArray out;

    void word(const char *name)
    {
        out += '\\';
        out += name;
        needDelimiter = true;
    }
    void word(const char *name, qint64 value)
    {
        word(name);
        out += QByteArray::number(value);
    }
    void symbol(QByteArrayView bytes) // something that ends itself: braces, \'hh, \\ ...
    {
        out += bytes;
        needDelimiter = false;
    }
    void newline() { symbol("\r\n"); } // also ends a control word; readers ignore it
    void literal(char ch)
    {
        if (needDelimiter)
            out += ' ';
        out += ch;
        needDelimiter = false;
    }
    void text(QStringView text);

private:
    bool needDelimiter = false;
};

void Emitter::text(QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray bytes = codec::encode(text); // one byte per UTF-16 unit, '?' if absent
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (ch == '\\' || ch == '{' || ch == '}') {
            const char escaped[] = {'\\', char(ch)};
            symbol(QByteArrayView(escaped, 2));
        } else if (ch == '\t') {
            word("tab");
        } else if (ch == QChar::LineSeparator) {
            word("line");
        } else if (isDroppedFromHistoryText(ch)) {
            continue;
        } else if (ch < 0x80) {
            literal(char(ch));
        } else if (byte != '?') {
            const char escaped[] = {'\\', '\'', kHex[byte >> 4], kHex[byte & 0xF]};
            symbol(QByteArrayView(escaped, 4));
        } else {
            // \u takes a signed 16-bit number; each half of a surrogate pair goes by itself.
            out += "\\u";
            out += QByteArray::number(int(qint16(ch)));
            symbol("?");
        }
    }
}

QImage imageFromResource(const QVariant &resource)
{
    switch (resource.metaType().id()) {
    case QMetaType::QImage:
        return resource.value<QImage>();
    case QMetaType::QPixmap:
        return resource.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(resource.toByteArray());
    default:
        return {};
    }
}

std::optional<Picture> encodePicture(const QImage &source)
{
    if (source.isNull())
        return std::nullopt;
    QImage image = source;
    image.setDotsPerMeterX(kDotsPerMeter96Dpi);
    image.setDotsPerMeterY(kDotsPerMeter96Dpi);
    Picture picture;
    QBuffer buffer(&picture.png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    picture.pixels = image.size();
    picture.natural = source.deviceIndependentSize();
    return picture;
}

// The size the pane shows the picture at: the format's own width and height when set, the
// missing one scaled to keep the picture's proportions, as the layout does.
QSize displaySize(const QTextImageFormat &format, QSizeF natural)
{
    const bool hasWidth = format.hasProperty(QTextFormat::ImageWidth);
    const bool hasHeight = format.hasProperty(QTextFormat::ImageHeight);
    double width = natural.width();
    double height = natural.height();
    if (hasWidth && hasHeight) {
        width = format.width();
        height = format.height();
    } else if (hasWidth) {
        width = format.width();
        height = natural.width() > 0 ? natural.height() * width / natural.width() : width;
    } else if (hasHeight) {
        height = format.height();
        width = natural.height() > 0 ? natural.width() * height / natural.height() : height;
    }
    const auto side = [](double pixels) {
        if (!std::isfinite(pixels))
            return 1;
        return int(std::clamp(std::lround(pixels), 1L, long(kMaxPictureSide)));
    };
    return {side(width), side(height)};
}

class DocumentWriter {
public:
    explicit DocumentWriter(const QTextDocument &document) : document(document)
    {
        fontIndex(familyOf(document.defaultFont())); // \deff0 is the pane's base face
    }

    QByteArray write();

private:
    QString familyOf(const QFont &font) const
    {
        QString family = font.family();
        if (family.isEmpty())
            family = document.defaultFont().family();
        if (family.isEmpty())
            family = QStringLiteral("Tahoma");
        // A semicolon ends the name in the font table and cannot be escaped there.
        family.remove(QLatin1Char(';'));
        return family;
    }
    int fontIndex(const QString &family)
    {
        const auto it = fonts.constFind(family);
        if (it != fonts.cend())
            return *it;
        const int index = int(fontOrder.size());
        fonts.insert(family, index);
        fontOrder.append(family);
        return index;
    }
    int colourIndex(QRgb rgb)
    {
        rgb &= 0xFFFFFF;
        const auto it = colours.constFind(rgb);
        if (it != colours.cend())
            return *it;
        colourOrder.append(rgb);
        const int index = int(colourOrder.size()); // entry 0 is the automatic colour
        colours.insert(rgb, index);
        return index;
    }

    RunStyle styleOf(const QTextCharFormat &format);
    void applyStyle(const RunStyle &style);
    void writeBlock(const QTextBlock &block, bool last);
    void writePicture(const QTextImageFormat &format);
    const Picture *pictureFor(const QString &name);
    QByteArray header() const;

    const QTextDocument &document;
    Emitter body;
    std::optional<RunStyle> current;
    QHash<QString, int> fonts;
    QList<QString> fontOrder;
    QHash<QRgb, int> colours;
    QList<QRgb> colourOrder;
    QHash<QString, std::optional<Picture>> pictures; // by resource name: a smile repeats
};

RunStyle DocumentWriter::styleOf(const QTextCharFormat &format)
{
    const QFont font = format.font().resolve(document.defaultFont());
    RunStyle style;
    style.font = fontIndex(familyOf(font));
    double points = font.pointSizeF();
    if (points <= 0)
        points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : 12.0;
    style.halfPoints = int(std::clamp(std::lround(points * 2), 2L, 3276L));
    style.bold = font.bold();
    style.italic = font.italic();
    style.underline = font.underline();
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        style.colour = colourIndex(format.foreground().color().rgb());
    return style;
}

void DocumentWriter::applyStyle(const RunStyle &style)
{
    if (current == style)
        return;
    current = style;
    body.word("plain");
    body.word("f", style.font);
    body.word("fs", style.halfPoints);
    if (style.bold)
        body.word("b");
    if (style.italic)
        body.word("i");
    if (style.underline)
        body.word("ul");
    body.word("cf", style.colour);
}

const Picture *DocumentWriter::pictureFor(const QString &name)
{
    auto it = pictures.find(name);
    if (it == pictures.end()) {
        const QImage image = imageFromResource(document.resource(QTextDocument::ImageResource, QUrl(name)));
        it = pictures.insert(name, encodePicture(image));
    }
    return it->has_value() ? &it->value() : nullptr;
}

void DocumentWriter::writePicture(const QTextImageFormat &format)
{
    const Picture *picture = pictureFor(format.name());
    if (!picture)
        return; // nothing to show: a name the document cannot resolve
    const QSize shown = displaySize(format, picture->natural);
    body.symbol("{");
    body.word("pict");
    body.word("pngblip");
    body.word("picw", picture->pixels.width());
    body.word("pich", picture->pixels.height());
    body.word("picwgoal", qint64(shown.width()) * kTwipsPerPixel);
    body.word("pichgoal", qint64(shown.height()) * kTwipsPerPixel);
    const QByteArray hex = picture->png.toHex();
    for (qsizetype at = 0; at < hex.size(); at += kHexPerLine) {
        body.newline();
        body.symbol(QByteArrayView(hex).sliced(at, std::min<qsizetype>(kHexPerLine, hex.size() - at)));
    }
    body.symbol("}");
}

// A line the pane shows for this run only: all of its text carries kLocalOnlyProperty.
// An empty line is never one: the pane's last, empty line stays where it is.
bool isLocalOnly(const QTextBlock &block)
{
    if (block.length() <= 1)
        return false;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid() && !it.fragment().charFormat().boolProperty(kLocalOnlyProperty))
            return false;
    return true;
}

void DocumentWriter::writeBlock(const QTextBlock &block, bool last)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            // Equal neighbouring pictures share one fragment: one picture per character.
            const QTextImageFormat image = format.toImageFormat();
            for (qsizetype i = 0; i < fragment.length(); ++i)
                writePicture(image);
            continue;
        }
        applyStyle(styleOf(format));
        body.text(fragment.text());
    }
    if (last)
        return;
    // An empty line keeps the height of its own mark, as the pane shows it.
    if (block.length() <= 1)
        applyStyle(styleOf(block.charFormat()));
    body.word("par");
    body.newline();
}

QByteArray DocumentWriter::header() const
{
    Emitter head;
    head.symbol("{");
    head.word("rtf1");
    head.word("ansi");
    head.word("ansicpg", 1251);
    head.word("deff", 0);
    head.newline();
    head.symbol("{");
    head.word("fonttbl");
    for (qsizetype i = 0; i < fontOrder.size(); ++i) {
        head.symbol("{");
        head.word("f", i);
        head.word("fnil");
        head.word("fcharset", 204);
        head.text(fontOrder[i]);
        head.symbol(";}");
    }
    head.symbol("}");
    head.newline();
    head.symbol("{");
    head.word("colortbl");
    head.symbol(";");
    for (const QRgb rgb : colourOrder) {
        head.word("red", qRed(rgb));
        head.word("green", qGreen(rgb));
        head.word("blue", qBlue(rgb));
        head.symbol(";");
    }
    head.symbol("}");
    head.newline();
    head.word("pard");
    head.newline();
    return head.out;
}

QByteArray DocumentWriter::write()
{
    QList<QTextBlock> kept;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (!isLocalOnly(block))
            kept.append(block);
    for (qsizetype i = 0; i < kept.size(); ++i)
        writeBlock(kept[i], i + 1 == kept.size());
    body.symbol("}");
    body.newline();
    // The tables are known only once the body is written.
    return header() + body.out;
}

} // namespace

QByteArray writeRtf(const QTextDocument &document)
{
    return DocumentWriter(document).write();
}
