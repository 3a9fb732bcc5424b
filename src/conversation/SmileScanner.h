#pragma once

#include <QString>
#include <QStringView>

#include <variant>
#include <vector>

// What the smile scanner finds in one message line, in text order.
//
// Text items are views into the scanned line: keep the line alive while using them.
// A text item is never empty. The recognition rule yields a text item before every
// picture even when no character stands between the picture and whatever came before it;
// such empty items are not emitted, because a pane inserts nothing for them anyway.
//
// Concatenating, in order, the text items and the code characters of the picture items
// gives back the scanned line exactly: a picture's code is the codeLength characters
// that follow the previous text or picture. Switch events cover no characters; the
// characters of their phrase stay in the surrounding text item.
struct SmileText {
    QStringView text;
};

struct SmilePicture {
    int index;      // 0..15, see SmileCodes
    int codeLength; // number of characters of the code as it stood in the line
};

// The phrases "read-only on" and "read-only off". A switch is reported as soon as the
// phrase's last character is read, before the text item that holds the phrase, so the
// pane switches before that text is shown.
struct ReadOnlySwitch {
    bool on;
};

using SmileItem = std::variant<SmileText, SmilePicture, ReadOnlySwitch>;
using SmileItems = std::vector<SmileItem>;

// Finds smile codes and read-only phrases in a line. One pass, one state, no look-ahead:
// a code is taken at its last character. Keeps nothing from one line to the next.
// A NUL character is an ordinary character here; cutting the line at it is the caller's job.
class SmileScanner {
public:
    static SmileItems scan(QStringView line);

    // Replaces the content of `items`, reusing its storage, for callers that render many lines.
    static void scan(QStringView line, SmileItems &items);

    // The items would point into a temporary that is gone when the call returns.
    static SmileItems scan(const QString &&) = delete;
    static void scan(const QString &&, SmileItems &) = delete;
};
