#include "SelfRelocation.h"

#include "CConfigMgr.h"
#include "ProcessRunner.h"
#include "TempPaths.h"
#include "platform/HostLookup.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

namespace {

const QString kStartupCopyArg = QStringLiteral("/StartupCopy");
const QString kDelDirArg = QStringLiteral("/DelDir");
const QString kCopyExeName = QStringLiteral("unins000.exe");
const QString kScriptName = QStringLiteral("temp.bat");

// A look-up that the resolver does not answer in this time counts as a failure.
constexpr int kHostLookupDeadlineMs = 3000;

// Text for sh between single quotes: a quote closes, is escaped and reopens.
QByteArray ShellQuoted(const QString& text)
{
    QByteArray native = QFile::encodeName(text);
    native.replace('\'', QByteArrayLiteral("'\\''"));
    return '\'' + native + '\'';
}

} // namespace

bool HasStartupCopyArg(const QStringList& arguments)
{
    return arguments.contains(kStartupCopyArg);
}

QString GetDelDirArg(const QStringList& arguments)
{
    QString result;
    for (const QString& argument : arguments) {
        if (!argument.contains(kDelDirArg))
            continue;
        result = argument;
        result.remove(kDelDirArg + QLatin1Char('='));
    }
    return result;
}

QString QuoteArgument(const QString& text)
{
    // The splitting takes three quotes in a row inside quotes as one literal quote.
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString StartupCopyArguments(const QString& installDir)
{
    return QStringLiteral("%1 %2=%3").arg(kStartupCopyArg, kDelDirArg, QuoteArgument(installDir));
}

bool CanHandOver(const QString& installDir)
{
    if (installDir.isEmpty())
        return false;
    const QStringList split = QProcess::splitCommand(StartupCopyArguments(installDir));
    return split.size() == 2 && HasStartupCopyArg(split) && GetDelDirArg(split) == installDir;
}

bool CopyDirectory(const QString& source, const QString& target)
{
    const QFileInfo targetInfo(target);
    if (!targetInfo.exists() && !targetInfo.isSymLink() && !QDir().mkdir(target))
        return false;
    if (!QFileInfo(target).isDir() || QFileInfo(target).isSymLink())
        return false;

    const QFileInfoList entries = QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // A link may lead anywhere, the install directory's parent included: never copied.
        if (entry.isSymLink())
            continue;
        const QString to = target + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!CopyDirectory(entry.filePath(), to))
                return false;
        } else if (entry.isFile()) {
            QFile::remove(to);
            if (!QFile::copy(entry.filePath(), to))
                return false;
        }
    }
    return true;
}

QStringList RuntimeFolders()
{
    // The system's Qt libraries and plug-ins serve the copy as they serve the original.
    return {QStringLiteral("Uninstaller")};
}

void CopyRuntimeFiles(const QString& source, const QString& target)
{
    const QStringList folders = RuntimeFolders();
    for (const QString& folder : folders) {
        if (!CopyDirectory(source + QLatin1Char('/') + folder, target + QLatin1Char('/') + folder))
            qDebug("copy of a run-time folder failed");
    }
}

ENStartupCopyResult StartupCopy(const QString& runningExe, const QString& runningDir, const TProcessStarter& starter)
{
    if (!CanHandOver(runningDir))
        return ENStartupCopyResult::UnsafeInstallDir;
    ENStartupCopyResult result = ENStartupCopyResult::LaunchFailed;
    // A launch that fails once (a copy still being scanned, a busy file) gets one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString copyDir = GetTempCopyDir();
        if (copyDir.isEmpty())
            return ENStartupCopyResult::NoTempDir;
        if (!QFileInfo(copyDir).isDir() && !Platform::EnsurePrivateDir(copyDir))
            return ENStartupCopyResult::NoTempDir;
        const QString copyExe = copyDir + QLatin1Char('/') + kCopyExeName;
        QFile::remove(copyExe);
        if (!QFile::copy(runningExe, copyExe)) {
            result = ENStartupCopyResult::CopyFailed;
            continue;
        }
        CopyRuntimeFiles(runningDir, copyDir);
        if (StartProcess(copyExe, StartupCopyArguments(runningDir), true, false, starter))
            return ENStartupCopyResult::Started;
        result = ENStartupCopyResult::LaunchFailed;
    }
    return result;
}

bool IsTempCopyDir(const QString& dir)
{
    if (dir.isEmpty())
        return false;
    const QString expected = GetTempCopyDir();
    // The very path the core hands out, no detour: a ".." or a link on the way could change
    // its meaning between this check and the script's run.
    if (expected.isEmpty() || dir != expected)
        return false;
    const QFileInfo info(dir);
    if (info.isSymLink() || !info.isDir() || info.canonicalFilePath() != expected)
        return false;
    return Platform::IsTrustedDir(expected, false);
}

QByteArray TempScriptText(const QString& copyDir)
{
    QByteArray text;
    text += "sleep 2\n";
    text += "rm -rf -- " + ShellQuoted(copyDir) + '\n';
    text += "rm -f -- \"$0\"";
    return text;
}

bool DeleteTempDirLater(const QString& runningDir, const QString& copyDir, const TProcessStarter& starter)
{
    if (!IsTempCopyDir(copyDir)) {
        qDebug("the temporary copy stays: its folder is not the expected one");
        return false;
    }
    const QString parent = QDir::cleanPath(QFileInfo(runningDir).absoluteFilePath() + QStringLiteral("/.."));
    // The script must not keep the folder it removes busy.
    QDir::setCurrent(parent);

    const QString scriptPath = copyDir + QLatin1Char('/') + kScriptName;
    QSaveFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = TempScriptText(copyDir);
    // flush() before commit(): QSaveFile does not check its own final flush.
    if (script.write(text) != text.size() || !script.flush() || !script.commit())
        return false;
    return StartProcess(QStringLiteral("/bin/sh"), QuoteArgument(scriptPath), false, false, starter);
}

bool IsHostReachable(const QString& host)
{
    if (host.isEmpty())
        return false;
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty())
        return false;
    return Platform::LookupHost(ace.toStdString(), kHostLookupDeadlineMs) == Platform::HostLookupResult::Resolved;
}

bool IsNetworkAvailable(const QStringList& hosts)
{
    for (const QString& host : hosts) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (IsHostReachable(host))
                return true;
        }
    }
    return false;
}
