#include "conversation/RtfParser.h"

#include "conversation/RtfCodepage.h"
#include "conversation/RtfText.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace rtflimits;

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr qint64 kParameterCap = 2'000'000'000;   // saturate rather than overflow
constexpr qsizetype kMaxFontName = 256;
constexpr int kMaxUnicodeSkip = 255;
constexpr int kMinHalfPoints = 2;       // 1 point
constexpr int kMaxHalfPoints = 3276;    // 1638 points, the most Word offers
constexpr int kMaxPictureScale = 10000; // percent

// Character properties of a group. `font` -1 is the document's default font (\deff);
// `halfPoints` 0 leaves the size to the pane's base font.
struct CharState {
    int font = -1;
    int halfPoints = 0;
    int colour = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const CharState &) const = default;
};

size_t qHash(const CharState &s, size_t seed = 0)
{
    return qHashMulti(seed, s.font, s.halfPoints, s.colour, s.bold, s.italic, s.underline);
}

// A shape instruction (\shpinst) is where LibreOffice and Word put a picture that is not a
// plain \pict: the picture is the value of the shape's "pib" property.
enum class Destination : quint8 {
    Body, FontTable, ColourTable, Picture, Skip,
    ShapeInstruction, ShapePropertyName, ShapePropertyValue,
};

struct Group {
    Destination destination = Destination::Body;
    CharState chars;
    int unicodeSkip = 1;
    bool ownsPicture = false;   // \pict started in this group: the picture ends with it
};

struct FontEntry {
    QString name;
    int codepage = -1;   // -1: the document's code page
};

enum class Blip : quint8 { None, Png, Jpeg, Other };

struct PictureState {
    Blip blip = Blip::None;
    int goalWidth = 0;    // twips
    int goalHeight = 0;
    int scaleX = 100;     // percent
    int scaleY = 100;
    QByteArray data;
    int highNibble = -1;
    bool ofShape = false;   // the picture of a \shp: its size may be the shape's
};

struct ShapeState {
    int left = 0, top = 0, right = 0, bottom = 0;   // twips
    QByteArray property;                            // the name of the \sp being read
    bool pictureTaken = false;                      // then its \shprslt is a duplicate
};

enum class Word : quint8 {
    Unknown,
    Ansi, Mac, Pc, Pca, Ansicpg, Deff, Uc, U, Bin,
    FontTable, ColourTable, Pict, ShapePicture, SkippedDestination,
    Shape, ShapeInstruction, ShapeResult, ShapeProperty, ShapePropertyName, ShapePropertyValue,
    ShapeLeft, ShapeTop, ShapeRight, ShapeBottom,
    Plain, Font, FontSize, Bold, Italic, Underline, UnderlineNone, Colour,
    Par, Line, Tab,
    EmDash, EnDash, LeftQuote, RightQuote, LeftDoubleQuote, RightDoubleQuote, Bullet,
    EmSpace, EnSpace,
    Charset, FontCodepage,
    Red, Green, Blue,
    PngBlip, JpegBlip, OtherBlip, PicWidthGoal, PicHeightGoal, PicScaleX, PicScaleY,
};

const std::unordered_map<std::string_view, Word> &wordTable()
{
    static const std::unordered_map<std::string_view, Word> table = [] {
        std::unordered_map<std::string_view, Word> t = {
            {"ansi", Word::Ansi}, {"mac", Word::Mac}, {"pc", Word::Pc}, {"pca", Word::Pca},
            {"ansicpg", Word::Ansicpg}, {"deff", Word::Deff}, {"uc", Word::Uc}, {"u", Word::U},
            {"bin", Word::Bin},
            {"fonttbl", Word::FontTable}, {"colortbl", Word::ColourTable}, {"pict", Word::Pict},
            {"shppict", Word::ShapePicture}, {"shp", Word::Shape},
            {"shpinst", Word::ShapeInstruction}, {"shprslt", Word::ShapeResult},
            {"sp", Word::ShapeProperty}, {"sn", Word::ShapePropertyName},
            {"sv", Word::ShapePropertyValue}, {"shpleft", Word::ShapeLeft},
            {"shptop", Word::ShapeTop}, {"shpright", Word::ShapeRight},
            {"shpbottom", Word::ShapeBottom},
            {"plain", Word::Plain}, {"f", Word::Font}, {"fs", Word::FontSize}, {"b", Word::Bold},
            {"i", Word::Italic}, {"ulnone", Word::UnderlineNone}, {"cf", Word::Colour},
            {"par", Word::Par}, {"sect", Word::Par}, {"page", Word::Par}, {"row", Word::Par},
            {"line", Word::Line}, {"tab", Word::Tab}, {"cell", Word::Tab},
            {"emdash", Word::EmDash}, {"endash", Word::EnDash}, {"lquote", Word::LeftQuote},
            {"rquote", Word::RightQuote}, {"ldblquote", Word::LeftDoubleQuote},
            {"rdblquote", Word::RightDoubleQuote}, {"bullet", Word::Bullet},
            {"emspace", Word::EmSpace}, {"enspace", Word::EnSpace}, {"qmspace", Word::EnSpace},
            {"fcharset", Word::Charset}, {"cpg", Word::FontCodepage},
            {"red", Word::Red}, {"green", Word::Green}, {"blue", Word::Blue},
            {"pngblip", Word::PngBlip}, {"jpegblip", Word::JpegBlip},
            {"picwgoal", Word::PicWidthGoal}, {"pichgoal", Word::PicHeightGoal},
            {"picscalex", Word::PicScaleX}, {"picscaley", Word::PicScaleY},
        };
        for (const char *name : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                                 "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                                 "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.emplace(name, Word::Underline);
        for (const char *name : {"emfblip", "wmetafile", "dibitmap", "wbitmap", "macpict",
                                 "pmmetafile"})
            t.emplace(name, Word::OtherBlip);
        // Destinations whose text is not part of what the document shows.
        for (const char *name : {"stylesheet", "info", "header", "headerl", "headerr", "headerf",
                                 "footer", "footerl", "footerr", "footerf", "footnote",
                                 "listtable", "listoverridetable", "revtbl", "rsidtbl",
                                 "generator", "xmlnstbl", "nonshppict", "fldinst", "themedata",
                                 "colorschememapping", "datastore", "latentstyles", "objdata",
                                 "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
                                 "pgdsctbl", "filetbl", "annotation", "atnid", "atnauthor",
                                 "fontemb", "fontfile", "pn", "pntxta", "pntxtb", "do",
                                 "bkmkstart", "bkmkend", "template", "title", "subject", "author",
                                 "operator", "keywords", "comment", "doccomm", "userprops",
                                 "private", "xe", "tc", "txe", "picprop"})
            t.emplace(name, Word::SkippedDestination);
        return t;
    }();
    return table;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    explicit Parser(QByteArrayView in) : in(in) { groups.reserve(64); }
    std::optional<RtfContent> run();

private:
    Group &group() { return groups.back(); }
    Destination destination() const { return groups.back().destination; }

    void openGroup();
    void closeGroup();
    void controlSequence();
    void controlSymbol(char c);
    void controlWord(std::string_view name, bool hasParameter, int parameter);
    void character(char c);
    void plainRun();
    void hexCharacter(unsigned char byte);
    void unicodeCharacter(char16_t unit);
    bool consumeSkipped();
    void binary(int length);

    void bodyByte(char byte);
    void bodyBytes(QByteArrayView bytes);
    void bodyUnit(char16_t unit);
    void flushBytes();
    void appendText(QStringView text, const CharState &state);
    void paragraph();
    int formatIndex(const CharState &state);
    int codepageOf(int font);

    void startFont(int number);
    void fontNameByte(char byte);
    void fontNameUnit(char16_t unit);
    void commitFont();
    void commitColour();

    void pictureWord(Word word, int parameter);
    void pictureHex(char c);
    void finishPicture();
    int decodePicture(const QByteArray &data, Blip blip);

    QByteArrayView in;
    qsizetype pos = 0;
    bool broken = false;
    std::vector<Group> groups;
    qsizetype ignoredDepth = 0;   // groups opened beyond kMaxGroupDepth
    bool starPending = false;     // \* seen: the destination that follows is optional
    int skipPending = 0;          // fallback characters of a \u still to skip

    int documentCodepage = RtfCodepages::kAnsi;
    int defaultFont = 0;
    QHash<int, FontEntry> fonts;
    bool fontActive = false;
    int fontNumber = 0;
    FontEntry fontEntry;
    QByteArray fontNameBytes;
    int cachedCodepageFont = INT_MIN;
    int cachedCodepage = RtfCodepages::kAnsi;
    RtfCodepages codepages;

    QList<QColor> colours;   // invalid: the automatic colour
    int red = 0, green = 0, blue = 0;
    bool colourGiven = false;

    QByteArray pendingBytes;   // body text not yet decoded, all in one state and code page
    CharState pendingState;
    int pendingCodepage = RtfCodepages::kAnsi;

    QHash<CharState, int> formatByState;
    CharState lastState;
    int lastFormat = -1;

    PictureState picture;
    ShapeState shape;
    QHash<QByteArray, int> pictureByData;   // -1: data that did not decode
    qint64 picturePixelsLeft = kMaxPicturePixels;

    RtfContent content;
    qsizetype lines = 1;
    bool full = false;   // a limit was reached: the rest is read but not kept
};

std::optional<RtfContent> Parser::run()
{
    if (in.isEmpty() || in.front() != '{')
        return std::nullopt;
    while (pos < in.size() && !broken) {
        const char c = in[pos++];
        switch (c) {
        case '{':
            openGroup();
            break;
        case '}':
            closeGroup();
            if (groups.empty()) {
                flushBytes();
                return std::move(content);
            }
            break;
        case '\\':
            controlSequence();
            break;
        case '\r':
        case '\n':
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return std::nullopt;   // a control byte: this is not text
            if (ignoredDepth == 0 && skipPending == 0 && !starPending
                && (destination() == Destination::Body || destination() == Destination::Picture)) {
                --pos;
                plainRun();
            } else {
                character(c);
            }
        }
    }
    return std::nullopt;   // the outermost group never closed
}

void Parser::openGroup()
{
    starPending = false;
    skipPending = 0;
    if (ignoredDepth > 0 || qsizetype(groups.size()) >= kMaxGroupDepth) {
        ++ignoredDepth;
        return;
    }
    Group inner = groups.empty() ? Group{} : groups.back();
    inner.ownsPicture = false;
    groups.push_back(inner);
}

void Parser::closeGroup()
{
    starPending = false;
    skipPending = 0;
    if (ignoredDepth > 0) {
        --ignoredDepth;
        return;
    }
    const Group closed = groups.back();
    groups.pop_back();
    if (closed.ownsPicture)
        finishPicture();
    if (closed.destination == Destination::FontTable)
        commitFont();   // an entry without its closing semicolon
}

void Parser::controlSequence()
{
    if (pos >= in.size())
        return;   // truncated: the outermost group cannot close any more
    const char c = in[pos];
    if (!isLetter(c)) {
        ++pos;
        controlSymbol(c);
        return;
    }
    const qsizetype start = pos;
    while (pos < in.size() && isLetter(in[pos]))
        ++pos;
    const std::string_view name(in.data() + start, size_t(pos - start));
    bool negative = false;
    if (pos + 1 < in.size() && in[pos] == '-' && isDigit(in[pos + 1])) {
        negative = true;
        ++pos;
    }
    bool hasParameter = false;
    qint64 value = 0;
    while (pos < in.size() && isDigit(in[pos])) {
        hasParameter = true;
        value = std::min(value * 10 + (in[pos] - '0'), kParameterCap);
        ++pos;
    }
    if (pos < in.size() && in[pos] == ' ')
        ++pos;
    controlWord(name, hasParameter, int(negative ? -value : value));
}

void Parser::controlSymbol(char c)
{
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') {
        broken = true;
        return;
    }
    if (c == '\'') {
        int value = 0;
        int digits = 0;
        while (digits < 2 && pos < in.size() && hexValue(in[pos]) >= 0) {
            value = value * 16 + hexValue(in[pos++]);
            ++digits;
        }
        if (digits > 0)
            hexCharacter(static_cast<unsigned char>(value));
        return;
    }
    if (ignoredDepth > 0 || destination() == Destination::Skip)
        return;
    if (c == '*') {
        starPending = true;
        return;
    }
    starPending = false;
    switch (c) {
    case '\\':
    case '{':
    case '}':
        character(c);
        break;
    case '~':
        unicodeCharacter(0x00A0);
        break;
    case '_':
        unicodeCharacter(0x2011);
        break;
    case '\t':
        unicodeCharacter('\t');
        break;
    case '\r':
    case '\n':
        if (destination() == Destination::Body)
            paragraph();
        break;
    default:
        break;   // \- optional hyphen, \| \: index marks and the like
    }
}

void Parser::controlWord(std::string_view name, bool hasParameter, int parameter)
{
    const auto found = wordTable().find(name);
    const Word word = found == wordTable().end() ? Word::Unknown : found->second;
    if (ignoredDepth > 0) {
        if (word == Word::Bin)
            binary(parameter);
        return;
    }
    if (starPending) {
        starPending = false;
        if (word != Word::ShapePicture && word != Word::ShapeInstruction)
            group().destination = Destination::Skip;
    }
    const Destination dest = destination();
    if (dest == Destination::Skip) {
        if (word == Word::Bin)
            binary(parameter);
        return;
    }
    CharState &chars = group().chars;
    const bool on = !hasParameter || parameter != 0;
    switch (word) {
    case Word::Unknown:
    case Word::ShapePicture:
        break;
    case Word::Ansi:
        documentCodepage = 1252;
        cachedCodepageFont = INT_MIN;
        break;
    case Word::Mac:
        documentCodepage = 10000;
        cachedCodepageFont = INT_MIN;
        break;
    case Word::Pc:
        documentCodepage = 437;
        cachedCodepageFont = INT_MIN;
        break;
    case Word::Pca:
        documentCodepage = 850;
        cachedCodepageFont = INT_MIN;
        break;
    case Word::Ansicpg:
        documentCodepage = RtfCodepages::supported(parameter);
        cachedCodepageFont = INT_MIN;
        break;
    case Word::Deff:
        defaultFont = std::max(parameter, 0);
        cachedCodepageFont = INT_MIN;
        break;
    case Word::Uc:
        group().unicodeSkip = hasParameter ? std::clamp(parameter, 0, kMaxUnicodeSkip) : 1;
        break;
    case Word::U:
        if (hasParameter) {
            // Signed 16-bit by the format; some writers put the unsigned value.
            unicodeCharacter(char16_t(parameter & 0xFFFF));
            skipPending = group().unicodeSkip;
        }
        break;
    case Word::Bin:
        binary(parameter);
        break;
    case Word::FontTable:
        group().destination = Destination::FontTable;
        break;
    case Word::ColourTable:
        group().destination = Destination::ColourTable;
        colourGiven = false;
        red = green = blue = 0;
        break;
    case Word::Pict:
        if (dest == Destination::Body
            || (dest == Destination::ShapePropertyValue && shape.property == "pib")) {
            group().destination = Destination::Picture;
            group().ownsPicture = true;
            picture = PictureState{};
            picture.ofShape = dest != Destination::Body;
        } else {
            group().destination = Destination::Skip;
        }
        break;
    case Word::Shape:
        if (dest == Destination::Body)
            shape = ShapeState{};
        break;
    case Word::ShapeInstruction:
        group().destination = dest == Destination::Body ? Destination::ShapeInstruction : Destination::Skip;
        break;
    case Word::ShapeResult:
        if (shape.pictureTaken)
            group().destination = Destination::Skip;
        break;
    case Word::ShapeProperty:
        shape.property.clear();
        break;
    case Word::ShapePropertyName:
        if (dest == Destination::ShapeInstruction) {
            group().destination = Destination::ShapePropertyName;
            shape.property.clear();
        }
        break;
    case Word::ShapePropertyValue:
        if (dest == Destination::ShapeInstruction)
            group().destination = Destination::ShapePropertyValue;
        break;
    case Word::ShapeLeft:
    case Word::ShapeTop:
    case Word::ShapeRight:
    case Word::ShapeBottom:
        if (dest == Destination::ShapeInstruction) {
            (word == Word::ShapeLeft ? shape.left : word == Word::ShapeTop ? shape.top
             : word == Word::ShapeRight ? shape.right : shape.bottom) = parameter;
        }
        break;
    case Word::SkippedDestination:
        group().destination = Destination::Skip;
        break;
    case Word::Plain:
        chars = CharState{};
        break;
    case Word::Font:
        if (dest == Destination::FontTable)
            startFont(std::max(parameter, 0));
        else
            chars.font = std::max(parameter, 0);
        break;
    case Word::FontSize:
        chars.halfPoints = hasParameter && parameter > 0 ? std::clamp(parameter, kMinHalfPoints, kMaxHalfPoints) : 0;
        break;
    case Word::Bold:
        chars.bold = on;
        break;
    case Word::Italic:
        chars.italic = on;
        break;
    case Word::Underline:
        chars.underline = on;
        break;
    case Word::UnderlineNone:
        chars.underline = false;
        break;
    case Word::Colour:
        chars.colour = std::clamp(parameter, 0, kMaxTableEntries);
        break;
    case Word::Par:
        if (dest == Destination::Body)
            paragraph();
        break;
    case Word::Line:
        unicodeCharacter(QChar::LineSeparator);
        break;
    case Word::Tab:
        unicodeCharacter('\t');
        break;
    case Word::EmDash:
        unicodeCharacter(0x2014);
        break;
    case Word::EnDash:
        unicodeCharacter(0x2013);
        break;
    case Word::LeftQuote:
        unicodeCharacter(0x2018);
        break;
    case Word::RightQuote:
        unicodeCharacter(0x2019);
        break;
    case Word::LeftDoubleQuote:
        unicodeCharacter(0x201C);
        break;
    case Word::RightDoubleQuote:
        unicodeCharacter(0x201D);
        break;
    case Word::Bullet:
        unicodeCharacter(0x2022);
        break;
    case Word::EmSpace:
        unicodeCharacter(0x2003);
        break;
    case Word::EnSpace:
        unicodeCharacter(0x2002);
        break;
    case Word::Charset:
        if (dest == Destination::FontTable && fontActive)
            fontEntry.codepage = RtfCodepages::forCharset(parameter, -1);
        break;
    case Word::FontCodepage:
        if (dest == Destination::FontTable && fontActive)
            fontEntry.codepage = RtfCodepages::supported(parameter);
        break;
    case Word::Red:
    case Word::Green:
    case Word::Blue:
        if (dest == Destination::ColourTable) {
            const int component = std::clamp(parameter, 0, 255);
            (word == Word::Red ? red : word == Word::Green ? green : blue) = component;
            colourGiven = true;
        }
        break;
    case Word::PngBlip:
    case Word::JpegBlip:
    case Word::OtherBlip:
    case Word::PicWidthGoal:
    case Word::PicHeightGoal:
    case Word::PicScaleX:
    case Word::PicScaleY:
        if (dest == Destination::Picture)
            pictureWord(word, parameter);
        break;
    }
}

bool Parser::consumeSkipped()
{
    if (skipPending <= 0)
        return false;
    --skipPending;
    return true;
}

void Parser::character(char c)
{
    if (ignoredDepth > 0)
        return;
    starPending = false;
    if (consumeSkipped())
        return;
    switch (destination()) {
    case Destination::Body:
        bodyByte(c);
        break;
    case Destination::FontTable:
        if (c == ';')
            commitFont();
        else
            fontNameByte(c);
        break;
    case Destination::ColourTable:
        if (c == ';')
            commitColour();
        break;
    case Destination::Picture:
        pictureHex(c);
        break;
    case Destination::ShapePropertyName:
        if (shape.property.size() < 32)
            shape.property.append(c);
        break;
    case Destination::Skip:
    case Destination::ShapeInstruction:
    case Destination::ShapePropertyValue:
        break;
    }
}

// Text and picture data come in long runs between control words; taking a run at once keeps
// a history full of pictures quick to read.
void Parser::plainRun()
{
    const char *data = in.data();
    const qsizetype end = in.size();
    if (destination() == Destination::Picture) {
        char decoded[4096];
        qsizetype count = 0;
        int high = picture.highNibble;
        while (pos < end) {
            const char c = data[pos];
            const int value = hexValue(c);
            if (value >= 0) {
                if (high < 0) {
                    high = value;
                } else {
                    decoded[count++] = char(high << 4 | value);
                    high = -1;
                    if (count == qsizetype(sizeof decoded)) {
                        picture.data.append(decoded, count);
                        count = 0;
                    }
                }
            } else if (c == '\\' || c == '{' || c == '}'
                       || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')) {
                break;
            }
            ++pos;
        }
        picture.data.append(decoded, count);
        picture.highNibble = high;
        return;
    }
    const qsizetype start = pos;
    while (pos < end) {
        const char c = data[pos];
        if (c == '\\' || c == '{' || c == '}' || (static_cast<unsigned char>(c) < 0x20 && c != '\t'))
            break;
        ++pos;
    }
    bodyBytes(in.sliced(start, pos - start));
}

void Parser::hexCharacter(unsigned char byte)
{
    if (ignoredDepth > 0)
        return;
    starPending = false;
    if (consumeSkipped())
        return;
    if (destination() == Destination::Body)
        bodyByte(char(byte));
    else if (destination() == Destination::FontTable)
        fontNameByte(char(byte));
}

void Parser::unicodeCharacter(char16_t unit)
{
    if (destination() == Destination::Body)
        bodyUnit(unit);
    else if (destination() == Destination::FontTable)
        fontNameUnit(unit);
}

void Parser::binary(int length)
{
    const qsizetype count = std::max(length, 0);
    if (count > in.size() - pos) {
        broken = true;   // the data runs past the end: truncated
        return;
    }
    if (ignoredDepth == 0 && destination() == Destination::Picture)
        picture.data.append(in.sliced(pos, count));
    pos += count;
}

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
        return;   // line breaks and spaces between the digits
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

} // namespace

std::optional<RtfContent> parseRtf(QByteArrayView rtf)
{
    return Parser(rtf).run();
}
