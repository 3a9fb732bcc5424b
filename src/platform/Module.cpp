#include "platform/Module.h"

#include <QFile>

#include <dlfcn.h>

namespace platform {

Result<void *> openModule(const QString &path)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failure(QString::fromLocal8Bit(dlerror()));
    return handle;
}

} // namespace platform
