#pragma once

#include <QSettings>
#include <memory>

// The per-user settings store on Linux: an INI-style file at the per-user config location,
// Windows-1251 like every other file of the program, every value text. It is the
// counterpart of the registry hive the values live in on Windows.
namespace platform {

// The registered file format (registered on first use).
QSettings::Format settingsFormat();
// Opens the store; one QSettings per batch of reads or writes.
std::unique_ptr<QSettings> openSettings();
QString settingsFilePath();

// The program writes a few hundred bytes of settings. A file much larger than that was not
// written by it (or was damaged); reading a part of it and saving the rest as defaults would
// lose whatever it held, so a larger file is set aside whole, under the name
// "<file>.too-large-<yyyyMMdd-HHmmss>", and the store starts empty. Up to the limit every
// line of the file is read.
inline constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;
inline constexpr QStringView kTooLargeSuffix = u".too-large-";

} // namespace platform
