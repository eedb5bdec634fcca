#pragma once

#include <QByteArray>
#include <QList>

// The running processes as the kernel lists them. Every read is of one moment: a process may
// end between two reads, and then reads as gone (empty, -1, false).
namespace Platform {

// The real user id of this process.
qint64 CurrentUserId();

// The ids of the processes alive now, in no particular order.
QList<qint64> ListProcessIds();

// True when the process has ended but was not yet reaped (or is being reaped).
bool IsZombieProcess(qint64 pid);

// The real user id of a process; -1 when it is gone or unreadable.
qint64 ProcessUserId(qint64 pid);

// The path of the process's executable, without the kernel's " (deleted)" mark of a file
// replaced or removed while it runs; empty when it cannot be read (another user's process, a
// process that is not dumpable, a kernel thread, a process gone). noExecutable, when given, tells
// whether the process has no executable at all (a kernel thread, or a process that is ending and
// has let its memory go), as against one that may not be read.
QByteArray ProcessExecutablePath(qint64 pid, bool* noExecutable = nullptr);

// The first argument the process was started with; empty when unreadable.
QByteArray ProcessFirstArgument(qint64 pid);

// The kernel's short name of the process (at most 15 bytes); empty when unreadable.
QByteArray ProcessCommandName(qint64 pid);

} // namespace Platform
