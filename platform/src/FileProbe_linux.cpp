#include "platform/FileProbe.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool IsReadableRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat before
    {};
    if (::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return false;
    // Non-blocking, and checked again on the open descriptor, so an entry swapped for a pipe
    // after the first look can neither block us nor pass.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat after
    {};
    const bool regular = ::fstat(fd, &after) == 0 && S_ISREG(after.st_mode);
    ::close(fd);
    return regular;
}

bool IsAbsentOrRegularFile(const QString& path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(info.st_mode);
}

bool OpenRegularFileForReading(QFile& file, const QString& path, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no path"));
    // A compiled-in resource is never a pipe or a device.
    if (path.startsWith(QLatin1Char(':'))) {
        file.setFileName(path);
        return file.open(QIODevice::ReadOnly) || fail(file.errorString());
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // Reads of a regular file never wait on a writer; the flag is only dropped for tidiness.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

OpenRegularFile::OpenRegularFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

OpenRegularFile::~OpenRegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string OpenRegularFile::AliasPath() const
{
    // The kernel's own name for a descriptor of this process; opening it opens the same file.
    return m_fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_fd);
}

std::wstring OpenRegularFile::WideAliasPath() const
{
    const std::string narrow = AliasPath();
    return std::wstring(narrow.begin(), narrow.end());
}

} // namespace Platform
