#include "ui/ThemeEngine.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>


#include <algorithm>
#include <array>

namespace {

const QString kFusion = QStringLiteral("Fusion");
const QString kSnowLeopard = QStringLiteral("Snow Leopard (internal)");

// The few colours a theme is made of; the 3-D shades and the disabled colours follow from them.
struct ThemeDefinition {
    const char16_t *name;
    QRgb window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText, link,
        toolTipBase, toolTipText;
    bool dark;
};

// The notices and the informer: the classic pure red and blue on light grounds; on dark ones
// the same hues lightened until they read.
struct NoticeColours {
    QRgb serverLine, serviceLine, informer, informerHover;
};
constexpr NoticeColours kClassicNotices = {0xff0000, 0x0000ff, 0x0000ff, 0xff0000};
constexpr NoticeColours kDarkNotices = {0xff7b72, 0x7aa2ff, 0x8ab4ff, 0xff8a80};

constexpr double kTextContrast = 4.5;     // WCAG AA for body text
constexpr double kDisabledContrast = 3.0; // dimmed, still legible

// Light themes keep dark text on pale grounds; dark ones keep light text on deep grounds, with
// a highlight bright enough for the selected row to stand out and its text to stay legible.
constexpr std::array<ThemeDefinition, 8> kThemes = {{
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

const ThemeDefinition *findTheme(const QString &name)
{
    for (const ThemeDefinition &t : kThemes)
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

QPalette buildPalette(const ThemeDefinition &t)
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

// x^2.4 for x in (0, 1], the exponent of the sRGB curve, as x² · (x^(1/5))²: the fifth root by
// Newton's method, which falls monotonically onto it from 1 (five or six steps here, where x is
// at least 0.089). std::pow would map libm's tables at start, a quarter of a megabyte, for
// this one curve.
double powerTwoPointFour(double x)
{
    double root = 1;
    for (;;) {
        const double next = (4 * root + x / (root * root * root * root)) / 5;
        if (!(next < root))
            break;
        root = next;
    }
    return x * x * root * root;
}

double luminance(const QColor &c)
{
    const auto channel = [](float v) { return v <= 0.03928f ? v / 12.92 : powerTwoPointFour((v + 0.055) / 1.055); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The text colour itself when it reads on the ground; otherwise the least step toward white
// or black, whichever stands out more from the ground, that makes it read. One of the two
// always reaches 4.5 : 1.
QColor readableOn(const QColor &text, const QColor &ground, double least)
{
    if (ThemeEngine::contrastRatio(text, ground) >= least)
        return text;
    const QColor white(Qt::white), black(Qt::black);
    const QColor end = ThemeEngine::contrastRatio(white, ground) >= ThemeEngine::contrastRatio(black, ground) ? white : black;
    for (int step = 1; step <= 20; ++step) {
        const QColor c = mix(text, end, step / 20.0);
        if (ThemeEngine::contrastRatio(c, ground) >= least)
            return c;
    }
    return end;
}

// Which text colour is read on which ground, and how clearly it must read there. Tool
// buttons show their text and pictures on the window ground until they are pressed.
struct TextPair {
    QPalette::ColorRole text, ground;
};
constexpr TextPair kTextPairs[] = {
    {QPalette::WindowText, QPalette::Window},
    {QPalette::Text, QPalette::Base},
    {QPalette::Text, QPalette::AlternateBase},
    {QPalette::ButtonText, QPalette::Button},
    {QPalette::ButtonText, QPalette::Window},
    {QPalette::HighlightedText, QPalette::Highlight},
    {QPalette::ToolTipText, QPalette::ToolTipBase},
    {QPalette::Link, QPalette::Base},
    {QPalette::Link, QPalette::Window},
    {QPalette::LinkVisited, QPalette::Base},
    {QPalette::LinkVisited, QPalette::Window},
};
constexpr TextPair kDisabledPairs[] = {
    {QPalette::WindowText, QPalette::Window},
    {QPalette::Text, QPalette::Base},
    {QPalette::ButtonText, QPalette::Button},
    {QPalette::ButtonText, QPalette::Window},
};

void keepReadable(QPalette &p, QPalette::ColorGroup group, const TextPair *pairs, size_t count, double least)
{
    for (size_t i = 0; i < count; ++i)
        p.setColor(group, pairs[i].text, readableOn(p.color(group, pairs[i].text), p.color(group, pairs[i].ground), least));
    // A text read on two grounds (a tool button's on the window and on the pressed button) may
    // find no colour that reads on both when the sliders push one ground to a middle tone:
    // that ground then gives way.
    for (size_t i = 0; i < count; ++i)
        p.setColor(group, pairs[i].ground, readableOn(p.color(group, pairs[i].ground), p.color(group, pairs[i].text), least));
}

QPalette keepReadable(QPalette p)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        keepReadable(p, group, kTextPairs, std::size(kTextPairs), kTextContrast);
    keepReadable(p, QPalette::Disabled, kDisabledPairs, std::size(kDisabledPairs), kDisabledContrast);
    return p;
}

bool isDark(const QPalette &p)
{
    return luminance(p.color(QPalette::Base)) < luminance(p.color(QPalette::Text));
}

ThemePalette textColoursOf(const QPalette &p, bool dark)
{
    ThemePalette t;
    t.dark = dark;
    t.window = p.color(QPalette::Window);
    t.windowText = p.color(QPalette::WindowText);
    t.base = p.color(QPalette::Base);
    t.text = p.color(QPalette::Text);
    t.button = p.color(QPalette::Button);
    t.buttonText = p.color(QPalette::ButtonText);
    t.link = readableOn(p.color(QPalette::Link), t.base, kTextContrast);
    if (!dark) {
        t.serverLine = QColor(kClassicNotices.serverLine);
        t.serviceLine = QColor(kClassicNotices.serviceLine);
        t.informer = QColor(kClassicNotices.informer);
        t.informerHover = QColor(kClassicNotices.informerHover);
        t.warning = QColor(0xb00000);
        return t;
    }
    t.serverLine = readableOn(QColor(kDarkNotices.serverLine), t.base, kTextContrast);
    t.serviceLine = readableOn(QColor(kDarkNotices.serviceLine), t.base, kTextContrast);
    t.informer = readableOn(QColor(kDarkNotices.informer), t.window, kTextContrast);
    t.informerHover = readableOn(QColor(kDarkNotices.informerHover), t.window, kTextContrast);
    t.warning = readableOn(QColor(kDarkNotices.serverLine), t.window, kTextContrast);
    return t;
}

// Paints a one-colour picture in the palette's text colour of the moment: the picture's own
// colour is dropped, its shape (alpha) kept. The file is read when first drawn, its "@2x"
// twin only when a size it fits is asked for (a screen of high density), so that an ordinary
// screen never reads the sharp drawing; the largest drawing that fits is painted.
class GlyphIconEngine : public QIconEngine {
public:
    explicit GlyphIconEngine(QString fileName) : m_fileName(std::move(fileName)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        if (plain().isNull() || size.isEmpty())
            return {};
        const QImage &glyph = glyphFor(size);
        const QSize fit = fitted(glyph, size);
        QImage image = fit == glyph.size() ? glyph : glyph.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colourFor(mode));
        p.end();
        return QPixmap::fromImage(image);
    }

    // Like a picture file: shrunk to fit, never blown up.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        return plain().isNull() ? QSize() : fitted(glyphFor(size), size);
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(*this); }
    QString key() const override { return QStringLiteral("ZarnikGlyph"); }

private:
    static QImage read(const QString &fileName)
    {
        const QImage image(fileName);
        return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    const QImage &plain()
    {
        if (!m_plainRead) {
            m_plainRead = true;
            m_plain = read(m_fileName);
        }
        return m_plain;
    }

    // The sharp drawing when it fits the size, else the file's own.
    const QImage &glyphFor(const QSize &size)
    {
        const QImage &own = plain();
        if (size.width() < 2 * own.width() || size.height() < 2 * own.height())
            return own;
        if (!m_sharpRead) {
            m_sharpRead = true;
            const qsizetype dot = m_fileName.lastIndexOf(u'.');
            if (dot > 0)
                m_sharp = read(QString(m_fileName).insert(dot, QStringLiteral("@2x")));
        }
        const bool fits = !m_sharp.isNull() && m_sharp.width() <= size.width() && m_sharp.height() <= size.height();
        return fits ? m_sharp : own;
    }

    static QSize fitted(const QImage &glyph, const QSize &size)
    {
        const QSize own = glyph.size();
        return own.width() <= size.width() && own.height() <= size.height() ? own : own.scaled(size, Qt::KeepAspectRatio);
    }

    static QColor colourFor(QIcon::Mode mode)
    {
        const QPalette p = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return p.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected: return p.color(QPalette::Active, QPalette::HighlightedText);
        default: return p.color(QPalette::Active, QPalette::ButtonText);
        }
    }

    QString m_fileName;
    QImage m_plain;
    QImage m_sharp;
    bool m_plainRead = false;
    bool m_sharpRead = false;
};

} // namespace

double ThemeEngine::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ThemeEngine::ThemeEngine() : m_theme(kSnowLeopard) {}

ThemeEngine &ThemeEngine::shared()
{
    static ThemeEngine engine;
    return engine;
}

QStringList ThemeEngine::builtInThemes()
{
    QStringList names;
    for (const ThemeDefinition &t : kThemes)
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
    const ThemeDefinition *t = findTheme(themeName);
    if (!t) {
        QStyle *fusion = QStyleFactory::create(kFusion);
        const QPalette p = fusion ? fusion->standardPalette() : QPalette();
        delete fusion;
        return p;
    }
    return keepReadable(adjust(buildPalette(*t), std::clamp(hue, 0, 1000), std::clamp(saturation, 0, 50)));
}

ThemePalette ThemeEngine::palette(const QString &themeName, int hue, int saturation)
{
    const ThemeDefinition *t = findTheme(themeName);
    const QPalette p = paletteFor(themeName, hue, saturation);
    return textColoursOf(p, t ? t->dark : isDark(p));
}

ThemePalette ThemeEngine::paletteOf(const QPalette &palette)
{
    return textColoursOf(palette, isDark(palette));
}

ThemePalette ThemeEngine::currentPalette() const
{
    if (m_active)
        return palette(m_theme, m_hue, m_saturation);
    return paletteOf(QGuiApplication::palette());
}

QIcon ThemeEngine::glyphIcon(const QString &fileName) { return QIcon(new GlyphIconEngine(fileName)); }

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
        return; // nothing of ours is on screen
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
