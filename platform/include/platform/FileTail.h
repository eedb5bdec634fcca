#pragma once

#include <QByteArray>
#include <QString>

// Rewriting the end of a file in place, for a store whose appends would otherwise rewrite a
// whole large file. The file must still be the one the caller last saw: any other write,
// replacement or link in its place makes the caller fall back to a whole, atomic write.
namespace Platform {

// A file as of one moment; a file replaced, renamed over or written since differs.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 changedNs = 0;

    bool operator==(const FileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size && changedNs == other.changedNs;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the regular file at path (not through a link), or of an open file's handle.
bool StampOfFile(const QString& path, FileStamp* stamp);
bool StampOfOpenFile(int handle, FileStamp* stamp);

enum class TailWrite {
    NotSame, // the file is not as expected: nothing written
    Failed,  // the write failed part way: the old end was put back
    Written, // written and synced; *after holds the new stamp
};

// Writes data over the regular file at path from offset on (the file then ends after it), in one
// write synced to disk, when the file is still `expected` and holds `check` at `checkOffset`.
// A write that fails part way puts `restore` back at offset and cuts the file after it.
TailWrite RewriteFileTail(const QString& path, const FileStamp& expected, qint64 checkOffset, const QByteArray& check,
                          qint64 offset, const QByteArray& data, const QByteArray& restore, FileStamp* after);

// Gives the regular file at path (not through a link) a second name, newPath, which must not
// exist: both then name the same bytes until one of them is replaced. False when it cannot.
bool AddFileName(const QString& path, const QString& newPath);

} // namespace Platform
