/*
 * Describes the machine as text built from QSysInfo and passes core counts through from the
 * platform layer. OsVersionText extends the cached OsName, and empty parts are left out so that no
 * separator stands alone.
 */
#include "CSystemInformation.h"

#include "platform/CpuInfo.h"

#include <QStringList>
#include <QSysInfo>

namespace {

QString ComputeOsName()
{
    const QString product = QSysInfo::prettyProductName().trimmed();
    if (product.isEmpty() || product.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Computer OS: UnKnown");
    QStringList parts{product};
    // With both values empty only the joining space remains, which trimming removes, so the part
    // is skipped.
    const QString kernel = (QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()).trimmed();
    if (!kernel.isEmpty())
        parts << kernel;
    const QString arch = QSysInfo::currentCpuArchitecture().trimmed();
    if (!arch.isEmpty())
        parts << arch;
    return parts.join(QStringLiteral(" , "));
}

} // namespace

QPair<int, int> CSystemInformation::CpuCoreCounts()
{
    return Platform::CpuCoreCounts();
}

QString CSystemInformation::OsName()
{
    // The static is initialised once, even when several threads make the first call together.
    static const QString name = ComputeOsName();
    return name.trimmed();
}

QString CSystemInformation::OsVersionText()
{
    QStringList parts;
    const QString name = OsName();
    if (!name.isEmpty())
        parts << name;
    const QString release = QSysInfo::productVersion();
    // Qt reports "unknown" when it cannot tell the release, so that word is left out like an empty
    // one.
    if (!release.isEmpty() && release != QLatin1String("unknown"))
        parts << release;
    const QString build = QSysInfo::kernelVersion();
    if (!build.isEmpty())
        parts << build;
    return parts.join(QStringLiteral(" , "));
}
