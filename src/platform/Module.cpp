#include "platform/Module.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

void *openModule(const QString &path, QString *error)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error)
        *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

} // namespace platform
