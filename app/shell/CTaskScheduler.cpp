#include "CTaskScheduler.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <chrono>
#include <limits>
#include <vector>

namespace {

// Even a task that is never due gets looked at again after this long; it keeps the waits
// far from any overflow and costs nothing.
constexpr qint64 kLongestWaitMs = 60 * 1000;

} // namespace

CTaskScheduler::~CTaskScheduler()
{
    std::unique_lock<std::mutex> lock(m_taskMutex);
    QList<STTaskItem*> all = m_lstActive + m_lstPendingAdd;
    m_lstActive.clear();
    m_lstPendingAdd.clear();
    m_lstPendingRemove.clear(); // every one of them is in the active list
    for (int i = 0; i < all.size(); ++i) {
        if (all.indexOf(all.at(i)) == i)
            delete all.at(i);
    }
}

qint64 CTaskScheduler::NowMs()
{
    struct STClock
    {
        qint64 base = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer timer;
        STClock() { timer.start(); }
    };
    static const STClock clock;
    return clock.base + clock.timer.elapsed();
}

bool CTaskScheduler::AddTask(STTaskItem* task)
{
    if (!task)
        return false;
    std::unique_lock<std::mutex> lock(m_taskMutex);
    if (m_lstPendingAdd.contains(task) || m_lstActive.contains(task))
        return false;
    m_lstPendingAdd.append(task);
    m_wake.notify_all();
    return true;
}

bool CTaskScheduler::RemoveTask(STTaskItem* task)
{
    std::unique_lock<std::mutex> lock(m_taskMutex);
    if (!task || m_lstPendingRemove.contains(task))
        return false;
    if (!m_lstActive.contains(task))
        return false;
    m_lstPendingRemove.append(task);
    m_wake.notify_all();
    return true;
}

void CTaskScheduler::SetTaskCallbackData(qint64 a, qint64 b, qint64 c, STTaskItem* task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(m_callbackDataMutex);
    if (task->payload.userType() != qMetaTypeId<STCallbackData*>())
        return;
    STCallbackData* data = task->payload.value<STCallbackData*>();
    if (!data)
        return;
    data->value1 = b;
    data->value2 = c;
    data->value3 = a;
}

void CTaskScheduler::RequestStop()
{
    // Under the mutex, so the loop cannot miss the wake between its test and its wait.
    std::unique_lock<std::mutex> lock(m_taskMutex);
    m_bStop.store(true);
    m_wake.notify_all();
}

qint64 CTaskScheduler::DueAt(const STTaskItem* task, qint64 now)
{
    const qint64 interval = static_cast<quint32>(task->interval);
    qint64 elapsed = 0;
    if (__builtin_sub_overflow(now, task->lastRun, &elapsed))
        elapsed = task->lastRun < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    if (elapsed >= interval)
        return now;
    const qint64 remaining = interval - elapsed; // positive; may be large when lastRun is ahead
    if (remaining > std::numeric_limits<qint64>::max() - now)
        return std::numeric_limits<qint64>::max();
    return now + remaining;
}

void CTaskScheduler::DeleteTasks(const QList<STTaskItem*>& tasks)
{
    for (STTaskItem* task : tasks) {
        if (m_lstActive.removeOne(task))
            delete task;
    }
}

void CTaskScheduler::Run()
{
    std::unique_lock<std::mutex> lock(m_taskMutex);
    qint64 nextPassAt = std::numeric_limits<qint64>::min();
    while (!m_bStop.load()) {
        m_lstActive.append(m_lstPendingAdd);
        m_lstPendingAdd.clear();
        // Removals asked for between passes take effect now rather than after one more run.
        const QList<STTaskItem*> removals = m_lstPendingRemove;
        m_lstPendingRemove.clear();
        DeleteTasks(removals);

        if (m_lstActive.isEmpty()) {
            m_wake.wait(lock);
            continue;
        }

        const qint64 now = NowMs();
        qint64 wakeAt = std::numeric_limits<qint64>::max();
        for (const STTaskItem* task : qAsConst(m_lstActive))
            wakeAt = qMin(wakeAt, DueAt(task, now));
        wakeAt = qMax(wakeAt, nextPassAt);
        if (wakeAt > now) {
            m_wake.wait_for(lock, std::chrono::milliseconds(qMin(wakeAt - now, kLongestWaitMs)));
            continue;
        }

        // Only this thread changes the active list, so the pass walks a copy without the lock
        // and callbacks may add or remove tasks meanwhile.
        const std::vector<STTaskItem*> pass(m_lstActive.cbegin(), m_lstActive.cend());
        lock.unlock();
        QList<STTaskItem*> marked;
        for (STTaskItem* task : pass) {
            if (DueAt(task, now) > now)
                continue;
            if (!task->callback) {
                marked.append(task);
                continue;
            }
            task->callback(task->payload);
            task->lastRun = now;
            if (task->repeatCount > 0)
                --task->repeatCount;
            if (task->repeatCount == 0)
                marked.append(task);
        }
        lock.lock();
        marked.append(m_lstPendingRemove);
        m_lstPendingRemove.clear();
        DeleteTasks(marked);
        nextPassAt = NowMs() + kPassIntervalMs;
    }
}
