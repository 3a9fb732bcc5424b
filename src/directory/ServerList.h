#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One row of the connection dialog's server list. Port stays text: it is shown and copied
// into the port field as the directory wrote it.
struct ServerEntry {
    QString Name;
    QString Host;
    QString Port;
    QString Online;
    int Icon = 0; // 0 globe, 1 forbidden, 2 house, 3 gear, 4 network

    friend bool operator==(const ServerEntry &, const ServerEntry &) = default;
};

namespace serverlist {

inline constexpr int kIconGlobe = 0;
inline constexpr int kIconForbidden = 1;
inline constexpr int kIconHouse = 2;
inline constexpr int kIconGear = 3;
inline constexpr int kIconNetwork = 4;
inline constexpr int kIconCount = 5;

// The own machine or network; always the first built-in row and the last row of a directory.
ServerEntry localNetwork();

// The rows a freshly opened dialog shows: the local network, then five preset public servers.
// The presets only show what a directory looks like; their "Online*" column reads kExampleOnline.
QList<ServerEntry> builtInServers();
inline constexpr QStringView kExampleOnline = u"пример";

// Nicks the client refuses, compared exactly and case-sensitively with the whole text.
const QStringList &reservedNicks();
bool isReservedNick(const QString &nick);
inline constexpr QStringView kReservedNickMessage = u"Это имя нельзя использовать в данном клиенте!";

// "Всего серверов: N"
QString countText(qsizetype rows);

// Shown when there is no cache file to fill the list from.
inline constexpr QStringView kNoServersCaption = u"Сообщение";
inline constexpr QStringView kNoServersMessage =
    u"Сервера для подключения не доступны в данный момент, попробуйте повторить попытку позднее!";

// Bounds on a directory, so that a damaged or hostile file cannot freeze the dialog or eat
// memory: the lines beyond kMaxLines, and a line whose five fields together are longer than
// kMaxLineLength characters, stop the filling like a line with a bad icon field.
inline constexpr qsizetype kMaxLines = 20000;
inline constexpr qsizetype kMaxLineLength = 1024;
QString tooManyLinesMessage();
QString lineTooLongMessage(qsizetype line); // line counts from 1

} // namespace serverlist

// The list a directory file yields. On success `rows` ends with the local-network row and
// `error` is empty. A line whose icon field is not a whole number stops the filling there:
// `rows` keeps the lines before it, the local-network row is not appended and `error` holds
// the conversion failure as the user is shown it. Going past a bound of serverlist stops
// the filling the same way, with its own message.
struct DirectoryParse {
    QList<ServerEntry> rows;
    QString error;
};

// Windows-1251 text, one server per line ("Name|Host|Port|Online|Icon|", each field
// terminated by "|", anything after the fifth ignored). Lines end at CR LF, CR or LF; only
// the very last line may be left without a break. Fields keep their blanks; a control
// character in one is shown as a space, as in the informer's caption.
DirectoryParse parseDirectory(const QByteArray &bytes);
