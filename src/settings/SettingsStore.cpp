#include "settings/SettingsStore.h"

#include "platform/SettingsBackend.h"
#include "wire/Wire.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

SettingsStore::SettingsStore() : m_settings(platform::openSettings()) {}

SettingsStore::~SettingsStore()
{
    // A batch that was not closed explicitly has no one to report to.
    if (!m_closed)
        (void)close();
}

QString SettingsStore::existingKey(const QString &section, const QString &name)
{
    const QString group = kSettingsKey.toString() + u'/' + section;
    m_settings->beginGroup(group);
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    for (const QString &k : keys)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return group + u'/' + k;
    // A value this batch writes for the first time.
    const QString wanted = group + u'/' + name;
    for (const auto &[key, value] : m_writes)
        if (key.compare(wanted, Qt::CaseInsensitive) == 0)
            return key;
    return {};
}

platform::Result<QString> SettingsStore::readString(const QString &section, const QString &name, const QString &def)
{
    const QString key = existingKey(section, name);
    if (key.isEmpty())
        return def;
    for (const auto &[written, value] : m_writes)
        if (written == key)
            return value;
    const QVariant v = m_settings->value(key);
    if (v.userType() != QMetaType::QString)
        return platform::failure(QStringLiteral("Invalid data type for '%1'").arg(name));
    return v.toString();
}

platform::Result<int> SettingsStore::readInteger(const QString &section, const QString &name, int def)
{
    const QString key = existingKey(section, name);
    if (key.isEmpty())
        return def;
    const platform::Result<QString> text = readString(section, name, QString());
    if (!text)
        return platform::failure(text.error());
    const auto v = wire::parseDecimal(*text);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return def;
    return int(*v);
}

platform::Result<bool> SettingsStore::readBool(const QString &section, const QString &name, bool def)
{
    const platform::Result<int> number = readInteger(section, name, def ? 1 : 0);
    if (!number)
        return platform::failure(number.error());
    return *number != 0;
}

void SettingsStore::writeString(const QString &section, const QString &name, const QString &value)
{
    QString key = existingKey(section, name);
    if (key.isEmpty())
        key = kSettingsKey.toString() + u'/' + section + u'/' + name;
    if (m_firstWritten.isEmpty())
        m_firstWritten = name;
    for (auto &write : m_writes) {
        if (write.first == key) {
            write.second = value;
            return;
        }
    }
    m_writes.append({key, value});
}

void SettingsStore::writeInteger(const QString &section, const QString &name, int value)
{
    writeString(section, name, QString::number(value));
}

void SettingsStore::writeBool(const QString &section, const QString &name, bool value)
{
    writeString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

platform::Result<> SettingsStore::close()
{
    if (m_closed)
        return {};
    m_closed = true;
    if (m_writes.isEmpty())
        return {};
    if (!platform::waitForSettingsLock(m_settings->fileName()))
        return platform::failure(QStringLiteral("Failed to set data for '%1'").arg(m_firstWritten));
    for (const auto &[key, value] : std::as_const(m_writes))
        m_settings->setValue(key, value);
    m_writes.clear();
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return {};
    const QFileInfo file(m_settings->fileName());
    if (!QDir().mkpath(file.absolutePath()))
        return platform::failure(QStringLiteral("Failed to create key %1\\%2")
                                     .arg(kSettingsKey.toString().replace(u'/', u'\\'), kProgramSection));
    return platform::failure(QStringLiteral("Failed to set data for '%1'").arg(m_firstWritten));
}
