#include "ui/ThemeEngine.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <array>

namespace {

const QString kFusion = QStringLiteral("Fusion");
const QString kSnowLeopard = QStringLiteral("Snow Leopard (internal)");

// The few colours a theme is made of; the 3-D shades and the disabled colours follow from them.
struct ThemeColours {
    const char16_t *name;
    QRgb window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText, link,
        toolTipBase, toolTipText;
    bool dark;
};

// Light themes keep dark text on pale grounds; dark ones keep light text on deep grounds, with
// a highlight bright enough for the selected row to stand out and its text to stay legible.
constexpr std::array<ThemeColours, 8> kThemes = {{
    {u"Office2007 Black (internal)", 0x2f3033, 0xeceef0, 0x1f2022, 0x2a2b2e, 0xf2f2f2, 0x45474b, 0xf0f0f0,
     0xf3b847, 0x1a1a1a, 0xffc866, 0x3a3b3e, 0xf2f2f2, true},
    {u"Office2007 Blue (internal)", 0xd6e4f5, 0x15428b, 0xffffff, 0xeef4fc, 0x1e1e1e, 0xc3d9f3, 0x15428b,
     0xffd56a, 0x1e1e1e, 0x1c59c0, 0xfffbe6, 0x15428b, false},
    {u"DarkGlass (internal)", 0x1e2936, 0xdbe6f0, 0x141c26, 0x1b2531, 0xe6eef5, 0x2d3e52, 0xe6eef5, 0x4aa3df,
     0x0b1118, 0x7cc4ff, 0x2d3e52, 0xe6eef5, true},
    {u"Neutral3 (internal)", 0xe8e3d9, 0x2f2a22, 0xfbf9f4, 0xf2eee6, 0x2f2a22, 0xdbd3c4, 0x2f2a22, 0x7a6548,
     0xffffff, 0x7a5520, 0xfbf6e9, 0x2f2a22, false},
    {u"Snow Leopard (internal)", 0xececec, 0x202020, 0xffffff, 0xf3f6fa, 0x1a1a1a, 0xf4f4f4, 0x202020,
     0x2f6bd0, 0xffffff, 0x2a62c9, 0xffffe1, 0x202020, false},
    {u"Pulsar (internal)", 0x2a2236, 0xece6f5, 0x1c1725, 0x241d30, 0xf0eaf8, 0x3f3254, 0xf0eaf8, 0xb36bff,
     0x140e1c, 0xd1a4ff, 0x3f3254, 0xf0eaf8, true},
    {u"Beijing (internal)", 0xf3e7d3, 0x3a1e0e, 0xfffaf0, 0xf8efdf, 0x3a1e0e, 0xe6cfa6, 0x4a220c, 0xb3261e,
     0xfff6e0, 0x9e1b14, 0xfff3d6, 0x3a1e0e, false},
    {u"TV-b (internal)", 0xd5e3e0, 0x16332d, 0xffffff, 0xecf4f2, 0x16332d, 0xbcd4cf, 0x16332d, 0x2e7d6e,
     0xffffff, 0x1f6b8a, 0xf0faf7, 0x16332d, false},
}};

// Skin chooser entries and the built-in theme each selects, in chooser order.
constexpr std::array<std::pair<const char16_t *, const char16_t *>, 8> kSkins = {{
    {u"Black Skin", u"Office2007 Black (internal)"},
    {u"Blue Skin", u"Office2007 Blue (internal)"},
    {u"Dark Glass", u"DarkGlass (internal)"},
    {u"Easy Neutral Skin", u"Neutral3 (internal)"},
    {u"Leopard", u"Snow Leopard (internal)"},
    {u"Pulsar", u"Pulsar (internal)"},
    {u"Zarnik Elegant", u"Beijing (internal)"},
    {u"TV-b", u"TV-b (internal)"},
}};

const ThemeColours *findTheme(const QString &name)
{
    for (const ThemeColours &t : kThemes)
        if (name == QStringView(t.name))
            return &t;
    return nullptr;
}

QColor mix(const QColor &a, const QColor &b, double towardB)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * towardB),
                            float(a.greenF() + (b.greenF() - a.greenF()) * towardB),
                            float(a.blueF() + (b.blueF() - a.blueF()) * towardB));
}

QPalette buildPalette(const ThemeColours &t)
{
    const QColor window(t.window), button(t.button), text(t.text), windowText(t.windowText);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, windowText);
    p.setColor(QPalette::Base, QColor(t.base));
    p.setColor(QPalette::AlternateBase, QColor(t.alternateBase));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, QColor(t.buttonText));
    p.setColor(QPalette::BrightText, t.dark ? QColor(0xff8a80) : QColor(0xd00000));
    p.setColor(QPalette::Highlight, QColor(t.highlight));
    p.setColor(QPalette::HighlightedText, QColor(t.highlightedText));
    p.setColor(QPalette::Link, QColor(t.link));
    p.setColor(QPalette::LinkVisited, mix(QColor(t.link), windowText, 0.35));
    p.setColor(QPalette::ToolTipBase, QColor(t.toolTipBase));
    p.setColor(QPalette::ToolTipText, QColor(t.toolTipText));
    p.setColor(QPalette::PlaceholderText, mix(text, QColor(t.base), 0.5));
    p.setColor(QPalette::Light, t.dark ? button.lighter(135) : button.lighter(115));
    p.setColor(QPalette::Midlight, t.dark ? button.lighter(115) : button.lighter(107));
    p.setColor(QPalette::Mid, button.darker(t.dark ? 125 : 120));
    p.setColor(QPalette::Dark, button.darker(t.dark ? 160 : 150));
    p.setColor(QPalette::Shadow, t.dark ? QColor(0x050505) : button.darker(300));

    // Disabled text fades toward its ground but stays readable; a disabled selection is grey.
    p.setColor(QPalette::Disabled, QPalette::WindowText, mix(windowText, window, 0.55));
    p.setColor(QPalette::Disabled, QPalette::Text, mix(text, QColor(t.base), 0.55));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(QColor(t.buttonText), button, 0.55));
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(QColor(t.highlight), window, 0.6));
    p.setColor(QPalette::Disabled, QPalette::Base, mix(QColor(t.base), window, 0.5));
    p.setColor(QPalette::Disabled, QPalette::Button, mix(button, window, 0.4));
    return p;
}

// Hue offset 0..1000 turns every coloured role around the colour wheel; saturation 0..50
// pushes coloured roles up to half-way toward full colour. Greys carry no hue and stay grey,
// so text contrast survives any setting.
QPalette adjust(QPalette p, int hue, int saturation)
{
    if (hue == 0 && saturation == 0)
        return p;
    const int degrees = hue * 360 / 1000;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = QPalette::ColorGroup(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            if (role == QPalette::NoRole)
                continue;
            QColor c = p.color(group, role).toHsv();
            if (c.hsvHue() < 0)
                continue;
            const int h = (c.hsvHue() + degrees) % 360;
            const int s = c.hsvSaturation() + (255 - c.hsvSaturation()) * saturation / 100;
            c.setHsv(h, std::min(s, 255), c.value(), c.alpha());
            p.setColor(group, role, c.toRgb());
        }
    }
    return p;
}

} // namespace

ThemeEngine::ThemeEngine() : m_theme(kSnowLeopard) {}

ThemeEngine &ThemeEngine::shared()
{
    static ThemeEngine engine;
    return engine;
}

QStringList ThemeEngine::builtInThemes()
{
    QStringList names;
    for (const ThemeColours &t : kThemes)
        names << QString::fromUtf16(t.name);
    return names;
}

QString ThemeEngine::themeForSkin(const QString &skinDisplayName)
{
    for (const auto &[skin, theme] : kSkins)
        if (skinDisplayName == QStringView(skin))
            return QString::fromUtf16(theme);
    return {};
}

QPalette ThemeEngine::paletteFor(const QString &themeName, int hue, int saturation)
{
    const ThemeColours *t = findTheme(themeName);
    if (!t) {
        QStyle *fusion = QStyleFactory::create(kFusion);
        const QPalette p = fusion ? fusion->standardPalette() : QPalette();
        delete fusion;
        return p;
    }
    return adjust(buildPalette(*t), std::clamp(hue, 0, 1000), std::clamp(saturation, 0, 50));
}

void ThemeEngine::setActive(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    apply();
}

void ThemeEngine::selectTheme(const QString &themeName)
{
    if (!findTheme(themeName))
        return;
    m_theme = themeName;
    if (m_active)
        apply();
}

void ThemeEngine::setHue(int offset)
{
    m_hue = std::clamp(offset, 0, 1000);
    if (m_active)
        apply();
}

void ThemeEngine::setSaturation(int saturation)
{
    m_saturation = std::clamp(saturation, 0, 50);
    if (m_active)
        apply();
}

void ThemeEngine::rememberSystemLook()
{
    if (m_systemRemembered)
        return;
    m_systemRemembered = true;
    if (QStyle *style = QApplication::style())
        m_systemStyle = style->name();
}

void ThemeEngine::apply()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (m_active) {
        rememberSystemLook();
        if (!m_styleApplied) {
            if (m_systemStyle.compare(kFusion, Qt::CaseInsensitive) != 0)
                QApplication::setStyle(kFusion);
            m_styleApplied = true;
        }
        QApplication::setPalette(paletteFor(m_theme, m_hue, m_saturation));
        return;
    }
    if (!m_styleApplied)
        return;   // nothing of ours is on screen
    m_styleApplied = false;
    if (!m_systemStyle.isEmpty() && m_systemStyle.compare(kFusion, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(m_systemStyle);
    // A palette that sets no role resolves to the platform's own colours.
    QApplication::setPalette(QPalette());
}

void ThemeEngine::ensureApplied()
{
    if (m_active && !m_styleApplied)
        apply();
}
