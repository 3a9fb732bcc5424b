#pragma once

#include <QString>
#include <QStringView>

// The form in which nicks that look alike are one nick. A reader of the user list cannot tell
// "admin" from "аdmin" (a Cyrillic "а"), "ADMIN" from "ADMlN" (a small "l"), "coco" from "сосо"
// (all Cyrillic) or "ad min" from "ad  min", so no two such nicks are online at once, and none
// of them passes for a reserved nick.
//
// The skeleton folds letter case, writes every character that has a look-alike as that
// look-alike's prototype (a Latin letter, a digit or an ASCII sign) and a run of blanks as one
// space. Case and looks are folded together, because together they are one relation: "В"
// looks like "B" and "в" is "В" in lower case, so "в" stands for "b" as well, though on its
// own it looks like a small capital. The table covers the wire's code page, which holds every
// character a nick can have.
//
// Most look-alikes between the two alphabets are in nicks that mix them ("Bася" with a Latin
// "B"): such a nick is refused outright, as no real name is written that way.
class NickSkeleton {
public:
    explicit NickSkeleton(QStringView nick);

    const QString &text() const { return text_; }
    friend bool operator==(const NickSkeleton &, const NickSkeleton &) = default;

    // True when the nick holds Latin letters and Cyrillic ones.
    static bool mixesLatinAndCyrillic(QStringView nick);
    // The reserved nick (wire::kReservedNicks) that this nick is, or else the first one it
    // looks like; an empty view when none.
    static QStringView reservedLookAlike(QStringView nick);

private:
    QString text_;
};
