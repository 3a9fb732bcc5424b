#pragma once

#include <QString>
#include <QStringView>

// The name a file offer carries. It comes from another user's machine and becomes the name of
// a file on this one, so it is never trusted as a path: the sender cleans it before it goes
// out, and the recipient cleans what arrives the same way before it names anything.
namespace offername {

// What a file is called when nothing of its offered name is left.
inline constexpr QStringView kDefaultName = u"NEW_FILE.file";
// Windows-1251 has one byte per character, so this is also a character count.
inline constexpr qsizetype kMaxNameBytes = 255;

// The offered name as a file name that is safe on Linux and on Windows:
// - only the last element of a path ("/" and "\" both separate);
// - control and invisible formatting characters dropped (no line breaks in the panel, no
//   right-to-left override that shows "exe.txt" as "txt.exe");
// - the characters Windows refuses (< > : " | ? *) and those Windows-1251 lacks become "_";
// - no leading dots (no hidden files, no "." or ".."), no blanks or dots at either end
//   (Windows drops trailing ones silently);
// - a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), alone or with
//   an extension, gets a "_" in front;
// - at most kMaxNameBytes, cut in the middle so that the extension stays;
// - never empty: kDefaultName then.
// Cleaning a clean name changes nothing.
QString cleanOfferName(QStringView name);

// A clean name shortened to at most `maxUtf8Bytes` in UTF-8 (the file system's limit here,
// less what the partial name and a " (2)" add), cut like cleanOfferName cuts, never inside a
// character.
QString fitNameToBytes(QStringView cleanName, qsizetype maxUtf8Bytes);

} // namespace offername
