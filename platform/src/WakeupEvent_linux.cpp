#include "platform/WakeupEvent.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform {

WakeupEvent::WakeupEvent()
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

WakeupEvent::~WakeupEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeupEvent::Raise()
{
    if (m_fd < 0)
        return;
    // The counter is far from full, and nothing else fails on a valid eventfd.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

bool WakeupEvent::Take()
{
    if (m_fd < 0)
        return false;
    uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, &count, sizeof count);
        if (n == sizeof count)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace Platform
