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

// QSettings writes under "<file>.lock" and waits for that lock without end. A writer holds it
// for the few milliseconds of one write; a lock file that stays is a writer that died. Qt
// sees that at once for a process of this machine, but not for one of another host (a home
// shared over the network): such a lock only counts as stale after 30 s, and the exit waited
// that long. So before a batch is written the lock is waited for here, at most
// kSettingsLockWaitMs, and one older than kSettingsLockStaleMs is taken as left behind,
// whoever wrote it. True: the lock is free now (QSettings takes it at once). False: a live
// writer of this machine still holds it; the batch is not written.
inline constexpr int kSettingsLockWaitMs = 2000;
inline constexpr int kSettingsLockStaleMs = 1500;
bool waitForSettingsLock(const QString &settingsFile, int waitMs = kSettingsLockWaitMs);

} // namespace platform
