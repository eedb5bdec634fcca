#include "platform/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace Platform {

FontWarmUp::FontWarmUp()
{
    try {
        m_thread = std::thread([]() { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: the GUI thread loads the configuration when it needs it.
    }
}

FontWarmUp::~FontWarmUp()
{
    Join();
}

void FontWarmUp::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Platform
