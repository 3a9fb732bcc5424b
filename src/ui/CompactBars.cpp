#include "ui/CompactBars.h"

#include "ui/ThemeEngine.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

namespace {

class CompactBarStyle : public QProxyStyle {
public:
    CompactBarStyle(QStyle *base, int padding) : QProxyStyle(base), m_padding(padding) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_ToolBarItemSpacing:
        case PM_ToolBarItemMargin:
        case PM_ToolBarFrameWidth:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // The picture, the padding on each side, and the five pixels of the button's frame.
        if (type == CT_ToolButton)
            return size + QSize(2 * m_padding + 5, 2 * m_padding + 5);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // The bar has no ground of its own: the panel's shows through.
        if (element == CE_ToolBar)
            return;
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelToolBar)
            return;
        // The base style draws the separator a shade either side of the ground, which vanishes
        // on a dark theme: there it is drawn as on a ground three times as light.
        if (element == PE_IndicatorToolBarSeparator && option->palette.window().color().lightness() < 128) {
            QStyleOption lighter(*option);
            lighter.palette.setColor(QPalette::Window, option->palette.window().color().lighter(300));
            QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // The extension button's arrow is the base style's picture in a fixed dark grey, which
    // vanishes on a dark theme: the bars show a picture of their own in the theme's text
    // colour. Every bar asks for it when it takes the style: made once.
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        if (m_more.isNull())
            m_more = ThemeEngine::glyphIcon(QStringLiteral(":/icons/more.png"));
        return m_more;
    }

private:
    int m_padding;
    mutable QIcon m_more;
};

QString applicationStyleName()
{
    const QStyle *style = QApplication::style();
    return style ? style->name() : QString();
}

} // namespace

// A widget holds its style by a guarded pointer: bars that outlive their style by a moment of
// the window's destruction fall back to the application's.
CompactBars::~CompactBars()
{
    delete m_styles[0];
    delete m_styles[1];
}

QProxyStyle *CompactBars::styleFor(int padding)
{
    QProxyStyle *&style = m_styles[padding > 0 ? 1 : 0];
    if (!style) {
        m_baseName = applicationStyleName();
        // A style of the same kind as the application's, owned by the proxy: the proxy may
        // not take the application's own.
        style = new CompactBarStyle(QStyleFactory::create(m_baseName), padding);
    }
    return style;
}

void CompactBars::applyTo(QToolBar *bar, int padding)
{
    QProxyStyle *style = styleFor(padding);
    if (bar->style() != style)
        bar->setStyle(style);
    // Its buttons, separators and extension button: each widget has a style of its own. The
    // extension button took its arrow from the style it was made with.
    for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->style() != style)
            child->setStyle(style);
        if (auto *more = qobject_cast<QToolButton *>(child); more && more->objectName() == QLatin1String("qt_toolbar_ext_button"))
            more->setIcon(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, more));
    }
}

void CompactBars::add(QToolBar *bar, int padding)
{
    bool known = false;
    for (const Bar &b : std::as_const(m_bars))
        known = known || b.bar == bar;
    if (!known)
        m_bars.append({bar, padding});
    applyTo(bar, padding);
}

void CompactBars::followApplicationStyle()
{
    if (applicationStyleName() == m_baseName)
        return;
    QProxyStyle *old[2] = {m_styles[0], m_styles[1]};
    m_styles[0] = m_styles[1] = nullptr;
    for (const Bar &b : std::as_const(m_bars))
        if (b.bar)
            applyTo(b.bar, b.padding);
    delete old[0];
    delete old[1];
}
