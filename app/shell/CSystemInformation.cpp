#include "CSystemInformation.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

namespace {

constexpr qint64 kMaxCpuInfoBytes = 4 * 1024 * 1024;

QString ComputeOsName()
{
    const QString product = QSysInfo::prettyProductName().trimmed();
    if (product.isEmpty() || product.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Computer OS: UnKnown");
    QStringList parts{product};
    const QString kernel = (QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()).trimmed();
    if (!kernel.isEmpty())
        parts << kernel;
    const QString arch = QSysInfo::currentCpuArchitecture().trimmed();
    if (!arch.isEmpty())
        parts << arch;
    return parts.join(QStringLiteral(" , "));
}

} // namespace

QPair<int, int> CSystemInformation::ParseCpuInfo(const QByteArray& text)
{
    // One block per logical processor; a core is a distinct (physical id, core id) pair.
    int logical = 0;
    QSet<QString> cores;
    bool sawCoreIds = false;
    QString physicalId;
    QString coreId;
    auto endBlock = [&]() {
        if (!coreId.isEmpty()) {
            sawCoreIds = true;
            cores.insert(physicalId + QLatin1Char('/') + coreId);
        }
        physicalId.clear();
        coreId.clear();
    };
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& rawLine : lines) {
        const int colon = rawLine.indexOf(':');
        if (colon < 0) {
            if (rawLine.trimmed().isEmpty())
                endBlock();
            continue;
        }
        const QByteArray key = rawLine.left(colon).trimmed();
        const QString value = QString::fromLatin1(rawLine.mid(colon + 1).trimmed());
        if (key == "processor") {
            endBlock();
            ++logical;
        } else if (key == "physical id") {
            physicalId = value;
        } else if (key == "core id") {
            coreId = value;
        }
    }
    endBlock();
    // Systems that do not report core ids are counted one core per processor.
    const int physical = sawCoreIds ? cores.size() : logical;
    return qMakePair(physical, logical);
}

QPair<int, int> CSystemInformation::CpuCoreCounts()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return qMakePair(0, 0);
    // /proc reports no size, so read to the end, within a bound, a piece at a time: one read
    // of the whole bound reserves all of it at start for a file of a few KiB.
    QByteArray text;
    char piece[16384];
    while (text.size() < kMaxCpuInfoBytes) {
        const qint64 got = file.read(piece, qMin<qint64>(sizeof piece, kMaxCpuInfoBytes - text.size()));
        if (got <= 0)
            break;
        text.append(piece, int(got));
    }
    return ParseCpuInfo(text);
}

QString CSystemInformation::OsName()
{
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
    if (!release.isEmpty() && release != QLatin1String("unknown"))
        parts << release;
    const QString build = QSysInfo::kernelVersion();
    if (!build.isEmpty())
        parts << build;
    return parts.join(QStringLiteral(" , "));
}
