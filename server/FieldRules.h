#pragma once

#include <QString>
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
// Two nicks that differ only in letter case are one nick for uniqueness.
bool sameNick(QStringView a, QStringView b);

bool isStatusName(QStringView text);
bool isBanText(QStringView text);
bool isCounter(QStringView text);

// The version text with separators and control characters taken out, at most
// kMaxVersionLength characters.
QString cleanVersion(QStringView text);

// The notice word a client would act on if this text reached its notice tests (a "#P" whose
// recipient is not the client's own nick does): "#F", "#E", "BanAllTime" and the like.
// Empty when the text is harmless.
QString obeyedWord(QStringView text);

// The one copy of a short field text that many users share (a status name, a ban text, a
// version, a counter): thousands of users keep one string, not one each. The pool is bounded;
// a text that no longer fits is returned as it is.
QString shared(const QString &text);

// The text for one line of the console or the admin port: control characters shown as
// \xNN so that a line stays one line.
QString printable(QStringView text);

} // namespace fields
