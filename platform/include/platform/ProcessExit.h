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

#if defined(__SANITIZE_THREAD__)
#define CANTORA_RACE_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CANTORA_RACE_CHECK_AT_END 1
#endif
#endif
#ifdef CANTORA_RACE_CHECK_AT_END
#include <unistd.h>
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
#ifdef CANTORA_RACE_CHECK_AT_END
    // The race detector's exit-time check (races reported without halting, threads never
    // joined) sets the exit code from its hook on _exit(2), which _Exit does not pass through.
    ::_exit(code);
#else
    std::_Exit(code);
#endif
}

} // namespace Platform
