#include "ui/InputBox.h"

#include "ui/UiParts.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>

#include <algorithm>

// The pictures live in the static UI library; a reference keeps the linker from dropping them.
static void initInputBoxResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(resources_2x);
}

InputBox::InputBox(QWidget *parent) : QPlainTextEdit(parent)
{
    initInputBoxResources();
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::undoAvailable, this, [this](bool on) { m_undoAvailable = on; });
    buildMenu();
}

void InputBox::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu3"));
    auto item = [this](const char *name, const QString &caption, const QKeySequence &keys, const char *picture = nullptr) {
        QAction *a = m_menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        // The keys are the box's own; shown here as a reminder, they act only while the menu is open.
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut);
        if (picture)
            a->setIcon(uiparts::icon(picture));
        return a;
    };
    m_cut = item("N12", QStringLiteral("Вырезать"), QKeySequence::Cut);
    m_copy = item("N13", QStringLiteral("Копировать"), QKeySequence::Copy, "copy");
    m_paste = item("N14", QStringLiteral("Вставить"), QKeySequence::Paste);
    m_delete = item("N15", QStringLiteral("Удалить"), QKeySequence::Delete);
    m_menu->addSeparator();
    // Hidden: its command is on the tool bar, its keys (handled by the box) work all the same.
    m_addLine = item("Addline2", QStringLiteral("Добавить строку"), QKeySequence(Qt::CTRL | Qt::Key_Return), "addline");
    m_addLine->setVisible(false);
    m_menu->addSeparator()->setVisible(false);
    m_clear = item("N19", QStringLiteral("Очистить"), QKeySequence(), "clear");
    m_selectAll = item("N18", QStringLiteral("Выделить все"), QKeySequence::SelectAll);
    m_menu->addSeparator();
    m_undo = item("N16", QStringLiteral("Отмена"), QKeySequence::Undo);

    connect(m_cut, &QAction::triggered, this, &QPlainTextEdit::cut);
    connect(m_copy, &QAction::triggered, this, &QPlainTextEdit::copy);
    connect(m_paste, &QAction::triggered, this, &QPlainTextEdit::paste);
    connect(m_delete, &QAction::triggered, this, [this] {
        QTextCursor c = textCursor();
        c.removeSelectedText();
        setTextCursor(c);
    });
    connect(m_addLine, &QAction::triggered, this, &InputBox::addLineRequested);
    connect(m_clear, &QAction::triggered, this, &InputBox::clearText);
    connect(m_selectAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    connect(m_undo, &QAction::triggered, this, &QPlainTextEdit::undo);
    connect(m_menu, &QMenu::aboutToShow, this, &InputBox::updateMenu);
}

// As any editor does: nothing to cut or copy without a selection, nothing to change in a
// read-only box, nothing to clear or select in an empty one.
void InputBox::updateMenu()
{
    const bool selection = textCursor().hasSelection();
    const bool editable = !isReadOnly();
    const bool empty = document()->isEmpty();
    m_cut->setEnabled(selection && editable);
    m_copy->setEnabled(selection);
    m_paste->setEnabled(canPaste());
    m_delete->setEnabled(selection && editable);
    m_addLine->setEnabled(editable);
    m_clear->setEnabled(!empty && editable);
    m_selectAll->setEnabled(!empty);
    m_undo->setEnabled(m_undoAvailable && editable);
}

// Removes the text as an edit of its own, so that "Отмена" brings it back; QPlainTextEdit's
// clear() would also forget the undo history.
void InputBox::clearText()
{
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    setTextCursor(c);
}

void InputBox::applyEdit(const BoxEdit &edit)
{
    if (!edit.changed)
        return;
    QTextCursor c(document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(edit.text);
    c.endEditBlock();
    const int size = int(edit.text.size());
    const int start = std::clamp(edit.selectionStart, 0, size);
    c.setPosition(start);
    c.setPosition(std::clamp(start + edit.selectionLength, start, size), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void InputBox::addLine()
{
    applyEdit(::addLine(toPlainText(), textCursor().position()));
}

void InputBox::quoteText()
{
    const QTextCursor c = textCursor();
    applyEdit(quote(toPlainText(), c.selectionStart(), c.selectionEnd() - c.selectionStart()));
}

void InputBox::transformText(CharacterTable table)
{
    applyEdit(transformLines(toPlainText(), table));
}

void InputBox::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        Q_EMIT addLineRequested();
        event->accept();
        return;
    }
    if (enter) {
        Q_EMIT sendRequested();
        Q_EMIT keyWentDown(event->key());
        event->accept();
        return;
    }
    Q_EMIT keyWentDown(event->key());
    QPlainTextEdit::keyPressEvent(event);
}

void InputBox::contextMenuEvent(QContextMenuEvent *event)
{
    m_menu->popup(event->globalPos());
    event->accept();
}
