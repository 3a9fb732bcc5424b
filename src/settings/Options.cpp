#include "settings/Options.h"

#include "directory/Mirrors.h"
#include "settings/OptionTable.h"
#include "settings/SettingsStore.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace {
const QString kSection = kProgramSection.toString();
#define S(name) QStringLiteral(#name)

// Reads one value into its field; a value that can't be read leaves the field as it was.
template <typename T>
platform::Result<> readInto(SettingsStore &st, const QString &name, T &field)
{
    platform::Result<T> read = [&] {
        if constexpr (std::is_same_v<T, bool>)
            return st.readBool(kSection, name, field);
        else if constexpr (std::is_same_v<T, int>)
            return st.readInteger(kSection, name, field);
        else
            return st.readString(kSection, name, field);
    }();
    if (!read)
        return platform::failure(read.error());
    field = *read;
    return {};
}

template <typename T>
std::pair<QString, T *> named(const QString &name, T &field)
{
    return {name, &field};
}

// Reads the values in the order given and stops at the first that can't be read.
template <typename... T>
platform::Result<> readInOrder(SettingsStore &st, std::pair<QString, T *>... values)
{
    platform::Result<> result;
    ((result = readInto(st, values.first, *values.second)) && ...);
    return result;
}
} // namespace

Options::Options() : SystemServer(mirrors::baseAddresses()[0]) {}

platform::Result<> loadOptions(SettingsStore &st, Options &o, int *rowsRead)
{
    if (rowsRead)
        *rowsRead = 0;
    for (const option::Row &row : option::rows()) {
        // A value read only while its switch is on keeps its initial text otherwise, and
        // that is what gets saved at the end of the run.
        if (row.loadedOnlyWhenEnabled && row.enabledBy && !(o.*row.enabledBy)) {
            if (rowsRead)
                ++*rowsRead;
            continue;
        }
        const QString key = row.key.toString();
        const platform::Result<> read = std::visit([&](auto field) { return readInto(st, key, o.*field); }, row.field);
        if (!read)
            return read;
        if (rowsRead)
            ++*rowsRead;
    }
    return {};
}

void saveOptions(SettingsStore &st, const Options &o)
{
    for (const option::Row &row : option::rows()) {
        const QString key = row.key.toString();
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(o.*field)>;
                if constexpr (std::is_same_v<T, bool>)
                    st.writeBool(kSection, key, o.*field);
                else if constexpr (std::is_same_v<T, int>)
                    st.writeInteger(kSection, key, o.*field);
                else
                    st.writeString(kSection, key, o.*field);
            },
            row.field);
    }
}

platform::Result<> loadSessionState(SettingsStore &st, StoredSessionState &s)
{
    return readInOrder(st, named(S(Record), s.Record), named(S(Ban), s.Ban), named(S(IG), s.IG));
}

void saveSessionState(SettingsStore &st, const StoredSessionState &s)
{
    st.writeInteger(kSection, S(Record), s.Record);
    st.writeBool(kSection, S(Ban), s.Ban);
    st.writeString(kSection, S(IG), s.IG);
}

platform::Result<> loadMainWindowValues(SettingsStore &st, MainWindowValues &v)
{
    return readInOrder(st, named(S(Private), v.Private), named(S(Height), v.Height), named(S(Width), v.Width),
                       named(S(Left), v.Left), named(S(Top), v.Top), named(S(Page), v.Page));
}

void saveMainWindowValues(SettingsStore &st, const MainWindowValues &v)
{
    st.writeBool(kSection, S(Private), v.Private);
    st.writeInteger(kSection, S(Height), v.Height);
    st.writeInteger(kSection, S(Width), v.Width);
    st.writeInteger(kSection, S(Left), v.Left);
    st.writeInteger(kSection, S(Top), v.Top);
    // Written in lower case as it always was; the store matches names without regard to case.
    st.writeInteger(kSection, QStringLiteral("page"), v.Page);
}

platform::Result<> loadConnectionDialogValues(SettingsStore &st, ConnectionDialogValues &v)
{
    return readInOrder(st, named(S(IP), v.IP), named(S(Port), v.Port), named(S(Nick), v.Nick));
}

void saveConnectionDialogValues(SettingsStore &st, const ConnectionDialogValues &v)
{
    st.writeString(kSection, S(IP), v.IP);
    st.writeString(kSection, S(Port), v.Port);
    st.writeString(kSection, S(Nick), v.Nick);
}

QStringList smileSetNames()
{
    return {QStringLiteral("Kolobok"), QStringLiteral("Агент"), QStringLiteral("Zarnik"),
            QStringLiteral("Tiny Tango"), QStringLiteral("Классические"), QStringLiteral("Объемные"),
            QStringLiteral("Не использовать")};
}

QStringList skinNames()
{
    return {QStringLiteral("Black Skin"), QStringLiteral("Blue Skin"), QStringLiteral("Dark Glass"),
            QStringLiteral("Easy Neutral Skin"), QStringLiteral("Leopard"), QStringLiteral("Pulsar"),
            QStringLiteral("Zarnik Elegant"), QStringLiteral("TV-b")};
}
