#pragma once

#include "protocol/Dispatch.h"

#include <QString>

class QWidget;

// The modal boxes of the main window: they return once the user closed them.
void showModalBox(QWidget *parent, BoxKind kind, const QString &caption, const QString &text);
// A question with two buttons: true for `acceptButton`. The cautious answer is the default
// one, and closing the box gives it too. The box is "ChoiceBox", its buttons "ChoiceAccept"
// and "ChoiceCancel".
bool askChoiceBox(QWidget *parent, BoxKind kind, const QString &caption, const QString &text,
                  const QString &acceptButton, const QString &cancelButton);
// The answer, or `defaultText` when the user cancelled.
QString askLine(QWidget *parent, const QString &title, const QString &prompt, const QString &defaultText);
