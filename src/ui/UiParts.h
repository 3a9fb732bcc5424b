#pragma once

#include <QIcon>
#include <QString>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

// Small helpers the main window's parts share.
namespace uiparts {

QIcon icon(const char *name);
// A menu item with its control name and, when given, its picture.
QAction *menuAction(QMenu *menu, const char *objectName, const QString &text, const char *iconName = nullptr);
// A picture-only button, found by its hint.
QToolButton *toolButton(QWidget *parent, const char *objectName, const QString &hint, const char *iconName);

} // namespace uiparts
