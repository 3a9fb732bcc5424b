#include "settings/UserOptions.h"

#include "settings/OptionTable.h"
#include "settings/SettingsStore.h"

#include <algorithm>

UserOptions::UserOptions(QObject *parent) : QObject(parent) {}

void UserOptions::setAll(const Options &options)
{
    const Options before = m_options;
    m_options = options;
    Q_EMIT changed(before);
}

void UserOptions::edit(int Options::*field, int value)
{
    if (m_options.*field != value) {
        set(field, value);
        return;
    }
    const option::Row &row = option::rowOf(field);
    if (row.apply == option::Apply::OnEveryEdit)
        Q_EMIT retyped(option::indexOf(row));
}

platform::Result<> UserOptions::load(SettingsStore &store)
{
    // The controls that hold these values have ranges of their own: a limited field and the
    // sliders; any other number is kept as read.
    const auto keepInRanges = [this] {
        for (const option::Row &row : option::rows()) {
            if (!row.limited && row.control != option::Control::Slider)
                continue;
            if (const auto *number = std::get_if<int Options::*>(&row.field))
                m_options.**number = std::clamp(m_options.**number, row.lowest, row.highest);
        }
    };
    int rowsRead = 0;
    const int fontRow = option::indexOf(option::rowOf(&Options::Font));
    const platform::Result<> loaded = loadOptions(store, m_options, &rowsRead);
    m_fontRead = loaded || rowsRead > fontRow;
    keepInRanges();
    return loaded;
}
