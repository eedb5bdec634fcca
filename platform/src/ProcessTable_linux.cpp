/*
 * Answers questions about running processes, mostly from /proc. Each query reads afresh and
 * nothing about a process is kept, so one may end between ListProcessIds and a later question
 * about it. A file that cannot be read comes back as empty bytes, which the callers turn into
 * false, -1 or an empty result.
 */
#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// The kernel's files of a process are small; anything larger is cut, which never matters
// for a name, a state or an id.
constexpr qint64 kMaxProcFileBytes = 64 * 1024;

QString ProcDir(qint64 pid)
{
    return QStringLiteral("/proc/%1").arg(pid);
}

QByteArray ReadProcFile(qint64 pid, const char* name)
{
    if (pid <= 0)
        return QByteArray();
    QFile file(ProcDir(pid) + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    return file.read(kMaxProcFileBytes);
}

} // namespace

namespace Platform {

qint64 CurrentUserId()
{
    return qint64(::getuid());
}

QList<qint64> ListProcessIds()
{
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

bool IsZombieProcess(qint64 pid)
{
    // The state follows the command name in parentheses, which may itself hold ") ".
    const QByteArray stat = ReadProcFile(pid, "stat");
    // In "7 (a) b) Z 1" the last ')' is at 7, so the state is the 'Z' at 9. An empty or cut text
    // gives false.
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    return state == 'Z' || state == 'X';
}

qint64 ProcessUserId(qint64 pid)
{
    // From the status: the owner of the process's folder turns to root for a process that is
    // not dumpable.
    const QByteArray status = ReadProcFile(pid, "status");
    const int at = status.indexOf("\nUid:");
    if (at < 0)
        return -1;
    const int end = status.indexOf('\n', at + 1);
    // After the newline and "Uid:", five characters, come tab-separated ids. simplified() turns
    // the tabs into single spaces, and the first field is the real id, the kind CurrentUserId
    // returns.
    const QList<QByteArray> fields = status.mid(at + 5, end < 0 ? -1 : end - at - 5).simplified().split(' ');
    bool ok = false;
    const qint64 uid = fields.isEmpty() ? -1 : fields.first().toLongLong(&ok);
    return ok ? uid : -1;
}

QByteArray ProcessExecutablePath(qint64 pid, bool* noExecutable)
{
    if (noExecutable)
        *noExecutable = false;
    if (pid <= 0)
        return QByteArray();
    const QByteArray link = QFile::encodeName(ProcDir(pid) + QStringLiteral("/exe"));
    QByteArray target(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
    // ENOENT is what a process without an executable gives, such as a kernel thread; a refused
    // permission leaves the flag false.
    if (n < 0 && noExecutable)
        *noExecutable = errno == ENOENT;
    // readlink neither terminates the text nor reports a cut, so a result that fills the buffer is
    // dropped as possibly incomplete.
    if (n <= 0 || n >= target.size())
        return QByteArray();
    target.truncate(int(n));
    // The kernel adds this once the running file has been unlinked, for instance when an update
    // replaced it.
    static const QByteArray kDeleted(" (deleted)");
    if (target.endsWith(kDeleted))
        target.chop(kDeleted.size());
    return target;
}

QByteArray ProcessFirstArgument(qint64 pid)
{
    const QByteArray cmdline = ReadProcFile(pid, "cmdline");
    // The kernel separates the arguments with NUL bytes.
    const int end = cmdline.indexOf('\0');
    return end < 0 ? cmdline : cmdline.left(end);
}

QByteArray ProcessCommandName(qint64 pid)
{
    QByteArray comm = ReadProcFile(pid, "comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    return comm;
}

} // namespace Platform
