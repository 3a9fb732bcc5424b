#include "settings/Options.h"

#include "directory/Mirrors.h"
#include "settings/OptionTable.h"
#include "settings/SettingsStore.h"

#include <type_traits>
#include <variant>

namespace {
const QString kSection = kProgramSection.toString();
#define S(name) QStringLiteral(#name)
} // namespace

Options::Options() : SystemServer(mirrors::baseAddresses()[0]) {}

void loadOptions(SettingsStore &st, Options &o, int *rowsRead)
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
        std::visit(
            [&](auto field) {
                using T = std::remove_reference_t<decltype(o.*field)>;
                if constexpr (std::is_same_v<T, bool>)
                    o.*field = st.readBool(kSection, key, o.*field);
                else if constexpr (std::is_same_v<T, int>)
                    o.*field = st.readInteger(kSection, key, o.*field);
                else
                    o.*field = st.readString(kSection, key, o.*field);
            },
            row.field);
        if (rowsRead)
            ++*rowsRead;
    }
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

void loadSessionState(SettingsStore &st, StoredSessionState &s)
{
    s.Record = st.readInteger(kSection, S(Record), s.Record);
    s.Ban = st.readBool(kSection, S(Ban), s.Ban);
    s.IG = st.readString(kSection, S(IG), s.IG);
}

void saveSessionState(SettingsStore &st, const StoredSessionState &s)
{
    st.writeInteger(kSection, S(Record), s.Record);
    st.writeBool(kSection, S(Ban), s.Ban);
    st.writeString(kSection, S(IG), s.IG);
}

void loadMainWindowValues(SettingsStore &st, MainWindowValues &v)
{
    v.Private = st.readBool(kSection, S(Private), v.Private);
    v.Height = st.readInteger(kSection, S(Height), v.Height);
    v.Width = st.readInteger(kSection, S(Width), v.Width);
    v.Left = st.readInteger(kSection, S(Left), v.Left);
    v.Top = st.readInteger(kSection, S(Top), v.Top);
    v.Page = st.readInteger(kSection, S(Page), v.Page);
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

void loadConnectionDialogValues(SettingsStore &st, ConnectionDialogValues &v)
{
    v.IP = st.readString(kSection, S(IP), v.IP);
    v.Port = st.readString(kSection, S(Port), v.Port);
    v.Nick = st.readString(kSection, S(Nick), v.Nick);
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
