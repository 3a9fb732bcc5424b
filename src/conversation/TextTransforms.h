#pragma once

#include <QString>
#include <QStringView>

// The input box's text commands as plain functions: "Транслит", "Перекодировать",
// "Цитировать" and "Добавить строку". No widgets: the box passes its text and cursor in and
// applies the result as one edit.
//
// Text and positions are the input box's own, as QPlainTextEdit::toPlainText() and
// QTextCursor report them: a line break is one "\n" counting one position; it becomes CR LF
// on the wire (toWireLineBreaks). A "\r\n", a lone "\r" or a Unicode line or paragraph
// separator in the text is taken as a line break too.
//
// Lines are the lines the user typed (hard line breaks), never the rows the box wraps them
// into: a transform must not move the user's line breaks, and a wrapped line is never split.

enum class CharacterTable {
    Transliteration,     // Russian written in Latin letters: Щука -> Chuka
    CyrillicToLatinKeys, // text typed in the Russian layout, meant for the US one: руддщ -> hello
    LatinToCyrillicKeys, // text typed in the US layout, meant for the Russian one: ghbdtn -> привет
};

// Which way "Перекодировать" repairs the text: with the English layout active the user typed
// Latin letters meaning Russian ones, otherwise the other way round.
constexpr CharacterTable recodeTable(bool englishLayoutActive)
{
    return englishLayoutActive ? CharacterTable::LatinToCyrillicKeys : CharacterTable::CyrillicToLatinKeys;
}

// The table's string for one character; a character the table does not list comes back as itself.
QString mapCharacter(QChar c, CharacterTable table);
// Every character of `text` in turn, line breaks included (no table lists them).
QString mapCharacters(QStringView text, CharacterTable table);

// The box's text split into its lines. An empty last line after a final line break is not a
// line, so an empty text has none and "a\n" has one.
QStringList hardLines(QStringView text);

// A new state of the input box.
struct BoxEdit {
    QString text;
    int selectionStart = 0;  // caret position, or the start of the selection
    int selectionLength = 0; // 0: a caret
    bool changed = false;    // false: leave the box alone (no change notification)
};

// "Транслит" and "Перекодировать": every line through the table, each followed by a line
// break, the last one included. An empty box stays empty; a result equal to the text is no
// change. The caret ends after the text.
BoxEdit transformLines(const QString &text, CharacterTable table);

// "Цитировать": a selection that is not empty is replaced by itself in double quotes;
// otherwise the whole text is (an empty box gets two double quotes). The caret ends right
// after the closing quote. Positions outside the text are clamped into it.
BoxEdit quote(const QString &text, int selectionStart, int selectionLength);

// "Добавить строку": an empty line directly below the caret's line; the caret ends right after
// the inserted break, at the start of the line that followed (or at the end of the text when
// no line followed). On the empty last line (or in an empty box) the new line goes in at the
// caret. The caret's line itself is never split.
BoxEdit addLine(const QString &text, int caret);
