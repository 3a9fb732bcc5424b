#include "history/RtfParser.h"

#include "history/RtfParserState.h"

#include <algorithm>
#include <cmath>

namespace rtfparse {

const std::unordered_map<std::string_view, Word> &wordTable()
{
    static const std::unordered_map<std::string_view, Word> table = [] {
        std::unordered_map<std::string_view, Word> t = {
            {"ansi", Word::Ansi},
            {"mac", Word::Mac},
            {"pc", Word::Pc},
            {"pca", Word::Pca},
            {"ansicpg", Word::Ansicpg},
            {"deff", Word::Deff},
            {"uc", Word::Uc},
            {"u", Word::U},
            {"bin", Word::Bin},
            {"fonttbl", Word::FontTable},
            {"colortbl", Word::ColourTable},
            {"pict", Word::Pict},
            {"shppict", Word::ShapePicture},
            {"shp", Word::Shape},
            {"shpinst", Word::ShapeInstruction},
            {"shprslt", Word::ShapeResult},
            {"sp", Word::ShapeProperty},
            {"sn", Word::ShapePropertyName},
            {"sv", Word::ShapePropertyValue},
            {"shpleft", Word::ShapeLeft},
            {"shptop", Word::ShapeTop},
            {"shpright", Word::ShapeRight},
            {"shpbottom", Word::ShapeBottom},
            {"plain", Word::Plain},
            {"f", Word::Font},
            {"fs", Word::FontSize},
            {"b", Word::Bold},
            {"i", Word::Italic},
            {"ulnone", Word::UnderlineNone},
            {"cf", Word::Colour},
            {"par", Word::Par},
            {"sect", Word::Par},
            {"page", Word::Par},
            {"row", Word::Par},
            {"line", Word::Line},
            {"tab", Word::Tab},
            {"cell", Word::Tab},
            {"emdash", Word::EmDash},
            {"endash", Word::EnDash},
            {"lquote", Word::LeftQuote},
            {"rquote", Word::RightQuote},
            {"ldblquote", Word::LeftDoubleQuote},
            {"rdblquote", Word::RightDoubleQuote},
            {"bullet", Word::Bullet},
            {"emspace", Word::EmSpace},
            {"enspace", Word::EnSpace},
            {"qmspace", Word::EnSpace},
            {"fcharset", Word::Charset},
            {"cpg", Word::FontCodepage},
            {"red", Word::Red},
            {"green", Word::Green},
            {"blue", Word::Blue},
            {"pngblip", Word::PngBlip},
            {"jpegblip", Word::JpegBlip},
            {"picwgoal", Word::PicWidthGoal},
            {"pichgoal", Word::PicHeightGoal},
            {"picscalex", Word::PicScaleX},
            {"picscaley", Word::PicScaleY},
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
                return std::nullopt; // a control byte: this is not text
            if (ignoredDepth == 0 && skipPending == 0 && !starPending
                && (destination() == Destination::Body || destination() == Destination::Picture)) {
                --pos;
                plainRun();
            } else {
                character(c);
            }
        }
    }
    return std::nullopt; // the outermost group never closed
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
        commitFont(); // an entry without its closing semicolon
}

void Parser::controlSequence()
{
    if (pos >= in.size())
        return; // truncated: the outermost group cannot close any more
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
        break; // \- optional hyphen, \| \: index marks and the like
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
                                                : word == Word::ShapeRight ? shape.right
                                                                           : shape.bottom) = parameter;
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
            (word == Word::Red ? red : word == Word::Green ? green
                                                           : blue) = component;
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
        broken = true; // the data runs past the end: truncated
        return;
    }
    if (ignoredDepth == 0 && destination() == Destination::Picture)
        picture.data.append(in.sliced(pos, count));
    pos += count;
}

} // namespace rtfparse

std::optional<RtfContent> parseRtf(QByteArrayView rtf)
{
    return rtfparse::Parser(rtf).run();
}
