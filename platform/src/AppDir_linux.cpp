/*
 * Finds the folder and base name of the running program from the /proc/self/exe link, read again
 * on each call. A folder set through SetExecutableDirOverride takes precedence for both folder
 * getters, but not for the path or the base name; a mutex guards the stored string.
 */
#include "platform/AppDir.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

std::mutex& OverrideMutex()
{
    static std::mutex m;
    return m;
}

std::string& OverrideDir()
{
    static std::string dir;
    return dir;
}

} // namespace

std::string ExecutablePathNative()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long target silently, so a full buffer counts as too short and is
        // doubled, from 4096 bytes up to 1 MiB.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string ParentOfPath(const std::string& path)
{
    const auto pos = path.find_last_of('/');
    // A bare name or an empty path comes back unchanged.
    if (pos == std::string::npos)
        return path;
    if (pos == 0)
        return std::string("/");
    return path.substr(0, pos);
}

std::string ExecutableDirNative()
{
    {
        std::lock_guard<std::mutex> lock(OverrideMutex());
        if (!OverrideDir().empty())
            return OverrideDir();
    }
    return ParentOfPath(ExecutablePathNative());
}

QString ExecutableDir()
{
    return QString::fromStdString(ExecutableDirNative());
}

QString ExecutableBaseName()
{
    const std::string path = ExecutablePathNative();
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cut at the first dot, so "tool.bin.debug" gives "tool".
    const auto dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return QString::fromStdString(name);
}

void SetExecutableDirOverride(const QString& dir)
{
    std::string native = dir.toStdString();
    // Stops at one character so that "/" survives; an empty dir removes the override.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    std::lock_guard<std::mutex> lock(OverrideMutex());
    OverrideDir() = native;
}

QString SharedLibrarySuffix()
{
    return QStringLiteral(".so");
}

} // namespace Platform
