#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// What the server accepts in the fields it stores and shows to everybody. The user list
// carries nicks, status names, versions and counters between "|" and ";", the console and
// the admin port print them one a line, and the clients run notice tests on some texts the
// server passes on: so nothing a client sends goes out unchecked.
namespace fields {

inline constexpr qsizetype kMaxNickLength = 32;
inline constexpr qsizetype kMaxVersionLength = 32;
inline constexpr qsizetype kMaxCounterDigits = 9;

// Why the nick cannot be used, or nullopt when it can.
std::optional<QString> nickRefusal(QStringView nick);
// Two nicks that look alike (see NickSkeleton) are one nick for uniqueness.
bool sameNick(QStringView a, QStringView b);

bool isStatusName(QStringView text);
bool isBanText(QStringView text);
bool isCounter(QStringView text);

// The version text with separators, "#" and control characters taken out, at most
// kMaxVersionLength characters.
QString cleanVersion(QStringView text);

// The notice word a client would act on if this text reached its notice tests (a "#P" whose
// recipient is not the client's own nick does): "#F", "#E", "BanAllTime" and the like.
// Empty when the text is harmless.
QString obeyedWord(QStringView text);

// The text of a chat message as it is relayed. A client that falls behind gets the units
// queued to it back to back, and one of its reads may begin anywhere inside somebody's text
// and run to the end of a unit, or of several: whatever such a read begins with, or equals,
// the client obeys. So a relayed text never holds "#" followed by what could begin a unit,
// and never ends so that its last letters, alone or joined with a ban word the server sends
// next ("Un" + "Ban"), read as a ban word. The text is not refused for it: an invisible soft
// hyphen (U+00AD, byte 0xAD in the code page) goes after every "#" and before the last
// character of a text that ends in "Ban", "BanAllTime" or "Un" (one more where soft hyphens
// already stand there, so that the inverse is exact). The text reads as it was written;
// wire::unguardedText takes out exactly what was put in.
inline constexpr QChar kSoftHyphen = QChar(0x00AD);
QString guardedText(QStringView text);

// A chat text as the pieces it is passed on in, each its own message and each guarded as
// above. A piece of at most kRelayedPieceLength characters (bytes, on the wire) once guarded
// travels in one segment of any usual network, so a client reads it whole whenever it is not
// behind. A text is cut after a line break or a blank in the second half of a piece where it
// has one. The pieces, each unguarded, joined are the text.
inline constexpr qsizetype kRelayedPieceLength = 1000;
QStringList relayedPieces(const QString &text);

// The one copy of a short field text that many users share (a status name, a ban text, a
// version, a counter): thousands of users keep one string, not one each. The pool is bounded;
// a text that no longer fits is returned as it is.
QString shared(const QString &text);

// The text for one line of the console or the admin port: control characters shown as
// \xNN so that a line stays one line.
QString printable(QStringView text);

} // namespace fields
