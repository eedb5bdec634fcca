#pragma once

#include <QString>

namespace Platform {

// Who owns a file: its user and group ids.
struct FileOwner
{
    qint64 userId = -1;
    qint64 groupId = -1;
};

// The owner of the file at path (links followed); false when it cannot be read.
bool ReadFileOwner(const QString& path, FileOwner* owner);

// Gives the open file to the owner, so that a file made anew in place of another keeps the
// old one's owner. True when it now belongs to them, and when this process may not give
// files away at all (then the file can only be its own, or of a group it belongs to).
bool GiveFileTo(int fd, const FileOwner& owner);

} // namespace Platform
