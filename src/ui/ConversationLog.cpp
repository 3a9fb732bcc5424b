#include "ui/ConversationLog.h"

#include "conversation/HistoryFile.h"
#include "conversation/RtfWriter.h"
#include "conversation/SmileCodes.h"
#include "conversation/SmileScanner.h"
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
#include <QTimer>
#include <QUrl>

std::function<void(QWidget *, const QString &)> ConversationLog::notFoundHook;

namespace {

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

int ConversationLog::rowsOf(const QTextBlock &block) const
{
    if (!block.isValid())
        return 0;
    if (block.length() <= 1 && !block.next().isValid())
        return 0;   // the empty line after a final line break
    document()->documentLayout()->blockBoundingRect(block);   // lays the block out if needed
    return std::max(1, block.layout()->lineCount());
}

void ConversationLog::recountRows()
{
    int rows = 0;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        rows += rowsOf(b);
    m_rows = rows;
    m_rowsValid = true;
}

int ConversationLog::layoutRowCount()
{
    if (!m_rowsValid)
        recountRows();
    return m_rows;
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
    while (m_rows > limit) {
        QTextBlock first = document()->firstBlock();
        const int rows = rowsOf(first);
        if (rows == 0)
            break;
        const int excess = m_rows - limit;
        int end;
        int removed = rows;
        bool wholeBlock = false;
        if (rows <= excess || rows == 1) {
            if (!first.next().isValid())
                break;
            // The whole lines that go, in one deletion: a long history loaded at connect
            // would otherwise take one change (and one layout pass) per line.
            QTextBlock last = first;
            while (last.next().next().isValid()) {
                const int more = rowsOf(last.next());
                if (more == 0 || removed + more > excess)
                    break;
                removed += more;
                last = last.next();
            }
            end = last.next().position();
            wholeBlock = true;
        } else {
            // Several leading rows of one wrapped line go in one deletion: the rest wraps
            // exactly as it would after deleting them one at a time, since a line is laid
            // out from the start of its row.
            end = first.position() + first.layout()->lineAt(excess).textStart();
        }
        if (end <= 0)
            break;
        QTextCursor c(document());
        c.setPosition(0);
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        m_rows -= removed;
        if (!wholeBlock)
            m_rows += rowsOf(document()->firstBlock());
    }
    m_internalEdit = wasInternal;
    m_trimming = false;
}

void ConversationLog::insertAtEnd(const std::function<void(QTextCursor &)> &insert)
{
    if (!m_rowsValid)
        recountRows();
    QTextBlock last = document()->lastBlock();
    const int firstChanged = last.blockNumber();
    m_rows -= rowsOf(last);
    const bool wasInternal = m_internalEdit;
    m_internalEdit = true;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    insert(c);
    c.endEditBlock();
    m_internalEdit = wasInternal;
    for (QTextBlock b = document()->findBlockByNumber(firstChanged); b.isValid(); b = b.next())
        m_rows += rowsOf(b);
    trim();
    holdPainting();
}

// A server can send thousands of lines a second, each in a read of its own, and painting the
// pane after every one would cost more than handling it. Painting is held back for one
// frame after an insertion, so a burst is painted about sixty times a second.
void ConversationLog::holdPainting()
{
    if (m_paintHeld || !isVisible())
        return;
    m_paintHeld = true;
    setUpdatesEnabled(false);
    QTimer::singleShot(16, this, &ConversationLog::releasePainting);
}

void ConversationLog::releasePainting()
{
    if (!m_paintHeld)
        return;
    m_paintHeld = false;
    setUpdatesEnabled(true);
}

void ConversationLog::showEnd()
{
    const bool wasInternal = m_internalEdit;
    m_internalEdit = true;
    moveCursor(QTextCursor::End);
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
            showEnd();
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
    showEnd();
}

void ConversationLog::scrollToEnd()
{
    showEnd();
    ensureCursorVisible();
}

void ConversationLog::setReadOnlyFlashing(bool readOnly, const std::function<void()> &repaintAndWait)
{
    if (isReadOnly() == readOnly)
        return;
    releasePainting();   // the flash must be seen
    const QPalette normal = palette();
    QPalette flash = normal;
    flash.setColor(QPalette::Base, readOnly ? QColor(255, 0, 0) : QColor(255, 255, 0));
    setPalette(flash);
    if (repaintAndWait)
        repaintAndWait();
    setReadOnly(readOnly);
    setPalette(normal);
}

bool ConversationLog::saveHistory(const QString &path, QString *error)
{
    return ::saveHistory(*document(), path, error);
}

bool ConversationLog::loadHistory(const QString &path)
{
    m_internalEdit = true;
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
    m_rows = 0;
    m_rowsValid = true;
}

// ---------------------------------------------------------------------------------------
// Events

void ConversationLog::keyPressEvent(QKeyEvent *event)
{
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

void ConversationLog::changeEvent(QEvent *event)
{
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

void ConversationLog::searchNext()
{
    const QString needle = m_findDialog->searchText();
    if (needle.isEmpty())
        return;
    const QTextCursor found = document()->find(needle, textCursor(), m_findDialog->flags());
    if (found.isNull()) {
        const QString text = QStringLiteral("Текст \"%1\" не найден.").arg(needle);
        if (notFoundHook)
            notFoundHook(m_findDialog, text);
        else
            QMessageBox::warning(m_findDialog, kApplicationTitle.toString(), text, QMessageBox::Ok);
        return;
    }
    setTextCursor(found);
    ensureCursorVisible();
}

QDialog *ConversationLog::findDialog() const { return m_findDialog; }
