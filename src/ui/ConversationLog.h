#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCharFormat>

#include <functional>

class QMenu;
class SmilePictureSource;
class PaneFindDialog;
class PaneHighlighter;
class InlineImageHandler;

// One conversation pane: the public or the private chat.
//
// A QPlainTextEdit rather than a QTextEdit because it appends and deletes at the top in
// constant time, which keeps a pane of thousands of rows fast; inline pictures are drawn by
// an image handler registered with its layout. The pane keeps its own count of laid-out rows
// (wrapped lines count once per row) and trims itself from the top after every change.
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

    bool saveHistory(const QString &path, QString *error);
    // Replaces the content with the file's; on any failure the pane keeps its content.
    bool loadHistory(const QString &path);

    void findText();   // opens the modeless find dialog of this pane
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

private:
    int rowsOf(const class QTextBlock &block) const;
    void recountRows();
    void trim();
    void insertAtEnd(const std::function<void(class QTextCursor &)> &insert);
    void showEnd();
    void searchNext();
    void holdPainting();
    void releasePainting();

    std::function<int()> m_limit;
    int m_rows = 0;
    bool m_rowsValid = true;
    bool m_internalEdit = false;
    bool m_trimming = false;
    bool m_paintHeld = false;
    int m_laidOutWidth = -1;
    InlineImageHandler *m_images = nullptr;
    PaneHighlighter *m_highlighter = nullptr;
    QString m_pressedLink;
    QMenu *m_menu = nullptr;
    PaneFindDialog *m_findDialog = nullptr;
};
