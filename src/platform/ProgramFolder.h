#pragma once

#include <QString>

namespace platform {

// The folder of the executable: shipped data is read from here.
QString programFolder();
// Where the program writes its files (History/, Data/Servers.dat, ...): the program folder
// when it is writable, otherwise the per-user data folder, under the same relative names.
QString writableFolder();
// relative uses '/' separators, e.g. "Data/Sounds/Error.wav".
QString shippedFile(const QString &relative);
QString writableFile(const QString &relative);

} // namespace platform
