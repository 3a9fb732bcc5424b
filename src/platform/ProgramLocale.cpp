#include "platform/ProgramLocale.h"

#include <QByteArray>

#include <clocale>
#include <locale.h>

namespace platform {

namespace {

bool isRussian(const QByteArray &name) { return name.startsWith("ru"); }

bool systemHasLocale(const char *name)
{
    const locale_t l = newlocale(LC_TIME_MASK, name, locale_t(nullptr));
    if (!l)
        return false;
    freelocale(l);
    return true;
}

} // namespace

void preferRussianLocale()
{
    if (!qgetenv("LC_ALL").isEmpty())
        return;
    const QByteArray languages = qgetenv("LANGUAGE");
    if (!isRussian(languages))
        qputenv("LANGUAGE", languages.isEmpty() ? QByteArray("ru") : "ru:" + languages);
    const QByteArray time = qEnvironmentVariableIsSet("LC_TIME") ? qgetenv("LC_TIME") : qgetenv("LANG");
    if (!isRussian(time)) {
        for (const char *name : {"ru_RU.UTF-8", "ru_RU.utf8"}) {
            if (systemHasLocale(name)) {
                qputenv("LC_TIME", name);
                break;
            }
        }
    }
}

} // namespace platform
