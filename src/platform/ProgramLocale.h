#pragma once

namespace platform {

// The program's window is Russian whatever the desktop's language. Qt's own dialogs (the
// file dialog of "Отправить файл") take their file types and dates from the environment's
// locale, not from the translations: this makes the environment ask for Russian there.
// The language list comes first (file types, and the desktop's own dialogs), the date format
// only where the system has a Russian locale, since naming a locale the C library lacks
// would make it drop every setting of the environment. Call before the application object
// exists; a locale fixed for everything (LC_ALL) is left as the user set it.
void preferRussianLocale();

} // namespace platform
