/*
 * Defines stat, open and rename in front of the C library's own; each calls the next definition,
 * then reports the path to AfterLook before returning the result. AfterLook runs the armed action
 * once, when path and kind of look match. Arming and firing share the globals under g_mutex.
 */
#include "SwapOnLook.h"

#include <QFile>

#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <cstdio>
#include <sys/stat.h>

namespace {

std::mutex g_mutex;
std::string g_path;               // under g_mutex; empty when not armed
std::function<void()> g_action;   // under g_mutex
std::atomic<bool> g_armed{false}; // a quick look before the lock
std::atomic<bool> g_fired{false};
SwapLook g_look = SwapLook::Any; // under g_mutex

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void AfterLook(const char* path, SwapLook look)
{
    if (!g_armed.load() || !path)
        return;
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Paths are compared as text, so another spelling of the same file does not fire.
        if (g_path.empty() || g_path != path || (g_look != SwapLook::Any && g_look != look))
            return;
        g_path.clear();
        g_armed.store(false);
        // The hook is disarmed and the action run outside the lock, because the action may itself
        // call open, stat or rename and so come back here; locking the mutex again on this thread
        // would be an error.
        action = std::move(g_action);
    }
    if (action)
        action();
    g_fired.store(true);
}

} // namespace

void ArmSwapOnLook(const QString& path, std::function<void()> action, SwapLook look)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_look = look;
    g_path = QFile::encodeName(path).toStdString();
    g_action = std::move(action);
    g_fired.store(false);
    g_armed.store(true);
}

bool SwapOnLookFired()
{
    return g_fired.load();
}

extern "C" int stat(const char* path, struct stat* info)
{
    using Stat = int (*)(const char*, struct stat*);
    static const Stat next = Next<Stat>("stat");
    const int result = next(path, info);
    AfterLook(path, SwapLook::Any);
    return result;
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The caller passes a mode only with these flags, and reading an absent argument is undefined.
    // O_TMPFILE consists of several bits, so all of them are compared.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    using Open = int (*)(const char*, int, ...);
    static const Open next = Next<Open>("open");
    const int fd = next(path, flags, mode);
    AfterLook(path, SwapLook::Any);
    return fd;
}

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename next = Next<Rename>("rename");
    const int result = next(from, to);
    AfterLook(from, SwapLook::Rename);
    return result;
}
