#include "platform/FileProbe.h"

#include <QFile>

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

} // namespace Platform
