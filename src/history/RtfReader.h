#pragma once

#include <QByteArrayView>

class QTextDocument;

enum class LoadResult {
    Rtf,       // the content came from RTF
    PlainText, // not RTF: read as Windows-1251 text
    Failed,    // neither: the document was left as it was
};

// Replaces the document's content with what a history file holds.
//
// Bytes that start with "{\rtf" are RTF. A broken RTF file (see parseRtf: truncated, or
// binary data outside \bin) is a failure rather than a guess at its text, so a damaged
// history never replaces what the pane shows. Anything else is a plain-text file, as a text
// editor writes it: Windows-1251, lines ending in CR LF or LF; one that holds a NUL byte is
// binary and a failure. Input over 64 MB is refused as a whole.
//
// The document's resources are kept: pictures the pane added itself stay usable. Pictures
// of the file are added as resources named "rtf-picture:<SHA-1 of the data>". The change is
// one edit block.
LoadResult readRtf(QByteArrayView bytes, QTextDocument &document);
