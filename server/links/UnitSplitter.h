#pragma once

#include <QStringList>
#include <QStringView>

// Splits one read from a client into the units it holds.
//
// A client writes each unit by itself, but two of them can still reach us in one read. The
// protocol has no terminator, and a chat text may contain anything, so the split is
// conservative:
//  - A unit whose fields have a fixed shape ("#N" login, "#R" version, "#Q", "#ON", "#I",
//    "#AF", "#SF", "#Y", "#J") ends where that shape ends; whatever follows starts a new unit.
//  - Any other unit ("#M" and "#P" above all, also a malformed or unknown one) runs to the
//    end of the read, unless a "#Q", "#ON", "#I", "#AF", "#SF", "#Y" or "#J" with its complete
//    field pattern starts inside it. "#M" and "#P" never split each other: "#Ma;x#Mb;y" is one
//    public message with the text "x#Mb;y".
// The price: a message text that contains such a complete pattern is cut there, and the tail
// is taken as a unit of the same sender. Every client unit speaks only for its own sender,
// so the cut can garble the sender's own text but never act for anybody else.
namespace unitsplit {

// Field texts longer than this are not taken as part of a fixed shape; this also keeps the
// search linear on hostile input.
inline constexpr qsizetype kMaxFieldLength = 256;

QStringList splitClientUnits(QStringView read);

// Where a unit of fixed shape that starts the text ends; -1 when the text does not start with
// a complete one.
qsizetype fixedShapeEnd(QStringView text);

// Where the next unit of fixed shape begins after `from` (the size of the text when none
// does): the end of a unit of free text that starts before it.
qsizetype nextUnitStart(QStringView text, qsizetype from);

// The longest unit of fixed shape that may start inside a unit of free text: a new piece of
// text can complete one that begins at most this far before its start.
inline constexpr qsizetype kMaxEmbeddedShapeLength = 3 * (kMaxFieldLength + 1) + 64;

// Whether the text begins with the prefix of a unit a client sends. A read that does is
// taken as the start of a unit of its own, never as the rest of the one before.
bool startsClientUnit(QStringView text);

} // namespace unitsplit
