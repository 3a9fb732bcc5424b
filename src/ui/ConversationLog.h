#pragma once

#include "platform/Result.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>

#include <array>
#include <functional>

class QMenu;
class QTextBlock;
class QTimer;
class SmilePictureSource;
class PaneFindDialog;
class PaneHighlighter;
class InlineImageHandler;

// One conversation pane: the public or the private chat.
//
// A QPlainTextEdit rather than a QTextEdit because it appends and deletes at the top in
// constant time, which keeps a pane of thousands of rows fast; inline pictures are drawn by
// an image handler registered with its layout. Rows are counted as laid out (wrapped lines
// count once per row) and the pane trims itself from the top after every change.
//
// A server can send thousands of lines a second, each in a read of its own. The pane's own
// insertions and deletions therefore neither scroll nor paint at once: each lays out only
// the line it adds, keeps the text at the top of the view where it was, and notes what
// changed on screen; at most once a frame the pane scrolls to its end (one blit) and paints
// the rows that changed. Whatever else changes the pane (the user's editing, a history, a
// new width, a theme) takes the ordinary way.
class ConversationLog : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ConversationLog(QWidget *parent = nullptr);
    ~ConversationLog() override;

    // The most rows the pane keeps; asked at every check, so a changed option applies at
    // the next change of the content.
    void setLineLimit(std::function<int()> limit);

    // Renders one message line at the end of the pane: text in `format`, smile codes as
    // pictures of the current set (as their code text when no set was ever chosen).
    // Each read-only phrase is handed to `onSwitch` (true: read-only on) at its place in
    // the line, after what stands before it has been shown. `onSwitch` may run the event
    // loop; the pane stays consistent whatever arrives meanwhile.
    void renderItems(const QString &text, const QTextCharFormat &format, SmilePictureSource &smiles,
                     const std::function<void(bool readOnly)> &onSwitch);

    // A whole notice line in `colour` at 9 points, starting on a line of its own. A local
    // line is shown but never saved with the history.
    void appendColouredLine(const QString &text, const QColor &colour, bool local = false);

    // Caret after the last character, scrolled into view.
    void scrollToEnd();

    // Switches the read-only flag with the flash: red before turning read-only, yellow
    // before turning editable. `repaintAndWait` shows the colour (repaint, then wait). No
    // effect when the flag is already as asked.
    void setReadOnlyFlashing(bool readOnly, const std::function<void()> &repaintAndWait);

    // Laid-out rows as trimming counts them: the empty last line after a final line break
    // is not counted.
    int layoutRowCount();

    // Scrolls and paints now what the pane's own edits left for the next frame.
    void showPendingFrame();

    // Whole or not at all; a failure carries the system's reason.
    platform::Result<> saveHistory(const QString &path);
    // Replaces the content with the file's; on any failure the pane keeps its content.
    bool loadHistory(const QString &path);

    void findText(); // opens the modeless find dialog of this pane
    // Draws the blocks of `span` as a line that names the own nick.
    void markMention(const QTextCursor &span);
    bool isMention(const QTextBlock &block) const;
    void clearLog();

    // Test seams: the find dialog once created, and the warning box of a search that found
    // nothing (a QMessageBox when unset).
    QDialog *findDialog() const;
    static std::function<void(QWidget *parent, const QString &text)> notFoundHook;
    // The pane's context menu, built at its first use.
    QMenu *contextMenu();
    // The web address under a point of the viewport, empty when there is none.
    QString linkAt(const QPoint &viewportPos) const;

Q_SIGNALS:
    void linkActivated(const QString &address);
    void keyWentDown(int key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recountRows();
    int rowsNow() const;
    void trim();
    void applyHeldFont();
    void insertAtEnd(const std::function<void(class QTextCursor &)> &insert);
    void caretToEnd();
    void searchNext();
    // The pane's own edits: what Qt would scroll and paint at once is held for the frame.
    void beginQuietEdit();
    void endQuietEdit();
    void keepViewOver(int removedRows, int topLineBefore, int removedBlocks);
    void scheduleFrame();
    std::array<int, 5> barState() const;

    std::function<int()> m_limit;
    bool m_rowsValid = true;
    bool m_fontHeld = false; // the widget's font is not yet the document's
    bool m_internalEdit = false;
    bool m_trimming = false;
    int m_quietDepth = 0;
    int m_laidOutWidth = -1;
    InlineImageHandler *m_images = nullptr;
    PaneHighlighter *m_highlighter = nullptr;
    QString m_pressedLink;
    QMenu *m_menu = nullptr;
    PaneFindDialog *m_findDialog = nullptr;
    QTextCursor m_lastMatch; // what the last search found: the next one goes on from there

    // What the next frame shows: the view scrolled to the end, the rows from this block on
    // painted again (-1: none), or the whole view painted again.
    QTimer *m_frame = nullptr;
    QElapsedTimer m_sinceFrame;
    bool m_scrollPending = false;
    bool m_sizePending = false;
    bool m_barPending = false;
    std::array<int, 5> m_barShown{}; // the bar's range, value, page and height when it last painted
    QElapsedTimer m_sinceBar;
    bool m_viewDirty = false;
    int m_dirtyFromBlock = -1;
};
