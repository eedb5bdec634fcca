#pragma once

#include <QString>

#include <string>

class QFile;

namespace Platform {

// True when the path names a regular file (links followed) that this process can open for
// reading. Anything else is refused without blocking: a missing entry, a folder, a device, a
// named pipe or socket (never opened, so no writer waiting on it is woken), a file without
// read permission.
bool IsReadableRegularFile(const QString& path);

// True when nothing is at the path or a regular file is (links followed): what QSettings may
// open without blocking, since it opens its file itself and a pipe there would never answer.
bool IsAbsentOrRegularFile(const QString& path);

// Opens the path read-only into `file` when it names a regular file (links followed), without
// ever blocking: the entry is opened non-blocking and checked on the open descriptor, so a
// named pipe, a device or a socket in its place is refused at once. On failure `error` (when
// given) says why and `file` stays closed. A resource path (":/…") is opened as it is.
bool OpenRegularFileForReading(QFile& file, const QString& path, QString* error = nullptr);

// A regular file held open for a library that opens files only by name. Such a library may
// turn a non-ASCII name back into bytes with the C library's locale and get it wrong; it is
// handed a plain-ASCII name of the open file instead. Opened as OpenRegularFileForReading
// opens: never blocking, anything but a regular file (links followed) refused.
class OpenRegularFile
{
public:
    explicit OpenRegularFile(const QString& path);
    ~OpenRegularFile();
    OpenRegularFile(const OpenRegularFile&) = delete;
    OpenRegularFile& operator=(const OpenRegularFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // A name of the open file itself, plain ASCII, valid while this object lives; empty when
    // nothing is open.
    std::string AliasPath() const;
    std::wstring WideAliasPath() const;

private:
    int m_fd = -1;
};

} // namespace Platform
