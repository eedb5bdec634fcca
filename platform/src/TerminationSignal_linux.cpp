/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe, so that ordinary code can react to them
 * outside the signal handler. The first call of TerminationSignalFd creates the pipe and installs
 * the handler; TakeTerminationRequests empties the pipe and counts what was in it.
 */
#include "platform/TerminationSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Set before the handlers are installed, so a signal that arrives at once finds the pipe.
int g_writeFd = -1;

void OnTerminationSignal(int signal)
{
    // The handler may interrupt code that has yet to read its own errno.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a request; nothing more to say.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
    errno = saved;
}

} // namespace

namespace Platform {

int TerminationSignalFd()
{
    static std::once_flag once;
    static int readFd = -1;
    // Set-up runs once even if it fails; later calls then keep returning -1.
    std::call_once(once, []() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        g_writeFd = fds[1];
        struct sigaction action = {};
        action.sa_handler = &OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            if (::sigaction(signal, &action, nullptr) != 0) {
                ::close(fds[0]);
                ::close(fds[1]);
                g_writeFd = -1;
                return;
            }
        }
        readFd = fds[0];
    });
    return readFd;
}

int TakeTerminationRequests()
{
    const int fd = TerminationSignalFd();
    if (fd < 0)
        return 0;
    int taken = 0;
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n > 0) {
            // One byte is one signal: 20 waiting are read as 16 and then 4.
            taken += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The descriptor is non-blocking: EAGAIN means everything is read.
        return taken;
    }
}

} // namespace Platform
