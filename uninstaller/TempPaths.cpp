#include "TempPaths.h"

#include "CConfigMgr.h"
#include "platform/ProcessTable.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Longest file name most file systems take, in bytes.
constexpr int kMaxNameBytes = 255;

bool Exists(const QString& path)
{
    // A dangling link exists too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString GetUninstallTempRoot()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty())
        return QString();
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    if (Platform::IsTrustedDir(canonical, false))
        return canonical;
    // A shared folder (such as a sticky /tmp): a private folder of our own inside it. One that
    // somebody else made first fails the check and is not used.
    const QString own = canonical + QStringLiteral("/uninstaller-%1").arg(Platform::CurrentUserId());
    return Platform::EnsurePrivateDir(own) ? own : QString();
}

bool IsValidAppName(const QString& appName)
{
    if (appName.isEmpty() || appName == QLatin1String(".") || appName == QLatin1String(".."))
        return false;
    if (QFile::encodeName(appName).size() > kMaxNameBytes)
        return false;
    for (const QChar c : appName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString GetTempCopyDir()
{
    return GetTempCopyDirFor(CConfigMgr::GetInstance()->GetAppName());
}

QString GetTempCopyDirFor(const QString& appName)
{
    if (!IsValidAppName(appName))
        return QString();
    const QString root = GetUninstallTempRoot();
    if (root.isEmpty())
        return QString();
    const QString base = root + QStringLiteral("/_uninstall_temp_00");
    if (!Platform::EnsurePrivateDir(base))
        return QString();
    const QString dir = base + QLatin1Char('/') + appName;
    // Inside the private folder only this user can have made it; still never a link.
    if (Exists(dir) && !Platform::IsTrustedDir(dir, false))
        return QString();
    return dir;
}

QString GetUninstallCacheDir()
{
    return GetUninstallCacheDirFor(CConfigMgr::GetInstance()->GetAppName());
}

QString GetUninstallCacheDirFor(const QString& appName)
{
    if (!IsValidAppName(appName))
        return QString();
    const QString root = GetUninstallTempRoot();
    if (root.isEmpty())
        return QString();
    const QString base = root + QStringLiteral("/uninstall");
    if (!Platform::EnsurePrivateDir(base))
        return QString();
    const QString dir = base + QLatin1Char('/') + appName;
    return Platform::EnsurePrivateDir(dir) ? dir : QString();
}
