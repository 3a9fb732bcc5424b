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

// Marker for a value that is present but not text (binary data in the file).
struct NonTextValue {
    QByteArray bytes;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::NonTextValue)
