#include "platform/CpuInfo.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

namespace {

constexpr qint64 kMaxCpuInfoBytes = 4 * 1024 * 1024;

} // namespace

namespace Platform {

QPair<int, int> ParseCpuInfo(const QByteArray& text)
{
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
    const int physical = sawCoreIds ? cores.size() : logical;
    return qMakePair(physical, logical);
}

QPair<int, int> CpuCoreCounts()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return qMakePair(0, 0);
    // The kernel reports no size for the list, so read to the end, within a bound, a piece at
    // a time: one read of the whole bound reserves all of it at start for a file of a few KiB.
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

} // namespace Platform
