#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

// The program's visual themes: eight built-in palettes over the Fusion style, with a hue
// rotation and a saturation boost on top. One engine serves the whole application; every
// change is applied to every window at once through the application palette.
//
// Only the palette in use is ever built, so switching themes at start-up costs one palette
// and one style change.
class ThemeEngine {
public:
    ThemeEngine();

    // The engine the options dialog drives when it is given none of its own.
    static ThemeEngine &shared();

    // The eight built-in theme names, in the order of the skin chooser.
    static QStringList builtInThemes();
    // The built-in theme a skin chooser entry selects; empty for a text that is no entry.
    static QString themeForSkin(const QString &skinDisplayName);
    // The palette of a built-in theme with the given hue offset (0..1000) and saturation
    // (0..50) applied; an unknown name gives the Fusion style's own palette.
    static QPalette paletteFor(const QString &themeName, int hue = 0, int saturation = 0);

    // Off: the system's own style and palette come back. On: the selected theme again.
    void setActive(bool on);
    // Ignored for a name that is not one of the eight.
    void selectTheme(const QString &themeName);
    void setHue(int offset);              // 0..1000, clamped
    void setSaturation(int saturation);   // 0..50, clamped

    // Puts the current state on screen if no change has done so yet: the start-up's last
    // step, so that an engine left on its initial theme still shows it.
    void ensureApplied();

    bool isActive() const { return m_active; }
    QString activeTheme() const { return m_theme; }
    int hue() const { return m_hue; }
    int saturation() const { return m_saturation; }

private:
    void apply();
    // What the application looked like before the engine touched it.
    void rememberSystemLook();

    bool m_active = true;
    bool m_systemRemembered = false;
    bool m_styleApplied = false;
    QString m_theme;
    int m_hue = 0;
    int m_saturation = 0;
    QString m_systemStyle;
};
