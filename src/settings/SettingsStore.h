#pragma once

#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

class QSettings;

// The key every value lives under, and the one sub-key all owners use.
inline constexpr QStringView kSettingsKey = u"Software/Zarnik Client/Options";
inline constexpr QStringView kProgramSection = u"Program";

// One batch of reads or writes: open, read or write, close. Value names are matched
// without regard to case, as the registry does ("page" written is "Page" read). A failure is
// for the owner of the batch to report with the top-level error display; the batch stops.
class SettingsStore {
public:
    SettingsStore();
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Fail with "Invalid data type for '<name>'" for a value that is not text (a binary
    // registry value; the settings file on Linux holds text only).
    platform::Result<QString> readString(const QString &section, const QString &name, const QString &def);
    platform::Result<int> readInteger(const QString &section, const QString &name, int def);
    platform::Result<bool> readBool(const QString &section, const QString &name, bool def);

    void writeString(const QString &section, const QString &name, const QString &value);
    void writeInteger(const QString &section, const QString &name, int value);
    void writeBool(const QString &section, const QString &name, bool value);

    // Flushes the batch; fails with "Failed to create key ..." / "Failed to set data for
    // '...'" when the store cannot be written. A lock on the file is waited for a bounded time
    // (see platform::waitForSettingsLock); when a live writer still holds it, nothing of the
    // batch is written and the second failure is returned.
    platform::Result<> close();

private:
    QString existingKey(const QString &section, const QString &name);
    std::unique_ptr<QSettings> m_settings;
    // The batch's writes, by full key, held until close(): QSettings would write whatever it
    // was given when it is destroyed, and wait for the lock without end there.
    QList<std::pair<QString, QString>> m_writes;
    QString m_firstWritten;
    bool m_closed = false;
};
