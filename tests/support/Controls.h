#pragma once

#include <QObject>
#include <QString>

// A window's control found by its control name (its objectName), as a script or a screen
// reader finds it.
template <class T>
T *control(const QObject &root, const char *name)
{
    return root.findChild<T *>(QLatin1String(name));
}
