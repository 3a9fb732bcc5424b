#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The one gate between a link in outside text (a chat line, the news file, a fixed address)
// and the desktop's handler for it.
namespace platform {

// What a click on `text` may open, or nothing. The text is parsed as a URL, a bare "www."
// address taking "http://" first; only http, https and ftp addresses with a host, and
// mailto addresses, are opened. Refused outright: user info in the address (the classic
// "trusted.example@evil.example" disguise, and the way "www.x@file:/etc/passwd" would reach
// a local file), and anything QUrl can't parse. A mailto address keeps only its "subject"
// and "body" fields; "attach", "cc", "bcc" and the rest would let a chat line make the mail
// program attach a local file or send a copy elsewhere.
std::optional<QUrl> openableLink(const QString &text);

// Opens the link with the desktop's default handler when openableLink allows it. Whether
// the handler succeeds is not reported: false only when the link was refused.
bool openLink(const QString &text);

// Shows a folder of this machine in the desktop's file manager: the program's own choice of
// a place (where a received file went), never text from outside. False when the path is no
// existing folder; whether the file manager comes up is not reported.
bool openFolder(const QString &folder);

} // namespace platform
