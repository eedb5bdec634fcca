#include "platform/FileTail.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

void Fill(FileStamp* stamp, const struct stat& info)
{
    stamp->device = quint64(info.st_dev);
    stamp->inode = quint64(info.st_ino);
    stamp->size = qint64(info.st_size);
    stamp->changedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool WriteAllAt(int fd, const char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

} // namespace

bool StampOfFile(const QString& path, FileStamp* stamp)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    Fill(stamp, info);
    return true;
}

bool StampOfOpenFile(int handle, FileStamp* stamp)
{
    struct stat info
    {};
    if (handle < 0 || ::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    Fill(stamp, info);
    return true;
}

TailWrite RewriteFileTail(const QString& path, const FileStamp& expected, qint64 checkOffset, const QByteArray& check,
                          qint64 offset, const QByteArray& data, const QByteArray& restore, FileStamp* after)
{
    // Never through a link, never blocking on whatever may stand there now.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return TailWrite::NotSame;
    FileStamp now;
    struct stat info
    {};
    // A file with a second name is written whole, never in place: the other name (a copy kept
    // aside) must not change with it.
    bool same = StampOfOpenFile(fd, &now) && now == expected && checkOffset >= 0 && offset >= 0 && offset <= now.size
                && ::fstat(fd, &info) == 0 && info.st_nlink == 1;
    if (same && !check.isEmpty()) {
        QByteArray read(check.size(), '\0');
        same = ::pread(fd, read.data(), size_t(read.size()), off_t(checkOffset)) == read.size() && read == check;
    }
    if (!same) {
        ::close(fd);
        return TailWrite::NotSame;
    }

    bool written = WriteAllAt(fd, data.constData(), data.size(), offset);
    // As durable as a whole write, which syncs before it replaces the file.
    if (written)
        written = ::fdatasync(fd) == 0;
    else
        WriteAllAt(fd, restore.constData(), restore.size(), offset);
    const qint64 end = offset + (written ? data.size() : restore.size());
    if (now.size > end || !written) {
        while (::ftruncate(fd, off_t(end)) != 0 && errno == EINTR) {
        }
    }
    const bool stamped = written && StampOfOpenFile(fd, after) && after->size == end;
    ::close(fd);
    if (!written)
        return TailWrite::Failed;
    if (!stamped)
        *after = FileStamp();
    return TailWrite::Written;
}

bool AddFileName(const QString& path, const QString& newPath)
{
    struct stat info
    {};
    const QByteArray from = QFile::encodeName(path);
    if (::lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // link() neither follows a link at path nor replaces anything at newPath.
    return ::link(from.constData(), QFile::encodeName(newPath).constData()) == 0;
}

} // namespace Platform
