#pragma once

#include "ui/ThemeEngine.h"

#include <QSyntaxHighlighter>
#include <QList>
#include <QTextCharFormat>
#include <QTextCursor>

#include <functional>

// What a conversation pane shows differently from what it holds: web addresses as links, and
// the classic red and blue of the notices in the colours of the theme on screen. Display
// only: these formats live in the layout, not in the document, so a history file keeps the
// classic colours and a loaded history gets the theme's colours again.
class PaneHighlighter : public QSyntaxHighlighter {
public:
    explicit PaneHighlighter(QTextDocument *document);

    // The colours of the theme now on screen; every line is drawn again in them.
    void setColours(const ThemePalette &colours);

    // The classic colours a pane stores for notices.
    static QColor classicServerLine() { return QColor(255, 0, 0); }
    static QColor classicServiceLine() { return QColor(0, 0, 255); }

    // Marks a line that names the own nick: drawn on a ground of its own (display only, like
    // everything here: the history file does not hold it). The span follows the edits; a
    // line trimmed away drops its mark.
    void markMention(const QTextCursor &span);
    bool isMention(const QTextBlock &block) const;

    // Calls `f` with the start and length of every web address in `text`.
    static void forEachLink(const QString &text, const std::function<void(qsizetype start, qsizetype length)> &f);

protected:
    void highlightBlock(const QString &text) override;

private:
    void recolourNotices();

    QTextCharFormat m_link, m_mention;
    QList<QTextCursor> m_mentions;
    QColor m_serverLine, m_serviceLine;
};
