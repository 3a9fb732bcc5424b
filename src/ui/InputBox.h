#pragma once

#include "conversation/TextTransforms.h"

#include <QPlainTextEdit>

class QAction;
class QMenu;

// The multi-line input box. Key presses are reported before the key's character reaches
// the box; Enter (with or without Shift) sends and never leaves its line break behind;
// Ctrl+Enter asks for an added line.
//
// Its context menu (PopupMenu3) is the program's own, in Russian; Qt's standard menu never
// shows. The text commands of the input area change the box through the functions here, each
// as one edit: one change notification, and "Отмена" takes it back whole.
class InputBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit InputBox(QWidget *parent = nullptr);

    QMenu *contextMenu() const { return m_menu; }

    // "Добавить строку": an empty line below the caret's line, the caret on it.
    void addLine();
    // "Цитировать": the selection, or the whole text, in double quotes.
    void quoteText();
    // "Транслит" and "Перекодировать": every line through the table.
    void transformText(CharacterTable table);
    // Puts an edit of the box's text on screen as one change; nothing for an edit that changes nothing.
    void applyEdit(const BoxEdit &edit);

Q_SIGNALS:
    void keyWentDown(int key);
    void sendRequested();
    // Ctrl+Enter and the menu's hidden "Добавить строку": the window runs its add-line command.
    void addLineRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildMenu();
    void updateMenu();
    void clearText();

    QMenu *m_menu = nullptr;
    QAction *m_cut = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_addLine = nullptr;
    QAction *m_clear = nullptr;
    QAction *m_selectAll = nullptr;
    QAction *m_undo = nullptr;
    bool m_undoAvailable = false;
};
