#include "ProcessScan.h"

#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString BaseName(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return QFile::decodeName(slash < 0 ? path : path.mid(slash + 1));
}

QString FirstArgumentName(qint64 pid)
{
    const QByteArray first = Platform::ProcessFirstArgument(pid);
    return first.isEmpty() ? QString() : BaseName(first);
}

QString CommandName(qint64 pid)
{
    return QFile::decodeName(Platform::ProcessCommandName(pid));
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
    if (pid <= 0 || Platform::IsZombieProcess(pid))
        return QString();
    const QByteArray exe = Platform::ProcessExecutablePath(pid);
    QString name = exe.isEmpty() ? QString() : BaseName(exe);
    if (name.isEmpty())
        name = FirstArgumentName(pid);
    if (name.isEmpty())
        name = CommandName(pid);
    return name;
}

QStringList RunningProcessNames()
{
    QStringList names;
    const QList<qint64> pids = Platform::ListProcessIds();
    for (const qint64 pid : pids) {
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
    const qint64 me = Platform::CurrentUserId();
    const QList<qint64> pids = Platform::ListProcessIds();
    for (const qint64 pid : pids) {
        // The owner first: another user's executable could not be read anyway.
        if (Platform::ProcessUserId(pid) != me || Platform::IsZombieProcess(pid))
            continue;
        bool noExecutable = false;
        const QByteArray exe = Platform::ProcessExecutablePath(pid, &noExecutable);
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
        if (!inside.isEmpty() && noExecutable)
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
