#include "ui/InputBox.h"

#include <QKeyEvent>

InputBox::InputBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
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
