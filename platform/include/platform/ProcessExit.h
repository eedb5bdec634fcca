#pragma once

#include <cstdio>
#include <cstdlib>

namespace Platform {

// Ends the process once everything that holds user data is closed, without running global
// destructors. Qt Multimedia's PulseAudio engine, a global of its plug-in, tears its server
// connection down at exit without holding its main-loop lock; a server event arriving in that
// moment (the sink going idle after our last stream closed) aborts the process. Skipping
// the teardown is safe: the kernel closes the socket and releases our locks.
[[noreturn]] inline void EndProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace Platform
