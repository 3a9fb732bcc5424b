#pragma once

#include <QString>

namespace platform {

// Opens a library of the program's own (a module beside it, see shippedFile) for the rest of
// the run, with every symbol bound at once; null when it can't, with the loader's reason in
// `error` when one is asked for. Modules are never closed: what they made lives to the end.
void *openModule(const QString &path, QString *error = nullptr);

} // namespace platform
