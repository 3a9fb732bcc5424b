#pragma once

#include "platform/Result.h"

#include <QString>

namespace platform {

// Opens a library of the program's own (a module beside it, see shippedFile) for the rest of
// the run, with every symbol bound at once; the loader's reason when it can't. Modules are
// never closed: what they made lives to the end.
Result<void *> openModule(const QString &path);

} // namespace platform
