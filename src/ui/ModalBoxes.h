#pragma once

#include "protocol/Dispatch.h"

#include <QString>

class QWidget;

// The modal boxes of the main window: they return once the user closed them.
void showModalBox(QWidget *parent, BoxKind kind, const QString &caption, const QString &text);
// The answer, or `defaultText` when the user cancelled.
QString askLine(QWidget *parent, const QString &title, const QString &prompt, const QString &defaultText);
