#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QTextCharFormat>

#include <optional>

// What an RTF file holds, in document order, before it touches a document: a broken file
// must leave the pane as it was, so nothing is inserted until the whole file is read.
// The text is kept whole and the spans say how it is formatted, so that the memory it takes
// stays close to the size of the file however the file is made.
struct RtfSpan {
    qsizetype length = 0; // characters of RtfContent::text
    int format = 0;       // index into RtfContent::formats
    int picture = -1;     // >= 0: the span is this picture (one character) ...
    QSize size;           // ... shown at this size, in pixels
};

struct RtfPicture {
    QString name; // stable for equal data, so reloading the same file reuses the resource
    QImage image;
};

struct RtfContent {
    QString text; // lines separated by QChar::ParagraphSeparator; a picture holds U+FFFC
    QList<RtfSpan> spans;
    QList<QTextCharFormat> formats;
    QList<RtfPicture> pictures;
};

// Limits that keep a hostile or damaged file from costing unbounded time or memory.
namespace rtflimits {
inline constexpr qsizetype kMaxFileBytes = 64 * 1024 * 1024;    // larger files are refused
inline constexpr int kMaxGroupDepth = 512;                      // deeper groups are read but ignored
inline constexpr int kMaxPictureSide = 4096;                    // in pixels, decoded or shown
inline constexpr qint64 kMaxPicturePixels = 32LL * 1024 * 1024; // all pictures of a file
inline constexpr int kMaxPictures = 4096;                       // different pictures of a file; a smile repeats
// A pane keeps at most 5000 lines; far more is not a history. What lies beyond these is
// left out, so that loading and then trimming the pane stays quick.
inline constexpr qsizetype kMaxCharacters = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxLines = 100000;
inline constexpr qsizetype kMaxSpans = 1000000;
inline constexpr int kMaxFormats = 65536;     // distinct character formats
inline constexpr int kMaxTableEntries = 4096; // fonts, colours
} // namespace rtflimits

// Reads RTF (the bytes start with "{\rtf"). Empty when the file is broken: its outermost
// group never closes (a truncated file), a \bin runs past the end, or a control byte other
// than tab, CR and LF appears outside binary data (not text at all). Anything after the
// outermost group closes is ignored, so a stray closing brace ends the document early and
// trailing padding does no harm. Everything else is read leniently: unknown control words
// and destinations are skipped, too deep groups and unusable pictures are left out.
std::optional<RtfContent> parseRtf(QByteArrayView rtf);
