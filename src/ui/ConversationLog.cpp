#include "ui/ConversationLog.h"

#include "conversation/SmileCodes.h"
#include "conversation/SmileScanner.h"
#include "history/HistoryFile.h"
#include "history/RtfWriter.h"
#include "protocol/Dispatch.h"
#include "ui/InlineImageHandler.h"
#include "ui/PaneFindDialog.h"
#include "ui/PaneHighlighter.h"
#include "ui/SmilePictures.h"
#include "ui/ThemeEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QPlainTextDocumentLayout>
#include <QTimer>
#include <QUrl>

std::function<void(QWidget *, const QString &)> ConversationLog::notFoundHook;

namespace {

constexpr qint64 kFrameMs = 33;
constexpr qint64 kBarIntervalMs = 100;

// The format at the end of a pane may be a picture's; text inserted after it must not become
// part of the picture (its name, size and hint), only take its face, size, colour and style.
QTextCharFormat textFormatOf(QTextCharFormat format)
{
    for (const int property : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageTitle),
                               int(QTextFormat::ImageAltText), int(QTextFormat::ImageWidth),
                               int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality),
                               int(QTextFormat::TextToolTip), int(QTextFormat::TextVerticalAlignment)})
        format.clearProperty(property);
    return format;
}

} // namespace

ConversationLog::ConversationLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // The pane is a log, not an editor: an undo history would grow without bound.
    setUndoRedoEnabled(false);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setMouseTracking(true);

    QFont base(QStringLiteral("Tahoma"));
    base.setPixelSize(13);
    setFont(base);

    m_images = new InlineImageHandler(this);
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, m_images);
    m_highlighter = new PaneHighlighter(document());
    m_highlighter->setColours(ThemeEngine::paletteOf(palette()));

    m_frame = new QTimer(this);
    m_frame->setSingleShot(true);
    m_frame->setTimerType(Qt::PreciseTimer);
    connect(m_frame, &QTimer::timeout, this, &ConversationLog::showPendingFrame);
    m_sinceFrame.start();
    m_sinceBar.start();
    verticalScrollBar()->installEventFilter(this);

    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        if (!m_internalEdit)
            m_rowsValid = false;
    });
    // The user's own editing (while the pane is editable) is a change like any other.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_internalEdit)
            trim();
    });
}

ConversationLog::~ConversationLog() = default;

void ConversationLog::setLineLimit(std::function<int()> limit) { m_limit = std::move(limit); }

// Every block's row count is the layout's own (QTextBlock::lineCount), kept by the document
// layout; it only goes stale when the width or the font changes, or after an edit the pane
// did not make itself. Then every block is laid out once again.
void ConversationLog::recountRows()
{
    const auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        layout->ensureBlockLayout(b);
    m_rowsValid = true;
}

// Rows as the document counts them, without the empty line after a final line break.
int ConversationLog::rowsNow() const
{
    const QTextBlock last = document()->lastBlock();
    const bool emptyLast = last.length() <= 1;
    return document()->lineCount() - (emptyLast ? last.lineCount() : 0);
}

int ConversationLog::layoutRowCount()
{
    if (!m_rowsValid)
        recountRows();
    return rowsNow();
}

// The pane's own edits run with the view's painting and the document layout's signals held
// back: the layout would otherwise repaint the whole view and walk the visible rows to set
// the scroll bar after every insertion and every deletion. The frame catches up.
void ConversationLog::beginQuietEdit()
{
    if (m_quietDepth++ > 0 || !isVisible())
        return;
    document()->documentLayout()->blockSignals(true);
    // Not setUpdatesEnabled(): turning it back on repaints the whole view.
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    verticalScrollBar()->setAttribute(Qt::WA_UpdatesDisabled, true);
}

void ConversationLog::endQuietEdit()
{
    if (--m_quietDepth > 0)
        return;
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    if (!layout->signalsBlocked())
        return;
    layout->blockSignals(false);
    viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    verticalScrollBar()->setAttribute(Qt::WA_UpdatesDisabled, false);
    m_sizePending = true;
    m_barPending = true;
    scheduleFrame();
}

// After rows above the view went away, the view shows the same text as before, so nothing on
// screen moves; the view's top is a block number, which the deletion shifted.
void ConversationLog::keepViewOver(int removedRows, int topLineBefore, int removedBlocks)
{
    if (m_dirtyFromBlock >= 0)
        m_dirtyFromBlock = std::max(0, m_dirtyFromBlock - removedBlocks);
    if (!document()->documentLayout()->signalsBlocked() || topLineBefore < removedRows) {
        // Rows that were on screen went away (or the layout moved the view itself): what is
        // left is painted anew.
        m_viewDirty = true;
        return;
    }
    // The row at the top is the same; its number went down by the rows deleted before it.
    verticalScrollBar()->setValue(topLineBefore - removedRows);
}

void ConversationLog::trim()
{
    if (m_trimming)
        return;
    m_trimming = true;
    const int limit = std::max(1, m_limit ? m_limit() : 30);
    if (!m_rowsValid)
        recountRows();
    const bool wasInternal = m_internalEdit;
    m_internalEdit = true;
    beginQuietEdit();
    const auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    for (int rows = rowsNow(); rows > limit; rows = rowsNow()) {
        const int excess = rows - limit;
        // Whole leading lines while they fit in the excess, in one deletion.
        int removedRows = 0, removedBlocks = 0, end = 0;
        QTextBlock b = document()->firstBlock();
        while (b.isValid() && b.next().isValid() && removedRows + std::max(1, b.lineCount()) <= excess) {
            removedRows += std::max(1, b.lineCount());
            ++removedBlocks;
            b = b.next();
            end = b.position();
        }
        if (removedBlocks == 0) {
            // The first line is longer than the excess: its leading rows go. The rest wraps
            // exactly as it would after deleting them one at a time, since a line is laid out
            // from the start of its row.
            layout->ensureBlockLayout(b);
            if (b.layout()->lineCount() <= excess) {
                if (!b.next().isValid())
                    break;
                removedRows = b.layout()->lineCount();
                removedBlocks = 1;
                end = b.next().position();
            } else {
                removedRows = excess;
                end = b.position() + b.layout()->lineAt(excess).textStart();
            }
        }
        if (end <= 0)
            break;
        const int topLineBefore = verticalScrollBar()->value();
        QTextCursor c(document());
        // Inside an edit block the cursor does not lay the line out to find its x.
        c.beginEditBlock();
        c.setPosition(0);
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        c.endEditBlock();
        if (removedBlocks == 0)
            layout->ensureBlockLayout(document()->firstBlock());
        keepViewOver(removedRows, topLineBefore, removedBlocks);
    }
    endQuietEdit();
    m_internalEdit = wasInternal;
    m_trimming = false;
}

void ConversationLog::applyHeldFont()
{
    if (!m_fontHeld)
        return;
    m_fontHeld = false;
    document()->setDefaultFont(font());
}

void ConversationLog::insertAtEnd(const std::function<void(QTextCursor &)> &insert)
{
    applyHeldFont();
    if (!m_rowsValid)
        recountRows();
    const int firstChanged = document()->lastBlock().blockNumber();
    const bool wasInternal = m_internalEdit;
    m_internalEdit = true;
    beginQuietEdit();
    {
        QTextCursor c(document());
        // Inside an edit block the cursor finds no x, and a position set is not a movement: no
        // line is laid out to get there (the first one has no layout after a trim).
        c.beginEditBlock();
        c.setPosition(document()->characterCount() - 1);
        insert(c);
        c.endEditBlock();
    }
    // Only the new rows are laid out; every other block keeps its count.
    const auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    for (QTextBlock b = document()->findBlockByNumber(firstChanged); b.isValid(); b = b.next())
        layout->ensureBlockLayout(b);
    if (m_dirtyFromBlock < 0 || firstChanged < m_dirtyFromBlock)
        m_dirtyFromBlock = firstChanged;
    m_scrollPending = true;
    m_internalEdit = wasInternal;
    trim();
    endQuietEdit();
    scheduleFrame();
}

std::array<int, 5> ConversationLog::barState() const
{
    const QScrollBar *bar = verticalScrollBar();
    return {bar->minimum(), bar->maximum(), bar->value(), bar->pageStep(), bar->height()};
}

// What the bar shows is what it held when it last painted, whoever asked for the paint.
bool ConversationLog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar() && event->type() == QEvent::Paint)
        m_barShown = barState();
    return QPlainTextEdit::eventFilter(watched, event);
}

// One frame at most every 33 ms: a burst is shown thirty times a second, a single line at
// once (on the next pass of the event loop). A chat that talks fast is read, not watched:
// a faster pace would only paint more often what nobody reads in between.
void ConversationLog::scheduleFrame()
{
    const int due = int(std::max<qint64>(0, kFrameMs - m_sinceFrame.elapsed()));
    if (m_frame->isActive() && m_frame->remainingTime() <= due)
        return;
    m_frame->start(due);
}

void ConversationLog::showPendingFrame()
{
    m_frame->stop();
    m_sinceFrame.restart();
    // The range and the value pass through states the bar never needs to show (a row more,
    // then the trim's row less): it paints, if at all, once they have settled.
    QScrollBar *bar = verticalScrollBar();
    const bool barQuiet = bar->testAttribute(Qt::WA_UpdatesDisabled);
    bar->setAttribute(Qt::WA_UpdatesDisabled, true);
    if (m_sizePending) {
        m_sizePending = false;
        // The scroll bar's range and the view's top, as the layout would have set them.
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        Q_EMIT layout->documentSizeChanged(layout->documentSize());
    }
    if (m_scrollPending) {
        m_scrollPending = false;
        // Scrolling blits what stays on screen and paints only the rows it uncovers.
        ensureCursorVisible();
        if (textCursor().atEnd())
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    if (m_viewDirty) {
        viewport()->update();
    } else if (m_dirtyFromBlock >= 0) {
        const QTextBlock from = document()->findBlockByNumber(m_dirtyFromBlock);
        if (!from.isValid()) {
            viewport()->update();
        } else {
            const int top = int(blockBoundingGeometry(from).translated(contentOffset()).top());
            if (top < viewport()->height())
                viewport()->update(QRect(0, std::max(0, top), viewport()->width(), viewport()->height()));
        }
    }
    m_viewDirty = false;
    m_dirtyFromBlock = -1;
    bar->setAttribute(Qt::WA_UpdatesDisabled, barQuiet);
    if (barState() != m_barShown)
        m_barPending = true;
    // The scroll bar of a tall pane costs more to paint than the rows; a slider that moves by
    // a row a line is not worth sixty paints a second. It follows ten times a second, and
    // once more after the last change. Once the pane trims, a line in and a line out leave
    // the bar as it was: nothing to paint.
    if (m_barPending && !barQuiet) {
        const qint64 since = m_sinceBar.elapsed();
        if (barState() == m_barShown) {
            m_barPending = false;
        } else if (since >= kBarIntervalMs) {
            m_barPending = false;
            m_sinceBar.restart();
            bar->update();
        } else if (!m_frame->isActive()) {
            m_frame->start(int(kBarIntervalMs - since));
        }
    }
}

void ConversationLog::caretToEnd()
{
    const QTextCursor caret = textCursor();
    if (!caret.hasSelection() && caret.atEnd())
        return; // insertions at the end carry the caret along
    const bool wasInternal = m_internalEdit;
    m_internalEdit = true;
    beginQuietEdit();
    QTextCursor end(document());
    end.setPosition(document()->characterCount() - 1);
    setTextCursor(end);
    endQuietEdit();
    m_internalEdit = wasInternal;
}

void ConversationLog::renderItems(const QString &text, const QTextCharFormat &format, SmilePictureSource &smiles,
                                  const std::function<void(bool)> &onSwitch)
{
    const SmileItems items = SmileScanner::scan(text);
    const QChar *base = text.constData();
    qsizetype pos = 0;
    // Items between two switches go in as one edit, so the pane lays the line out once
    // rather than once per picture; what the user sees is the same.
    size_t i = 0;
    while (i < items.size()) {
        size_t groupEnd = i;
        while (groupEnd < items.size() && !std::holds_alternative<ReadOnlySwitch>(items[groupEnd]))
            ++groupEnd;
        if (groupEnd > i) {
            insertAtEnd([&](QTextCursor &c) {
                for (size_t k = i; k < groupEnd; ++k) {
                    if (const auto *t = std::get_if<SmileText>(&items[k])) {
                        pos = (t->text.constData() - base) + t->text.size();
                        c.insertText(t->text.toString(), format);
                    } else if (const auto *p = std::get_if<SmilePicture>(&items[k])) {
                        const QString code = text.mid(pos, p->codeLength);
                        pos += p->codeLength;
                        if (!smiles.hasSet()) {
                            c.insertText(code, format);
                            continue;
                        }
                        const QString name = smiles.resourceName(p->index);
                        const QUrl url(name);
                        if (document()->resource(QTextDocument::ImageResource, url).isNull())
                            document()->addResource(QTextDocument::ImageResource, url, smiles.picture(p->index));
                        // The picture carries the message font too, so that whatever follows it
                        // (a notice takes the format at the end) sees the face and style of the line.
                        QTextImageFormat image;
                        image.merge(format);
                        image.setName(name);
                        const QSize size = smiles.pictureSize();
                        image.setWidth(size.width());
                        image.setHeight(size.height());
                        image.setVerticalAlignment(QTextCharFormat::AlignBaseline);
                        image.setToolTip(code);
                        c.insertImage(image);
                    }
                }
            });
            caretToEnd();
        }
        i = groupEnd;
        if (i < items.size()) {
            if (onSwitch)
                onSwitch(std::get<ReadOnlySwitch>(items[i]).on);
            ++i;
        }
    }
}

void ConversationLog::appendColouredLine(const QString &text, const QColor &colour, bool local)
{
    insertAtEnd([&](QTextCursor &c) {
        QTextCharFormat f = textFormatOf(c.charFormat());
        f.setForeground(colour);
        f.setFontPointSize(9);
        if (local)
            f.setProperty(kLocalOnlyProperty, true);
        else
            f.clearProperty(kLocalOnlyProperty);
        const bool empty = document()->isEmpty();
        const QTextBlock last = document()->lastBlock();
        const bool endsWithBreak = last.length() <= 1 && last.previous().isValid();
        if (empty || endsWithBreak)
            c.insertText(text + QStringLiteral("\r\n"), f);
        else
            c.insertText(QStringLiteral("\r\n") + text, f);
    });
    caretToEnd();
}

void ConversationLog::scrollToEnd()
{
    caretToEnd();
    m_scrollPending = true;
    scheduleFrame();
}

void ConversationLog::setReadOnlyFlashing(bool readOnly, const std::function<void()> &repaintAndWait)
{
    if (isReadOnly() == readOnly)
        return;
    showPendingFrame(); // the flash is seen over what the pane holds now
    const QPalette normal = palette();
    QPalette flash = normal;
    flash.setColor(QPalette::Base, readOnly ? QColor(255, 0, 0) : QColor(255, 255, 0));
    setPalette(flash);
    if (repaintAndWait)
        repaintAndWait();
    setReadOnly(readOnly);
    setPalette(normal);
}

platform::Result<> ConversationLog::saveHistory(const QString &path)
{
    applyHeldFont();
    return ::saveHistory(*document(), path);
}

bool ConversationLog::loadHistory(const QString &path)
{
    m_internalEdit = true;
    applyHeldFont();
    const LoadResult r = ::loadHistory(*document(), path);
    m_internalEdit = false;
    m_rowsValid = false;
    trim();
    if (r != LoadResult::Failed)
        scrollToEnd();
    return r != LoadResult::Failed;
}

void ConversationLog::clearLog()
{
    m_internalEdit = true;
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    c.setCharFormat(QTextCharFormat());
    m_internalEdit = false;
    m_rowsValid = true;
}

// ---------------------------------------------------------------------------------------
// Events

void ConversationLog::keyPressEvent(QKeyEvent *event)
{
    applyHeldFont(); // typed into an empty pane that was made editable
    Q_EMIT keyWentDown(event->key());
    QPlainTextEdit::keyPressEvent(event);
}

QString ConversationLog::linkAt(const QPoint &viewportPos) const
{
    const QTextCursor at = cursorForPosition(viewportPos);
    const QTextBlock block = at.block();
    if (!block.isValid())
        return {};
    const QString text = block.text();
    const int p = at.positionInBlock();
    QString found;
    PaneHighlighter::forEachLink(text, [&](qsizetype start, qsizetype len) {
        if (!found.isEmpty() || p < start || p > start + len)
            return;
        QTextCursor a(block), b(block);
        a.setPosition(block.position() + int(start));
        b.setPosition(block.position() + int(start + len));
        const QRect ra = cursorRect(a), rb = cursorRect(b);
        if (ra.top() == rb.top()) {
            if (viewportPos.x() < ra.left() || viewportPos.x() > rb.left() || viewportPos.y() < ra.top()
                || viewportPos.y() > ra.bottom())
                return;
        }
        found = text.mid(start, len);
    });
    return found;
}

void ConversationLog::mousePressEvent(QMouseEvent *event)
{
    m_pressedLink = (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
                        ? linkAt(event->position().toPoint())
                        : QString();
    QPlainTextEdit::mousePressEvent(event);
}

void ConversationLog::mouseReleaseEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    if (m_pressedLink.isEmpty() || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    const QString link = linkAt(event->position().toPoint());
    const bool same = link == m_pressedLink;
    m_pressedLink.clear();
    // A left drag that selected text is selecting, not a click; the right button never
    // selects, so a selection elsewhere in the pane does not stand in its way.
    if (same && (event->button() == Qt::RightButton || !textCursor().hasSelection()))
        Q_EMIT linkActivated(link);
}

void ConversationLog::mouseMoveEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        viewport()->setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void ConversationLog::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click on a link opens the link, as a left click does.
    if (event->reason() == QContextMenuEvent::Mouse && !m_pressedLink.isEmpty())
        return;
    contextMenu()->popup(event->globalPos());
}

void ConversationLog::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    if (viewport()->width() != m_laidOutWidth) {
        m_laidOutWidth = viewport()->width();
        m_rowsValid = false;
    }
}

void ConversationLog::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    // Changes made while hidden took the ordinary way; the end is what the pane shows.
    m_scrollPending = true;
    scheduleFrame();
}

void ConversationLog::changeEvent(QEvent *event)
{
    // An empty pane lays nothing out in its font, yet a change of font makes the document
    // load the face at once: start-up sets the base and then the user's family before there
    // is a line to show. The change is held until the first line comes (or the file is
    // read or written).
    if (event->type() == QEvent::FontChange && document()->isEmpty()) {
        QAbstractScrollArea::changeEvent(event); // NOLINT(bugprone-parent-virtual-call): not QPlainTextEdit's
        m_fontHeld = true;
        m_rowsValid = false;
        return;
    }
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_rowsValid = false;
    // A theme change: the notices and links take the colours that read on the new ground.
    if (event->type() == QEvent::PaletteChange)
        m_highlighter->setColours(ThemeEngine::paletteOf(palette()));
}

QMenu *ConversationLog::contextMenu()
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu2"));
    QAction *copyAct = m_menu->addAction(QStringLiteral("Копировать"), this, &QPlainTextEdit::copy);
    copyAct->setObjectName(QStringLiteral("Copy1"));
    QAction *copyAll = m_menu->addAction(QStringLiteral("Копировать все"), this, [this] {
        selectAll();
        copy();
    });
    copyAll->setObjectName(QStringLiteral("CopyAll1"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Найти..."), this, &ConversationLog::findText)
        ->setObjectName(QStringLiteral("Find2"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Очистить"), this, &ConversationLog::clearLog)
        ->setObjectName(QStringLiteral("Clear2"));
    m_menu->addAction(QStringLiteral("Выделить все"), this, &QPlainTextEdit::selectAll)
        ->setObjectName(QStringLiteral("SelectAll1"));
    connect(m_menu, &QMenu::aboutToShow, this, [this, copyAct] { copyAct->setEnabled(textCursor().hasSelection()); });
    return m_menu;
}

// ---------------------------------------------------------------------------------------
// Find

void ConversationLog::findText()
{
    if (!m_findDialog) {
        m_findDialog = new PaneFindDialog(this);
        connect(m_findDialog, &PaneFindDialog::findNext, this, &ConversationLog::searchNext);
    }
    m_findDialog->showForSearch();
}

// A search goes over the whole pane: a new one starts at the end (the newest lines), the next
// one goes on from the match it found, and either wraps round at the top or the bottom. Only
// text that is nowhere in the pane is "not found". A selection or a caret of the user's own
// is no starting point: the user reads the pane by clicking in it, and a search from there
// would miss what is right before their eyes.
void ConversationLog::searchNext()
{
    const QString needle = m_findDialog->searchText();
    if (needle.isEmpty())
        return;
    const QTextDocument::FindFlags flags = m_findDialog->flags();
    const bool backward = flags.testFlag(QTextDocument::FindBackward);
    const QTextCursor current = textCursor();
    const bool goingOn = current.hasSelection() && m_lastMatch.hasSelection()
                         && current.selectionStart() == m_lastMatch.selectionStart()
                         && current.selectionEnd() == m_lastMatch.selectionEnd();
    QTextCursor from(document());
    from.movePosition(QTextCursor::End);
    if (goingOn)
        from = current;
    QTextCursor found = document()->find(needle, from, flags);
    if (found.isNull()) {
        QTextCursor round(document());
        round.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = document()->find(needle, round, flags);
    }
    if (found.isNull()) {
        const QString text = QStringLiteral("Текст \"%1\" не найден.").arg(needle);
        if (notFoundHook)
            notFoundHook(m_findDialog, text);
        else
            QMessageBox::warning(m_findDialog, kApplicationTitle.toString(), text, QMessageBox::Ok);
        return;
    }
    m_lastMatch = found;
    setTextCursor(found);
    ensureCursorVisible();
}

QDialog *ConversationLog::findDialog() const { return m_findDialog; }

void ConversationLog::markMention(const QTextCursor &span) { m_highlighter->markMention(span); }

bool ConversationLog::isMention(const QTextBlock &block) const { return m_highlighter->isMention(block); }
