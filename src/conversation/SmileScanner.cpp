#include "conversation/SmileScanner.h"

#include <QtGlobal>

namespace {

// Each state but Idle and Quoted is named by the characters matched so far.
enum class State : quint8 {
    Idle,
    Quoted,         // a double quote was read; an "r" now does not start "read-only"
    Colon,          // ":"
    ColonDash,      // ":-"
    ColonComma,     // ":,"
    ColonCommaDash, // ":,-"
    Eight,          // "8"
    EightDash,      // "8-"
    Semicolon,      // ";"
    SemicolonDash,  // ";-"
    O,              // "O"
    OBlank,         // "O "
    OColon,         // "O :"
    OColonDash,     // "O :-"
    L,              // "L"
    LO,             // "LO"
    Paren,          // "("
    ParenB,         // "(b"
    ParenBl,        // "(bl"
    ParenBlu,       // "(blu"
    ParenBlus,      // "(blus"
    ParenBlush,     // "(blush"
    R,              // "r"
    Re,             // "re"
    Rea,            // "rea"
    Read,           // "read"
    ReadDash,       // "read-"
    ReadDashO,      // "read-o"
    ReadDashOn,     // "read-on"
    ReadDashOnl,    // "read-onl"
    ReadOnly,       // "read-only"
    ReadOnlyBlank,  // "read-only "
    ReadOnlyO,      // "read-only o"
    ReadOnlyOf,     // "read-only of"
};

enum class Action : quint8 { None,
                             Picture,
                             SwitchOn,
                             SwitchOff };

struct Step {
    State state;
    Action action = Action::None;
    quint8 index = 0;  // of the picture
    quint8 length = 0; // of the picture's code, the current character included
};

constexpr Step go(State s) { return {s}; }
constexpr Step picture(int index, int length)
{
    return {State::Idle, Action::Picture, quint8(index), quint8(length)};
}
// A switch phrase leaves the state as it was.
constexpr Step event(State current, Action a) { return {current, a}; }

constexpr bool afterColon(State s) { return s == State::Colon || s == State::OColon; }
constexpr bool afterColonDash(State s) { return s == State::ColonDash || s == State::OColonDash; }

// The whole recogniser. A state not named for a character goes to Idle.
constexpr Step next(State s, char16_t c)
{
    switch (c) {
    case u' ':
        if (s == State::LO || s == State::O)
            return go(State::OBlank);
        if (s == State::ReadOnly)
            return go(State::ReadOnlyBlank);
        break;
    case u'"':
        return go(State::Quoted);
    case u'$':
        if (afterColonDash(s))
            return picture(9, 3);
        break;
    case u'&':
        if (afterColonDash(s))
            return picture(4, 3);
        break;
    case u'(':
        if (afterColon(s))
            return picture(5, 2);
        if (afterColonDash(s))
            return picture(5, 3);
        if (s == State::ColonComma)
            return picture(2, 3);
        if (s == State::ColonCommaDash)
            return picture(2, 4);
        return go(State::Paren);
    case u')':
        if (afterColon(s))
            return picture(11, 2);
        if (s == State::ColonDash)
            return picture(11, 3);
        if (s == State::OColonDash)
            return picture(6, 5);
        if (s == State::ParenBlush)
            return picture(3, 7);
        if (s == State::EightDash)
            return picture(1, 3);
        if (s == State::SemicolonDash)
            return picture(15, 3);
        break;
    case u'*':
        if (afterColon(s))
            return picture(7, 2);
        break;
    case u',':
        if (afterColon(s))
            return go(State::ColonComma);
        break;
    case u'-':
        switch (s) {
        case State::Colon: return go(State::ColonDash);
        case State::OColon: return go(State::OColonDash);
        case State::ColonComma: return go(State::ColonCommaDash);
        case State::Eight: return go(State::EightDash);
        case State::Semicolon: return go(State::SemicolonDash);
        case State::Read: return go(State::ReadDash);
        default: break;
        }
        break;
    case u'/':
    case u'\\':
        if (afterColonDash(s))
            return picture(14, 3);
        break;
    case u'8':
        return go(State::Eight);
    case u':':
        return go(s == State::OBlank ? State::OColon : State::Colon);
    case u';':
        return go(State::Semicolon);
    case u'@':
        if (afterColon(s))
            return picture(0, 2);
        if (afterColonDash(s))
            return picture(0, 3);
        break;
    case u'D':
        if (afterColon(s))
            return picture(8, 2);
        if (afterColonDash(s))
            return picture(8, 3);
        break;
    case u'L':
        if (s == State::LO)
            return picture(8, 3);
        return go(State::L);
    case u'O':
        return go(s == State::L ? State::LO : State::O);
    case u'X':
    case u'x':
        if (afterColonDash(s))
            return picture(10, 3);
        break;
    case u'a':
        if (s == State::Re)
            return go(State::Rea);
        break;
    case u'b':
        if (s == State::Paren)
            return go(State::ParenB);
        break;
    case u'd':
        if (s == State::Rea)
            return go(State::Read);
        break;
    case u'e':
        if (s == State::R)
            return go(State::Re);
        break;
    case u'f':
        if (s == State::ReadOnlyO)
            return go(State::ReadOnlyOf);
        if (s == State::ReadOnlyOf)
            return event(s, Action::SwitchOff);
        break;
    case u'h':
        if (s == State::ParenBlus)
            return go(State::ParenBlush);
        break;
    case u'l':
        if (s == State::ParenB)
            return go(State::ParenBl);
        if (s == State::ReadDashOn)
            return go(State::ReadDashOnl);
        break;
    case u'n':
        if (s == State::ReadDashO)
            return go(State::ReadDashOn);
        if (s == State::ReadOnlyO)
            return event(s, Action::SwitchOn);
        break;
    case u'o':
        if (afterColonDash(s))
            return picture(12, 3);
        if (s == State::ReadDash)
            return go(State::ReadDashO);
        if (s == State::ReadOnlyBlank)
            return go(State::ReadOnlyO);
        break;
    case u'p':
        if (afterColonDash(s))
            return picture(13, 3);
        break;
    case u'r':
        // After a double quote an "r" only ends the quoted state: "\"read-only off\"" stays text.
        return go(s == State::Quoted ? State::Idle : State::R);
    case u's':
        if (s == State::ParenBlu)
            return go(State::ParenBlus);
        break;
    case u'u':
        if (s == State::ParenBl)
            return go(State::ParenBlu);
        break;
    case u'y':
        if (s == State::ReadDashOnl)
            return go(State::ReadOnly);
        break;
    default:
        break;
    }
    return go(State::Idle);
}

} // namespace

SmileItems SmileScanner::scan(QStringView line)
{
    SmileItems items;
    scan(line, items);
    return items;
}

void SmileScanner::scan(QStringView line, SmileItems &items)
{
    items.clear();
    const char16_t *const chars = line.utf16();
    const qsizetype size = line.size();
    qsizetype textStart = 0;
    State state = State::Idle;

    for (qsizetype i = 0; i < size; ++i) {
        const Step step = next(state, chars[i]);
        state = step.state;
        switch (step.action) {
        case Action::None:
            break;
        case Action::Picture: {
            // Every state's name is the characters just read, and a picture resets to
            // Idle, so a code never reaches back before the current text item.
            const qsizetype codeStart = i + 1 - step.length;
            Q_ASSERT(codeStart >= textStart);
            if (codeStart > textStart)
                items.emplace_back(SmileText{line.sliced(textStart, codeStart - textStart)});
            items.emplace_back(SmilePicture{step.index, step.length});
            textStart = i + 1;
            break;
        }
        case Action::SwitchOn:
            items.emplace_back(ReadOnlySwitch{true});
            break;
        case Action::SwitchOff:
            items.emplace_back(ReadOnlySwitch{false});
            break;
        }
    }
    if (textStart < size)
        items.emplace_back(SmileText{line.sliced(textStart)});
}
