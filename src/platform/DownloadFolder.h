#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Where a received file goes: the user's download folder, as the desktop names it.
//
// The desktop keeps its folder names in $XDG_CONFIG_HOME/user-dirs.dirs, a list of shell
// assignments (XDG_DOWNLOAD_DIR="$HOME/Загрузки") that `xdg-user-dir DOWNLOAD` sources. The
// file is read here directly: no program is run to learn a folder name.
namespace platform {

// The folder a user-dirs.dirs file gives for `name` ("DOWNLOAD"), with $HOME put in; nullopt
// when the file does not set it, sets it to the home folder itself (the way the file turns
// a folder off), or to something that is not an absolute path. The last assignment counts.
std::optional<QString> userDirFromFile(QByteArrayView contents, QStringView name, const QString &home);

// The choice among: the download folder of user-dirs.dirs in `configHome`, else
// `home`/Downloads, else `fallback`. A folder counts only when it exists and can be written.
QString chooseDownloadFolder(const QString &configHome, const QString &home, const QString &fallback);

// The choice for this user: $XDG_CONFIG_HOME (when absolute, else ~/.config), the home
// folder, and the program's writable folder as the last resort.
QString downloadFolder();

} // namespace platform
