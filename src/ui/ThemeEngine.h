#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

// The colours of one theme for the texts the window colours itself: the notices in the
// conversation panes, links and the informer. Under a light theme they are the program's
// classic colours; under a dark one they are lightened so that they read on its deep grounds.
// The history file keeps the classic colours whatever the theme.
struct ThemePalette {
    bool dark = false;
    QColor window, windowText; // labels
    QColor base, text;         // panes, lists, the input box
    QColor button, buttonText; // tool bars and their one-colour pictures
    QColor link;               // web addresses in the panes
    QColor serverLine;         // "Server> " notices: red
    QColor serviceLine;        // "Zarnik Client> " notices: blue
    QColor informer;           // the informer label: blue
    QColor informerHover;      // the informer under the pointer: red
    QColor warning;            // a warning on the window itself ("Незащищённое соединение"): red
};

// The program's visual themes: eight built-in palettes over the Fusion style, with a hue
// rotation and a saturation boost on top. One engine serves the whole application; every
// change is applied to every window at once through the application palette.
//
// Only the palette in use is ever built, so switching themes at start-up costs one palette
// and one style change.
//
// Every text keeps a contrast ratio of at least 4.5 : 1 with its ground (3 : 1 for disabled
// text), whatever hue and saturation do to the theme's colours; under the light themes the
// red and blue of the notices and the informer stay the classic pure ones.
class ThemeEngine {
public:
    ThemeEngine();

    // The engine the options drive when they are given none of their own.
    static ThemeEngine &shared();

    // The eight built-in theme names, in the order of the skin chooser.
    static QStringList builtInThemes();
    // The built-in theme a skin chooser entry selects; empty for a text that is no entry.
    static QString themeForSkin(const QString &skinDisplayName);
    // The palette of a built-in theme with the given hue offset (0..1000) and saturation
    // (0..50) applied; an unknown name gives the Fusion style's own palette.
    static QPalette paletteFor(const QString &themeName, int hue = 0, int saturation = 0);
    // The theme's text colours, with the same hue and saturation applied to its grounds.
    static ThemePalette palette(const QString &themeName, int hue = 0, int saturation = 0);
    // The text colours that go with a palette of any origin (the system's own when the engine is off).
    static ThemePalette paletteOf(const QPalette &palette);
    // The colours on screen now: the selected theme, or the system's look while the engine is off.
    ThemePalette currentPalette() const;

    // A one-colour picture (a black glyph such as the bold, italic and underline pictures)
    // drawn in the text colour of whatever palette the application has at the time, so that
    // it reads under every theme and follows every theme change by itself.
    static QIcon glyphIcon(const QString &fileName);

    // The WCAG 2 contrast ratio of two colours, 1 to 21.
    static double contrastRatio(const QColor &a, const QColor &b);

    // Off: the system's own style and palette come back. On: the selected theme again.
    void setActive(bool on);
    // Ignored for a name that is not one of the eight.
    void selectTheme(const QString &themeName);
    void setHue(int offset);            // 0..1000, clamped
    void setSaturation(int saturation); // 0..50, clamped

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
