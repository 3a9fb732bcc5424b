#pragma once

// The RTF reader's state machine, shared by its two source files: the control words and
// groups (RtfParser.cpp), and what the document carries, its text, fonts, colours and
// pictures (RtfParserContent.cpp). Not for use outside them.
#include "history/RtfParser.h"
#include "history/RtfCodepage.h"
#include "history/RtfText.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rtfparse {

using namespace rtflimits;


constexpr int kTwipsPerPixel = 15;
constexpr qint64 kParameterCap = 2'000'000'000; // saturate rather than overflow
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

inline size_t qHash(const CharState &s, size_t seed = 0)
{
    return qHashMulti(seed, s.font, s.halfPoints, s.colour, s.bold, s.italic, s.underline);
}

// A shape instruction (\shpinst) is where LibreOffice and Word put a picture that is not a
// plain \pict: the picture is the value of the shape's "pib" property.
enum class Destination : quint8 {
    Body,
    FontTable,
    ColourTable,
    Picture,
    Skip,
    ShapeInstruction,
    ShapePropertyName,
    ShapePropertyValue,
};

struct Group {
    Destination destination = Destination::Body;
    CharState chars;
    int unicodeSkip = 1;
    bool ownsPicture = false; // \pict started in this group: the picture ends with it
};

struct FontEntry {
    QString name;
    int codepage = -1; // -1: the document's code page
};

enum class Blip : quint8 { None,
                           Png,
                           Jpeg,
                           Other };

struct PictureState {
    Blip blip = Blip::None;
    int goalWidth = 0; // twips
    int goalHeight = 0;
    int scaleX = 100; // percent
    int scaleY = 100;
    QByteArray data;
    int highNibble = -1;
    bool ofShape = false; // the picture of a \shp: its size may be the shape's
};

struct ShapeState {
    int left = 0, top = 0, right = 0, bottom = 0; // twips
    QByteArray property;                          // the name of the \sp being read
    bool pictureTaken = false;                    // then its \shprslt is a duplicate
};

enum class Word : quint8 {
    Unknown,
    Ansi,
    Mac,
    Pc,
    Pca,
    Ansicpg,
    Deff,
    Uc,
    U,
    Bin,
    FontTable,
    ColourTable,
    Pict,
    ShapePicture,
    SkippedDestination,
    Shape,
    ShapeInstruction,
    ShapeResult,
    ShapeProperty,
    ShapePropertyName,
    ShapePropertyValue,
    ShapeLeft,
    ShapeTop,
    ShapeRight,
    ShapeBottom,
    Plain,
    Font,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Colour,
    Par,
    Line,
    Tab,
    EmDash,
    EnDash,
    LeftQuote,
    RightQuote,
    LeftDoubleQuote,
    RightDoubleQuote,
    Bullet,
    EmSpace,
    EnSpace,
    Charset,
    FontCodepage,
    Red,
    Green,
    Blue,
    PngBlip,
    JpegBlip,
    OtherBlip,
    PicWidthGoal,
    PicHeightGoal,
    PicScaleX,
    PicScaleY,
};

// Every control word the reader acts on, by name.
const std::unordered_map<std::string_view, Word> &wordTable();

inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline int hexValue(char c)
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
    qsizetype ignoredDepth = 0; // groups opened beyond kMaxGroupDepth
    bool starPending = false;   // \* seen: the destination that follows is optional
    int skipPending = 0;        // fallback characters of a \u still to skip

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

    QList<QColor> colours; // invalid: the automatic colour
    int red = 0, green = 0, blue = 0;
    bool colourGiven = false;

    QByteArray pendingBytes; // body text not yet decoded, all in one state and code page
    CharState pendingState;
    int pendingCodepage = RtfCodepages::kAnsi;

    QHash<CharState, int> formatByState;
    CharState lastState;
    int lastFormat = -1;

    PictureState picture;
    ShapeState shape;
    QHash<QByteArray, int> pictureByData; // -1: data that did not decode
    qint64 picturePixelsLeft = kMaxPicturePixels;

    RtfContent content;
    qsizetype lines = 1;
    bool full = false; // a limit was reached: the rest is read but not kept
};

} // namespace rtfparse
