#pragma once

#include "IconShapes.h"

#include <QList>

namespace art {

// Pictures of menu items, tool buttons and the top panel (16 px, large variants 24/32).
QList<IconJob> menuIconJobs();
// Everything else the windows show: program picture, pop-up, profile, user list header,
// server directory rows.
QList<IconJob> pictureIconJobs();

} // namespace art
