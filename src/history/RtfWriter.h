#pragma once

#include <QByteArray>
#include <QTextFormat>

class QTextDocument;

// The conversation pane as Rich Text Format, the content of a history file.
//
// Written: paragraphs, text runs with face, size, bold, italic, underline and colour, and
// inline pictures as embedded PNG. A run without a foreground brush gets the "automatic"
// colour (\cf0), so that it follows the reader's colour scheme as it does in the pane.
// What a run leaves unset (face, size) is taken from the document's default font, because
// that is what the pane shows. Text is Windows-1251 (\ansicpg1251, \fcharset204); a
// character the code page lacks goes as \uN with "?" for readers without Unicode.
//
// The same document always gives the same bytes: tables list fonts and colours in order
// of first use, and each picture is encoded from its pixels alone.
//
// Lines whose text carries kLocalOnlyProperty (notices about this run of the program) are
// left out.
QByteArray writeRtf(const QTextDocument &document);

inline constexpr int kLocalOnlyProperty = QTextFormat::UserProperty + 0x100;
