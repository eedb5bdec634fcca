#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define CANTORA_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CANTORA_LEAK_CHECK_AT_END 1
#endif
#endif
#ifdef CANTORA_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

namespace Platform {

// Ends the process once everything that holds user data is closed, without running global
// destructors. Qt Multimedia's PulseAudio engine, a global of its plug-in, tears its server
// connection down at exit without holding its main-loop lock; a server event arriving in that
// moment (the sink going idle after our last stream closed) aborts the process. Skipping
// the teardown is safe: the kernel closes the socket and releases our locks.
[[noreturn]] inline void EndProcess(int code)
{
    std::fflush(nullptr);
#ifdef CANTORA_LEAK_CHECK_AT_END
    // LeakSanitizer checks from an exit handler, which _Exit skips; it checks here instead (when
    // enabled), and ends the process with its own exit code if anything leaked. What the
    // globals still hold is reachable at this point, as it is at a normal exit.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace Platform
