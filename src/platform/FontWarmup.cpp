#include "platform/FontWarmup.h"

#include <thread>

#ifdef ZARNIK_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

struct FontWarmup::Thread {
    std::thread thread;
};

FontWarmup::FontWarmup()
{
#ifdef ZARNIK_HAVE_FONTCONFIG
    try {
        m_thread = std::make_unique<Thread>(Thread{std::thread([] { FcInit(); })});
    } catch (const std::system_error &) {
        // No thread to be had: the configuration is read when first needed, as without this.
    }
#endif
}

FontWarmup::~FontWarmup()
{
    if (m_thread && m_thread->thread.joinable())
        m_thread->thread.join();
}

} // namespace platform
