#pragma once

#include "IconShapes.h"

#include <QByteArray>
#include <QList>

namespace art {

// Pictures of menu items, tool buttons and the top panel (16 px, large variants 24/32).
QList<IconJob> menuIconJobs();
// Everything else the windows show: program picture, pop-up, profile, user list header,
// server directory rows.
QList<IconJob> pictureIconJobs();
// The program picture for the desktop's icon theme: "<n>x<n>/zarnik-client.png", 16 to 256.
QList<IconJob> desktopIconJobs();
// The same picture as a scalable (SVG) file, made of the same outlines.
QByteArray appIconSvg();
// Draws the program picture in a 32 x 32 design grid at the painter's origin.
void paintAppIcon(QPainter &p);

} // namespace art
