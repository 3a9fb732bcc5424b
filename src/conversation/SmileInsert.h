#pragma once

#include <QString>

// The result of putting a smile's code into the input box.
struct SmileInsertion {
    QString text;        // the box's whole text afterwards
    int selectionStart;  // caret position, or start of the selection
    int selectionLength; // 0: a caret after the code; otherwise the code, left selected
    bool changed;        // false: leave the box's text alone (no change notification)
};

// Inserts the code of smile `index` at the caret, or in place of the selection.
//
// Text and positions are the input box's own: what QPlainTextEdit::toPlainText() returns
// and what QTextCursor::selectionStart() and selectionEnd() - selectionStart() report, a
// line break being one "\n" counted as one position. A box that holds CR LF and counts it
// as two positions names the same places with other numbers; converting between the two
// would only be needed to talk to such a box, and neither the rule nor its result depend on
// the count. So the widget passes its cursor positions in and applies the result unchanged.
//
// Positions outside the text are clamped into it. An index outside 0..15 changes nothing.
SmileInsertion insertSmile(const QString &text, int selectionStart, int selectionLength, int index);
