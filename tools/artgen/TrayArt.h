#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace art {

// The tray icon: the program picture with the user's status as a badge in the lower right
// corner, and, while private messages wait unread, a red mark in the upper right corner.
// Offline greys the program picture out.
inline constexpr int kTraySizes[] = {16, 22, 24, 32, 48};

// "tray_<status><size>.png" and "tray_<status>_unread<size>.png"; status is one of
// online, away, notavailable, offline, freeforchat, donotdisturb (image-index order).
QString trayIconFile(int status, bool unread, int size);
QImage trayIcon(int status, bool unread, int size, int scale = 1);

} // namespace art
