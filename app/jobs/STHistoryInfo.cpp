#include "STHistoryInfo.h"

#include <QDateTime>

#include <atomic>

namespace {

// Taken by every record made, also those the loader fills from the file. Atomic only so that a
// record made off the GUI thread cannot race; the value wraps like the 32-bit int it is.
std::atomic<qint32> s_nRecordCounter{0};

} // namespace

STHistoryInfo::STHistoryInfo()
{
    const qint32 n = s_nRecordCounter.fetch_add(1, std::memory_order_relaxed);
    // The same number as the local time's toMSecsSinceEpoch(), without its round trip through
    // the time zone, which made loading a long history take seconds.
    nodeid = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') + QString::number(n);
}

STHistoryInfo::~STHistoryInfo() = default;
