#pragma once

// The bare baseline of the pane benches: a QPlainTextEdit as a plain log viewer that keeps the
// pane's rows, in the pane's font, without pictures.
//
// It trims the way QPlainTextEdit trims fastest, by its maximumBlockCount. A line that wraps is
// more than one row, so each line is laid out as it comes (QPlainTextEdit lays out only what it
// shows, and a line's rows are known once it is laid out), and the count of lines kept is
// lowered while more rows than the limit are kept, raised while another line of the same rows
// would fit. QPlainTextEdit's own count alone would keep twice the rows of lines that wrap once.
//
// Paced, it paints at most once a frame, as the pane does: what a line changes on screen is
// held back (the view's and the scroll bar's updates) until a 16 ms timer lets it through.
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

class BareLog : public QPlainTextEdit {
public:
    BareLog(const QFont &font, int rowLimit) : m_limit(rowLimit)
    {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setFont(font);
        setMaximumBlockCount(rowLimit); // a line is at least one row
        m_frame.setSingleShot(true);
        m_frame.setInterval(16);
        QObject::connect(&m_frame, &QTimer::timeout, this, [this] {
            viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
            verticalScrollBar()->setAttribute(Qt::WA_UpdatesDisabled, false);
            viewport()->update();
            verticalScrollBar()->update();
        });
    }

    void setFramePaced(bool on) { m_paced = on; }

    void appendLine(const QString &text)
    {
        if (m_paced && !m_frame.isActive() && isVisible()) {
            viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
            verticalScrollBar()->setAttribute(Qt::WA_UpdatesDisabled, true);
            m_frame.start();
        }
        appendPlainText(text);
        QTextDocument *doc = document();
        const QTextBlock last = doc->lastBlock();
        layout()->ensureBlockLayout(last);
        while (rows() > m_limit && doc->blockCount() > 1)
            setMaximumBlockCount(doc->blockCount() - 1);
        if (doc->blockCount() == maximumBlockCount() && rows() + last.lineCount() <= m_limit)
            setMaximumBlockCount(maximumBlockCount() + 1);
    }

    // Rows as laid out now. A new width (the scroll bar coming) forgets every line's rows: they
    // are counted anew.
    int rows()
    {
        if (viewport()->width() != m_laidOutWidth) {
            m_laidOutWidth = viewport()->width();
            for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
                layout()->ensureBlockLayout(b);
        }
        return document()->lineCount();
    }

private:
    QPlainTextDocumentLayout *layout() const
    {
        return qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    }

    int m_limit;
    int m_laidOutWidth = -1;
    bool m_paced = false;
    QTimer m_frame;
};
