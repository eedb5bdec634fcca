#pragma once

#include <QString>

namespace Platform {

// True when the path names a regular file (links followed) that this process can open for
// reading. Anything else is refused without blocking: a missing entry, a folder, a device, a
// named pipe or socket (never opened, so no writer waiting on it is woken), a file without
// read permission.
bool IsReadableRegularFile(const QString& path);

} // namespace Platform
