/*
 * Checks files and folders before they are used, and reads small files whole. ReadSmallRegularFile
 * judges the descriptor it has opened, so its checks and the bytes concern the same file. The
 * other checks go by lstat, which does not follow a link as the last component. EnsurePrivateDir
 * creates a folder and then puts it, new or old, through IsTrustedDir.
 */
#include "platform/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

bool ReadSmallRegularFile(const QString& path, qint64 maxBytes, QByteArray* content)
{
    if (path.isEmpty() || maxBytes < 0)
        return false;
    // O_NOFOLLOW refuses a link as the last component; O_NONBLOCK keeps a FIFO from
    // blocking the open before fstat turns it away.
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return false;
    }
    QByteArray bytes;
    bytes.resize(int(maxBytes) + 1);
    qint64 total = 0;
    // Read one byte past the cap so a file that grew after fstat is noticed.
    while (total <= maxBytes) {
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(maxBytes + 1 - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        total += n;
    }
    ::close(fd);
    if (total > maxBytes)
        return false;
    bytes.resize(int(total));
    // Reached only on success, so a refused file leaves the caller's bytes untouched.
    if (content)
        *content = bytes;
    return true;
}

bool IsSmallRegularFile(const QString& path, qint64 maxBytes)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(Native(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_size <= maxBytes;
}

bool IsTrustedDir(const QString& path, bool closed)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(Native(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // For mode 0755 the closed mask 077 leaves 055 and refuses, while the other mask 022 leaves 0
    // and accepts.
    const mode_t forbidden = closed ? mode_t(S_IRWXG | S_IRWXO) : mode_t(S_IWGRP | S_IWOTH);
    return (st.st_mode & forbidden) == 0;
}

bool EnsurePrivateDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    // An existing path is no failure yet: IsTrustedDir then refuses a link, another user's folder
    // or one open to others, and its mode is not corrected.
    if (::mkdir(Native(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsTrustedDir(path, true);
}

} // namespace Platform
