#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// The main window's bounds as the settings file holds them: any four integers.
struct StoredWindowBounds {
    int Left = 450;
    int Top = 350;
    int Width = 635;
    int Height = 450;
};

// Where the window opens: the stored bounds raised to the minimum size, then kept on the
// screen they overlap most (or the nearest one when they are off every screen) and within
// that screen's size, moved no further than needed. `screens` are the screens' available
// areas, the primary first; `frame` is what the window system adds around the window, so
// that the title bar stays on the screen too. A screen smaller than the minimum size gets
// the window at the minimum size at its top left corner.
//
// A stored height of 999999999 would otherwise make a window of the largest size the window
// system allows, far off the screen, and that size would be saved again at the end of the
// run; a window whose screen has gone would never be seen again.
QRect windowBoundsOnScreen(const StoredWindowBounds &stored, const QSize &minimum, const QList<QRect> &screens,
                           const QMargins &frame = {});
