#include "ui/PaneHighlighter.h"

#include <QRegularExpression>
#include <QTextBlock>

namespace {

// Web addresses only: anything else that looks like "scheme:" stays text, so a message
// cannot offer a click that runs a local program or opens a file.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("((?:https?|ftp)://|mailto:|www\\.)[^\\s<>\"\\x{FFFC}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Punctuation that ends a sentence rather than the address.
qsizetype trimmedLinkLength(const QString &text, qsizetype start, qsizetype length)
{
    while (length > 0) {
        const QChar c = text.at(start + length - 1);
        if (QStringView(u".,;:!?)]}'").contains(c))
            --length;
        else
            break;
    }
    return length;
}

} // namespace

PaneHighlighter::PaneHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    m_link.setFontUnderline(true);
    m_mention.setBackground(QColor(255, 236, 150));
}

void PaneHighlighter::markMention(const QTextCursor &span)
{
    if (!span.hasSelection())
        return;
    m_mentions.removeIf([](const QTextCursor &c) { return !c.hasSelection(); });
    m_mentions.append(span);
    QTextDocument *d = document();
    const QTextBlock last = d->findBlock(span.selectionEnd());
    for (QTextBlock b = d->findBlock(span.selectionStart()); b.isValid(); b = b.next()) {
        rehighlightBlock(b);
        if (b == last)
            break;
    }
}

bool PaneHighlighter::isMention(const QTextBlock &block) const
{
    const int start = block.position(), end = block.position() + block.length() - 1;
    for (const QTextCursor &c : m_mentions)
        if (c.hasSelection() && c.selectionStart() <= end && c.selectionEnd() > start)
            return true;
    return false;
}

void PaneHighlighter::setColours(const ThemePalette &colours)
{
    // A ground that the theme's text keeps its contrast on.
    const QColor mention = colours.dark ? QColor(92, 72, 16) : QColor(255, 236, 150);
    if (m_link.hasProperty(QTextFormat::ForegroundBrush) && m_link.foreground().color() == colours.link
        && m_serverLine == colours.serverLine && m_serviceLine == colours.serviceLine
        && m_mention.background().color() == mention)
        return;
    m_link.setForeground(colours.link);
    m_mention.setBackground(mention);
    m_serverLine = colours.serverLine;
    m_serviceLine = colours.serviceLine;
    rehighlight();
}

void PaneHighlighter::forEachLink(const QString &text, const std::function<void(qsizetype, qsizetype)> &f)
{
    if (!text.contains(u'.') && !text.contains(u':'))
        return;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype len = trimmedLinkLength(text, m.capturedStart(), m.capturedLength());
        // A prefix with nothing after it is not an address.
        if (len > m.capturedLength(1))
            f(m.capturedStart(), len);
    }
}

void PaneHighlighter::highlightBlock(const QString &text)
{
    const bool mention = isMention(currentBlock());
    if (mention)
        setFormat(0, int(text.size()), m_mention);
    recolourNotices();
    forEachLink(text, [this, mention](qsizetype start, qsizetype len) {
        QTextCharFormat link = m_link;
        if (mention)
            link.setBackground(m_mention.background());
        setFormat(int(start), int(len), link);
    });
}

// Under a light theme the classic colours are the theme's own and nothing is drawn over them.
void PaneHighlighter::recolourNotices()
{
    if (m_serverLine == classicServerLine() && m_serviceLine == classicServiceLine())
        return;
    const QTextBlock block = currentBlock();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        const QColor stored = format.foreground().color();
        const QColor shown = stored == classicServerLine()    ? m_serverLine
                             : stored == classicServiceLine() ? m_serviceLine
                                                              : QColor();
        if (!shown.isValid())
            continue;
        QTextCharFormat over;
        over.setForeground(shown);
        setFormat(fragment.position() - block.position(), fragment.length(), over);
    }
}
