/*
 * Reads a file's user and group ids and applies such a pair to an open descriptor.
 */
#include "platform/FileOwner.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool ReadFileOwner(const QString& path, FileOwner* owner)
{
    struct stat info
    {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    if (owner) {
        owner->userId = qint64(info.st_uid);
        owner->groupId = qint64(info.st_gid);
    }
    return true;
}

bool GiveFileTo(int fd, const FileOwner& owner)
{
    if (fd < 0 || owner.userId < 0 || owner.groupId < 0)
        return false;
    // EPERM counts as success: an unprivileged process may not give files away, and the file then
    // keeps its owner.
    return ::fchown(fd, uid_t(owner.userId), gid_t(owner.groupId)) == 0 || errno == EPERM;
}

} // namespace Platform
