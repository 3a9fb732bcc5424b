#include "ui/OptionsController.h"

#include "protocol/ClientState.h"
#include "settings/SettingsStore.h"
#include "settings/UserOptions.h"
#include "ui/OptionsReactions.h"
#include "ui/ThemeEngine.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr int kFontNameLimit = 31;

// Minutes of idleness to a timer interval; 0 (or less) is a zero interval, which never fires.
int minutesToInterval(int minutes)
{
    const qint64 ms = qint64(std::max(minutes, 0)) * 60000;
    return int(std::min<qint64>(ms, INT_MAX));
}

} // namespace

OptionsController::OptionsController(UserOptions &values, OptionsReactions &reactions, ThemeEngine *themes,
                                     QObject *parent)
    : QObject(parent), m_values(values), m_reactions(reactions), m_themes(themes ? *themes : ThemeEngine::shared())
{
    connect(&m_values, &UserOptions::changed, this, &OptionsController::changed);
}

void OptionsController::loadStored()
{
    std::optional<QString> error;
    try {
        m_values.load();
    } catch (const SettingsError &e) {
        error = e.text;
    }
    // A position beyond the list selects nothing, as it will once the chooser lists them; a
    // load that never reached the value chose no font at all.
    const int font = m_values.options().Font;
    if (!m_values.fontWasRead())
        m_values.resolveFont(-1);
    else if (font == Options::kSystemSansFont)
        m_values.resolveFont(systemSansFontIndex());
    else if (font < 0 || font >= fontFamilies().size())
        m_values.resolveFont(-1);

    const Options initial;
    const StoredConnectionState &connection = m_values.loadedConnectionState();
    ClientState &state = m_reactions.clientState();
    state.UserRecord = connection.Record;
    state.Banned = connection.Ban;
    reactBeforePorts(initial);
    m_reactions.setFileTransferPorts(m_values.options().PortFS, m_values.options().PortFC);
    reactAfterPorts(initial);
    if (error)
        m_reactions.reportError(*error);
}

void OptionsController::completeStartup()
{
    const Options &o = m_values.options();
    applySmileSet(o.Smiles);
    applyTheme(o.SkinName);
    m_themes.ensureApplied();
    applyFont(o.Font);
    m_reactions.setPrivateChatLayout(o.PrivateChat);
}

void OptionsController::saveAll() { save(true); }

void OptionsController::saveNow() { save(false); }

void OptionsController::save(bool last)
{
    if (m_values.isSaved())
        return;
    const ClientState &state = m_reactions.clientState();
    try {
        m_values.save({state.UserRecord, state.Banned}, m_reactions.fileTransferPortFS(),
                      m_reactions.fileTransferPortFC(), last);
    } catch (const SettingsError &e) {
        m_reactions.reportError(e.text);
    }
}

void OptionsController::confirm()
{
    const Options &o = m_values.options();
    m_reactions.setFileTransferPorts(o.PortFS, o.PortFC);
    m_reactions.setAutoAwayInterval(minutesToInterval(o.AutoAway));
    m_reactions.setAutoNAInterval(minutesToInterval(o.AutoNA));
}

void OptionsController::minutesEdited(int Options::*field, int minutes)
{
    if (m_values.options().*field != minutes) {
        m_values.set(field, minutes);
        return;
    }
    if (field == &Options::AutoAway)
        m_reactions.setAutoAwayInterval(minutesToInterval(minutes));
    else if (field == &Options::AutoNA)
        m_reactions.setAutoNAInterval(minutesToInterval(minutes));
}

// The order is the load's, so that a change of several values at once (the defaults) takes
// effect as the same values would at start-up; the choosers come last.
void OptionsController::changed(const Options &before)
{
    reactBeforePorts(before);
    reactAfterPorts(before);
    const Options &o = m_values.options();
    if (o.Smiles != before.Smiles)
        applySmileSet(o.Smiles);
    if (o.SkinName != before.SkinName)
        applyTheme(o.SkinName);
    if (o.Font != before.Font)
        applyFont(o.Font);
}

void OptionsController::reactBeforePorts(const Options &before)
{
    const Options &o = m_values.options();
    if (o.Skin != before.Skin)
        m_themes.setActive(o.Skin);
    if (o.AlwaysOnTop != before.AlwaysOnTop)
        m_reactions.setStayOnTop(o.AlwaysOnTop);
    if (o.AutoConnect != before.AutoConnect)
        m_reactions.setAutoConnect(o.AutoConnect);
    if (o.PrivateChat != before.PrivateChat)
        m_reactions.setPrivateChatLayout(o.PrivateChat);
    if (o.Panel != before.Panel)
        m_reactions.setTopPanelVisible(o.Panel);
}

void OptionsController::reactAfterPorts(const Options &before)
{
    const Options &o = m_values.options();
    if (o.AutoAway != before.AutoAway)
        m_reactions.setAutoAwayInterval(minutesToInterval(o.AutoAway));
    if (o.AutoNA != before.AutoNA)
        m_reactions.setAutoNAInterval(minutesToInterval(o.AutoNA));
    if (o.SkinColors != before.SkinColors)
        m_themes.setHue(o.SkinColors);
    if (o.SkinSaturation != before.SkinSaturation)
        m_themes.setSaturation(o.SkinSaturation);
}

void OptionsController::applySmileSet(const QString &text)
{
    // The six sets and "Не использовать" (which hides the tool bar) are passed on; any other
    // text changes nothing.
    if (smileSetNames().contains(text))
        m_reactions.chooseSmileSet(text);
}

void OptionsController::applyTheme(const QString &text)
{
    if (!m_values.options().Skin)
        return;
    const QString theme = ThemeEngine::themeForSkin(text);
    if (!theme.isEmpty())
        m_themes.selectTheme(theme);
}

void OptionsController::applyFont(int index)
{
    if (index < 0)
        return;
    const QStringList families = fontFamilies();
    if (index >= families.size())
        return;
    const QString family = families.at(index).left(kFontNameLimit);
    if (!family.isEmpty())
        m_reactions.setPaneFont(family);
}

int OptionsController::systemSansFontIndex()
{
    static const int index = [] {
        const QStringList families = fontFamilies();
        // "Name" or "Name [Foundry]" of the list.
        const auto find = [&families](const QString &name) -> int {
            if (name.isEmpty())
                return -1;
            for (int i = 0; i < families.size(); ++i) {
                const QString &f = families.at(i);
                if (f.compare(name, Qt::CaseInsensitive) == 0
                    || (f.startsWith(name + QStringLiteral(" ["), Qt::CaseInsensitive) && f.endsWith(u']')))
                    return i;
            }
            return -1;
        };
        // What the font system makes of the generic name is the desktop's own choice.
        QFont generic;
        generic.setFamilies({QStringLiteral("sans-serif")});
        generic.setStyleHint(QFont::SansSerif);
        if (const int i = find(QFontInfo(generic).family()); i >= 0)
            return i;
        for (const char *name : {"DejaVu Sans", "Noto Sans", "Liberation Sans", "Cantarell", "Ubuntu", "Arial"})
            if (const int i = find(QLatin1String(name)); i >= 0)
                return i;
        // Qt's name for the generic family, which every fontconfig system lists.
        return find(QStringLiteral("Sans Serif"));
    }();
    return index;
}

QStringList OptionsController::fontFamilies()
{
    // Listed once a run: start-up reads it twice, the dialog once more, and a stored position
    // must name the same family all run long.
    static const QStringList families = [] {
        QStringList all = QFontDatabase::families();
        std::stable_sort(all.begin(), all.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        return all;
    }();
    return families;
}
