#pragma once

#include <QString>

namespace Platform {

// A named, process-wide lock: a file lock that the kernel releases when the process dies,
// so a crashed instance never blocks the next start.
class SingleInstanceLock
{
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // An empty name takes no lock and reports Acquired, as an unnamed mutex would.
    Result Acquire(const QString& name);
    // False when nothing is held.
    bool Release();
    bool IsHeld() const { return m_fd >= 0; }

    // Where the lock file for a name lies: the user's runtime folder, else the temp folder.
    static QString LockFilePath(const QString& name);

private:
    int m_fd = -1;
};

} // namespace Platform
