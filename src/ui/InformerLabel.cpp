#include "ui/InformerLabel.h"

#include "ui/ThemeEngine.h"

#include <QEnterEvent>
#include <QMouseEvent>

namespace {
// A caption squeezed by a narrow window keeps this many characters before the "…".
constexpr int kShortestCaption = 3;
} // namespace

InformerLabel::InformerLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("LabelInformation"));
    // A news file is outside text: never read as markup, never a link of its own.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    showInformer(InformerState{});
    applyColour();
}

void InformerLabel::showInformer(const InformerState &informer)
{
    m_informer = informer;
    setAccessibleName(informer.caption);
    const QString target = QStringLiteral("http://") + informer.link;
    setAccessibleDescription(target);
    // Escaped and wrapped, so that the tool tip never takes the address for markup.
    setToolTip(QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(target.toHtmlEscaped()));
    updateGeometry();
    fitCaption();
}

QColor InformerLabel::captionColour() const
{
    const ThemePalette colours = ThemeEngine::shared().currentPalette();
    return m_hovered ? colours.informerHover : colours.informer;
}

QSize InformerLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(m_informer.caption) + m.left() + m.right() + 2 * margin();
    return {width, QLabel::sizeHint().height()};
}

QSize InformerLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const QString shortest = m_informer.caption.left(kShortestCaption) + u'…';
    const int width = fontMetrics().horizontalAdvance(shortest) + m.left() + m.right() + 2 * margin();
    return {std::min(width, sizeHint().width()), QLabel::minimumSizeHint().height()};
}

void InformerLabel::fitCaption()
{
    // Until it is laid out on screen its width means nothing: the whole caption stands.
    const int room = contentsRect().width() - 2 * margin();
    const QFontMetrics metrics = fontMetrics();
    const bool fits = !isVisible() || room <= 0 || metrics.horizontalAdvance(m_informer.caption) <= room;
    const QString shown = fits ? m_informer.caption : metrics.elidedText(m_informer.caption, Qt::ElideRight, room);
    if (shown != text())
        setText(shown);
}

void InformerLabel::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    applyColour();
}

void InformerLabel::applyColour()
{
    const QColor colour = captionColour();
    if (palette().color(QPalette::Active, QPalette::WindowText) == colour
        && palette().color(QPalette::Inactive, QPalette::WindowText) == colour)
        return; // also ends the palette change that setting it sends back
    // Only the text colour is ours: every other role keeps following the theme.
    QPalette p;
    p.setColor(QPalette::Active, QPalette::WindowText, colour);
    p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    setPalette(p);
}

void InformerLabel::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QLabel::enterEvent(event);
}

void InformerLabel::leaveEvent(QEvent *event)
{
    setHovered(false);
    m_pressed = false;
    QLabel::leaveEvent(event);
}

void InformerLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void InformerLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        event->accept();
        if (click)
            Q_EMIT clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void InformerLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    fitCaption();
}

void InformerLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fitCaption();
}

void InformerLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
        // A theme change: the informer takes the new theme's colours.
        applyColour();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateGeometry();
        fitCaption();
        break;
    default:
        break;
    }
}
