#include "BusinessComm/CBusinessComm.h"
#include "CZQ_Base_File.h"
#include "ZQBaseExtension.h"

#include <QSysInfo>

namespace {

// The version marker compiled into the binary at path; empty when there is none.
QString GetFileVersionString(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return CZQ_Base_File::GetFileVersion(path);
}

// The operating system's name and release as the system states it, e.g. "Debian GNU/Linux 12
// (bookworm)". Read from the system's release file: no process is started and nothing waits.
QString QuerySystemVersion()
{
    return QSysInfo::prettyProductName();
}

} // namespace

// A null output pointer gets the "nothing found" answer of each export, never a crash.

bool GetAppVersion(QString* version, const QString& filePath)
{
    if (!version)
        return true;
    *version = GetFileVersionString(filePath);
    return version->isEmpty();
}

bool GetBusinessData(QVariant* value, int key)
{
    if (!value)
        return false;
    *value = CBusinessComm::GetInstance()->GetData(key);
    return value->isValid();
}

bool GetSystemVersion(QString* version)
{
    if (!version)
        return true;
    *version = QuerySystemVersion();
    return version->isEmpty();
}
