#include "desktop/FontWarmup.h"

#include <system_error>

#ifdef ZARNIK_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

FontWarmup::FontWarmup()
{
#ifdef ZARNIK_HAVE_FONTCONFIG
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread to be had: the configuration is read when first needed, as without this.
    }
#endif
}

} // namespace platform
