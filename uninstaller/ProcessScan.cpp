#include "ProcessScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// Small /proc files; anything larger is cut, which never matters for a name.
constexpr qint64 kMaxProcFileBytes = 64 * 1024;

QString ProcDir(qint64 pid)
{
    return QStringLiteral("/proc/%1").arg(pid);
}

QByteArray ReadProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    return file.read(kMaxProcFileBytes);
}

QString BaseName(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return QFile::decodeName(slash < 0 ? path : path.mid(slash + 1));
}

bool IsZombie(qint64 pid)
{
    // The state follows the command name in parentheses, which may itself hold ") ".
    const QByteArray stat = ReadProcFile(ProcDir(pid) + QStringLiteral("/stat"));
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    return state == 'Z' || state == 'X';
}

// The executable's path; empty when it cannot be read (another user's process, a process
// that is not dumpable, a kernel thread, a process that is ending), with the reason in error.
QByteArray ExeLinkTarget(qint64 pid, int* error = nullptr)
{
    const QByteArray link = QFile::encodeName(ProcDir(pid) + QStringLiteral("/exe"));
    QByteArray target(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (error)
        *error = n < 0 ? errno : 0;
    if (n <= 0 || n >= target.size())
        return QByteArray();
    target.truncate(int(n));
    // An executable replaced or removed while it runs still names its old file.
    static const QByteArray kDeleted(" (deleted)");
    if (target.endsWith(kDeleted))
        target.chop(kDeleted.size());
    return target;
}

QString ExeLinkName(qint64 pid)
{
    const QByteArray target = ExeLinkTarget(pid);
    return target.isEmpty() ? QString() : BaseName(target);
}

// The real user id of a process, from its status (the owner of /proc/PID itself turns to
// root for a process that is not dumpable); -1 when unknown.
qint64 ProcessUser(qint64 pid)
{
    const QByteArray status = ReadProcFile(ProcDir(pid) + QStringLiteral("/status"));
    const int at = status.indexOf("\nUid:");
    if (at < 0)
        return -1;
    const int end = status.indexOf('\n', at + 1);
    const QList<QByteArray> fields = status.mid(at + 5, end < 0 ? -1 : end - at - 5).simplified().split(' ');
    bool ok = false;
    const qint64 uid = fields.isEmpty() ? -1 : fields.first().toLongLong(&ok);
    return ok ? uid : -1;
}

QString FirstArgumentName(qint64 pid)
{
    const QByteArray cmdline = ReadProcFile(ProcDir(pid) + QStringLiteral("/cmdline"));
    const int end = cmdline.indexOf('\0');
    const QByteArray first = end < 0 ? cmdline : cmdline.left(end);
    return first.isEmpty() ? QString() : BaseName(first);
}

QString CommandName(qint64 pid)
{
    QByteArray comm = ReadProcFile(ProcDir(pid) + QStringLiteral("/comm"));
    if (comm.endsWith('\n'))
        comm.chop(1);
    return QFile::decodeName(comm);
}

} // namespace

bool IsSameProcessName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        ushort x = a.at(i).unicode();
        ushort y = b.at(i).unicode();
        if (x >= 'A' && x <= 'Z')
            x = ushort(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = ushort(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

QString ProcessExecutableName(qint64 pid)
{
    if (pid <= 0 || IsZombie(pid))
        return QString();
    QString name = ExeLinkName(pid);
    if (name.isEmpty())
        name = FirstArgumentName(pid);
    if (name.isEmpty())
        name = CommandName(pid);
    return name;
}

QStringList RunningProcessNames()
{
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QString name = ProcessExecutableName(pid);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool IsProcessRunning(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QStringList names = RunningProcessNames();
    for (const QString& running : names) {
        if (IsSameProcessName(running, name))
            return true;
    }
    return false;
}

bool IsProductRunning(const QString& installDir, const QString& exeName)
{
    if (exeName.isEmpty())
        return false;
    QByteArray inside;
    if (!installDir.isEmpty()) {
        QString canonical = QFileInfo(installDir).canonicalFilePath();
        if (canonical.isEmpty())
            canonical = QDir::cleanPath(QFileInfo(installDir).absoluteFilePath());
        inside = QFile::encodeName(canonical);
        if (!inside.endsWith('/'))
            inside += '/';
    }
    const qint64 me = qint64(::getuid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        // The owner first: another user's executable could not be read anyway.
        if (ProcessUser(pid) != me || IsZombie(pid))
            continue;
        int exeError = 0;
        const QByteArray exe = ExeLinkTarget(pid, &exeError);
        if (!exe.isEmpty() && !inside.isEmpty()) {
            // The product's executable of this installation; the uninstaller and its uninstall
            // program lie in the same folder and are not the product.
            if (exe.startsWith(inside) && IsSameProcessName(BaseName(exe), exeName))
                return true;
            continue;
        }
        // No executable at all (ENOENT): a kernel thread, or a process that is ending and has
        // released its memory. Neither runs the product; by its name alone, any program so
        // named anywhere on the machine would stop the uninstall while it ends. Only an
        // executable that may not be read (a process that is not dumpable) leaves the name
        // to decide.
        if (!inside.isEmpty() && exeError == ENOENT)
            continue;
        QString name = exe.isEmpty() ? QString() : BaseName(exe);
        if (name.isEmpty())
            name = FirstArgumentName(pid);
        if (name.isEmpty())
            name = CommandName(pid);
        if (IsSameProcessName(name, exeName))
            return true;
    }
    return false;
}
