#pragma once

#include "settings/Options.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <climits>
#include <cstddef>
#include <span>
#include <variant>

// Every stored option, once: its value name, its field (and so its type and default, which
// the field's initialiser gives), the range a load keeps it in, where and how "Настройки"
// shows it, and what its change puts into effect. Load, save, the defaults, "По умолчанию",
// the dialog's pages, their filling and their wiring all come from this table, so an option
// is added by one row here (and its field in Options), plus its reaction where it has one.
//
// The rows stand in the order the values have always been read in: a load that stops at an
// unreadable value leaves the later ones at their defaults, and the reactions of a load run
// in this order too.
namespace option {

// The pages of "Настройки", in the order of its page list.
enum class Page : unsigned char { General,
                                  View,
                                  Connection,
                                  Contacts,
                                  Notifications,
                                  Transfer,
                                  Other };

// The control that edits the value.
enum class Control : unsigned char {
    CheckBox,
    NumberField, // digits as typed; `limited` pulls the value into the range
    Slider,
    Chooser,     // an editable drop-down list of `items`; the text is the value
    FontChooser, // the installed families; the value is a position in their list
    TextField,
};

// How the control stands on its page. Rows of one kind that follow each other on a page
// share one grid or form.
enum class Placement : unsigned char {
    Alone,       // a check box on a line of its own
    Minutes,     // grid row: caption, field, "минут простоя"
    Form,        // form row: caption, field
    LabelAbove,  // caption on one line, the field under it, as wide as the page
    LabelBeside, // caption, field and the rest of the line empty
};

// What a change of the value puts into effect beyond the value itself (which every part of
// the program reads at the moment it acts). The first group is the chat session's, the
// second the window's.
enum class Reaction : unsigned char {
    None,
    AutoConnect,      // the reconnect timer runs while on
    AutoAwayInterval, // idle minutes before "Отошёл"
    AutoNAInterval,   // idle minutes before "Недоступен"
    TransferPorts,    // own ports of the two file-transfer endpoints
    StayOnTop,
    TopPanel,
    PrivateChatLayout, // the two conversation tabs' headers
    SmileSet,
    ThemeActive,
    Theme,
    ThemeHue,
    ThemeSaturation,
    PaneFont,
};

// When the reaction runs, besides the start-up (where a check box, a number field or a
// slider reacts as a user edit would, whenever the stored value differs from the default).
enum class Apply : unsigned char {
    OnChange,    // the moment the value changes
    OnEveryEdit, // also when the same number is typed again, and once more by "OK"
    OnOk,        // only by "OK" and at start-up, with whatever value the field then holds
};

using Field = std::variant<bool Options::*, int Options::*, QString Options::*>;

struct Row {
    QStringView key; // the stored value name, matched without regard to case
    Field field;
    Page page;
    int place; // top to bottom on its page, from 1
    Control control;
    const char *name; // the control's objectName
    QStringView caption;
    Placement placement = Placement::Alone;
    // Range of a number field or slider; a load keeps a slider's or a limited field's value
    // within it.
    int lowest = 0;
    int highest = INT_MAX;
    bool limited = false;
    int pageStep = 1;                 // a slider's
    int width = 0;                    // a number field's fixed width, in pixels
    bool stepButtons = true;          // a number field's up and down buttons
    int gapAbove = 0;                 // extra pixels above the control (above its group)
    QStringList (*items)() = nullptr; // a chooser's list
    QStringView toolTip = {};
    // The check box that enables the control; with `loadedOnlyWhenEnabled` the stored value
    // is read only while that option is on (otherwise the control keeps its initial text).
    bool Options::*enabledBy = nullptr;
    bool loadedOnlyWhenEnabled = false;
    Reaction reaction = Reaction::None;
    Apply apply = Apply::OnChange;
};

std::span<const Row> rows();
// The row of a field; every stored option has one.
const Row &rowOf(const Field &field);
int indexOf(const Row &row);

QString pageName(Page page);

// Whether a change of the row's value in the dialog's control runs its reaction at start-up:
// a check box, a number field or a slider does; putting a chooser's text fires nothing.
constexpr bool reactsAtLoad(const Row &row)
{
    return row.control == Control::CheckBox || row.control == Control::NumberField
           || row.control == Control::Slider;
}
// The session's reactions, and the window's.
constexpr bool isSessionReaction(Reaction r)
{
    return r == Reaction::AutoConnect || r == Reaction::AutoAwayInterval || r == Reaction::AutoNAInterval
           || r == Reaction::TransferPorts;
}
constexpr bool isWindowReaction(Reaction r) { return r != Reaction::None && !isSessionReaction(r); }

// Whether the row's value differs between two records.
bool differs(const Row &row, const Options &a, const Options &b);

} // namespace option
