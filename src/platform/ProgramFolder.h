#pragma once

#include <QString>

namespace platform {

// The folder of the executable: shipped data is read from here.
QString programFolder();
// Where the program writes its files (History/, Data/Servers.dat, ...): the program folder
// when it is writable and not a packaged copy, otherwise the per-user data folder, under the
// same relative names.
QString writableFolder();
// relative uses '/' separators, e.g. "Data/Sounds/Error.wav".
QString shippedFile(const QString &relative);
QString writableFile(const QString &relative);

// The install rules put this file into the program folder of a packaged copy. Such a folder
// belongs to the package manager: the program never writes there, not even when root runs it.
inline constexpr char kInstalledMarker[] = "zarnik-client.installed";
// The choice writableFolder() makes, for a given program folder and per-user data folder.
QString chooseWritableFolder(const QString &programFolder, const QString &userDataFolder);

} // namespace platform
