#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

// Small helpers the main window's parts share.
namespace uiparts {

QIcon icon(const char *name);
// The picture ":/icons/<name>.png" for the screens the program is on: its own @2x drawing
// (device pixel ratio 2, the same logical size) where the screen is of high density.
QPixmap picture(const char *name);
// A menu item with its control name and, when given, its picture.
QAction *menuAction(QMenu *menu, const char *objectName, const QString &text, const char *iconName = nullptr);
// A picture-only button, found by its hint.
QToolButton *toolButton(QWidget *parent, const char *objectName, const QString &hint, const char *iconName);

} // namespace uiparts
