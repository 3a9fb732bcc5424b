#include "ui/OptionsController.h"

#include "session/ChatClient.h"
#include "settings/OptionTable.h"
#include "settings/UserOptions.h"
#include "ui/OptionsReactions.h"
#include "ui/ThemeEngine.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>

namespace {

constexpr int kFontNameLimit = 31;

} // namespace

OptionsController::OptionsController(ChatClient &client, OptionsReactions &reactions, ThemeEngine *themes,
                                     QObject *parent)
    : QObject(parent), m_client(client), m_values(client.userOptions()), m_reactions(reactions),
      m_themes(themes ? *themes : ThemeEngine::shared())
{
    connect(&m_values, &UserOptions::changed, this, &OptionsController::changed);
}

void OptionsController::applyLoaded()
{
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
    const Options &o = m_values.options();
    for (const option::Row &row : option::rows())
        if (option::isWindowReaction(row.reaction) && option::reactsAtLoad(row) && option::differs(row, initial, o))
            react(row.reaction);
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

void OptionsController::saveNow()
{
    if (const platform::Result<> saved = m_client.save(false); !saved)
        m_client.reportError(saved.error());
}

void OptionsController::confirm() { m_values.confirm(); }

// In the order of the load, so that a change of several values at once (the defaults) takes
// effect as the same values would at start-up; the choosers come last.
void OptionsController::changed(const Options &before)
{
    const Options &o = m_values.options();
    for (const bool choosers : {false, true})
        for (const option::Row &row : option::rows())
            if (option::isWindowReaction(row.reaction) && option::reactsAtLoad(row) != choosers
                && option::differs(row, before, o))
                react(row.reaction);
}

void OptionsController::react(option::Reaction reaction)
{
    const Options &o = m_values.options();
    switch (reaction) {
    case option::Reaction::StayOnTop:
        m_reactions.setStayOnTop(o.AlwaysOnTop);
        break;
    case option::Reaction::TopPanel:
        m_reactions.setTopPanelVisible(o.Panel);
        break;
    case option::Reaction::PrivateChatLayout:
        m_reactions.setPrivateChatLayout(o.PrivateChat);
        break;
    case option::Reaction::SmileSet:
        applySmileSet(o.Smiles);
        break;
    case option::Reaction::ThemeActive:
        m_themes.setActive(o.Skin);
        break;
    case option::Reaction::Theme:
        applyTheme(o.SkinName);
        break;
    case option::Reaction::ThemeHue:
        m_themes.setHue(o.SkinColors);
        break;
    case option::Reaction::ThemeSaturation:
        m_themes.setSaturation(o.SkinSaturation);
        break;
    case option::Reaction::PaneFont:
        applyFont(o.Font);
        break;
    default:
        // The chat session's: the client puts them into effect.
        break;
    }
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
