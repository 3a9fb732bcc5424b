#include "settings/UserOptions.h"

#include "settings/SettingsStore.h"

#include <algorithm>

UserOptions::UserOptions(QObject *parent) : QObject(parent) {}

void UserOptions::setAll(const Options &options)
{
    const Options before = m_options;
    m_options = options;
    Q_EMIT changed(before);
}

void UserOptions::load()
{
    // The ranges of the fields that hold these values: the message count is a limited field,
    // the two sliders have theirs; any other number is kept as read.
    const auto keepInRanges = [this] {
        m_options.CountMessages = std::clamp(m_options.CountMessages, 1, 5000);
        m_options.SkinColors = std::clamp(m_options.SkinColors, 0, 1000);
        m_options.SkinSaturation = std::clamp(m_options.SkinSaturation, 0, 50);
    };
    try {
        SettingsStore store;
        loadOptions(store, m_options, m_connection, &m_fontRead);
    } catch (const SettingsError &) {
        keepInRanges();
        throw;
    }
    keepInRanges();
}

void UserOptions::save(const StoredConnectionState &connection, int portFS, int portFC, bool last)
{
    if (m_saved)
        return;
    m_saved = last;
    Options o = m_options;
    o.PortFS = portFS;
    o.PortFC = portFC;
    SettingsStore store;
    saveOptions(store, o, connection);
    store.close();
}
