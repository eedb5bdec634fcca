#pragma once

#include "STTaskItem.h"

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The task lists and loop behind the tool services' scheduler thread. Run() is the loop and
// runs on that thread; every other member may be called from any thread.
//
// Behaviour: a pass runs every due task one after another, passes are at least
// kPassIntervalMs apart, and between passes the loop sleeps on a condition until the next
// task comes due or the lists change, so an idle scheduler does not wake at all.
class CTaskScheduler
{
public:
    static constexpr int kPassIntervalMs = 10;

    CTaskScheduler() = default;
    // Deletes the tasks still held. The loop must have returned.
    ~CTaskScheduler();
    CTaskScheduler(const CTaskScheduler&) = delete;
    CTaskScheduler& operator=(const CTaskScheduler&) = delete;

    // False when the task is already queued or active.
    bool AddTask(STTaskItem* task);
    // True when an active task is queued for removal; false for a task already queued for
    // removal, still waiting to become active, or unknown.
    bool RemoveTask(STTaskItem* task);
    // Stores b, c and a in the STCallbackData the task's payload points to, if any.
    void SetTaskCallbackData(qint64 a, qint64 b, qint64 c, STTaskItem* task);
    std::mutex& CallbackDataMutex() { return m_callbackDataMutex; }

    void Run();
    void RequestStop();

    // The scheduler's clock: wall-clock milliseconds since the epoch at the first call,
    // advanced by a monotonic clock, so setting the system time never stalls or floods tasks.
    static qint64 NowMs();

private:
    // When the task comes due, in NowMs() terms; `now` when it is due already.
    static qint64 DueAt(const STTaskItem* task, qint64 now);
    // Takes each task out of the active list and deletes it, once however often it is listed.
    void DeleteTasks(const QList<STTaskItem*>& tasks);

    // Standard primitives rather than Qt's: the thread sanitizer sees through them.
    std::mutex m_taskMutex;         // guards the three lists
    std::mutex m_callbackDataMutex; // guards STCallbackData records reached through payloads
    std::condition_variable m_wake; // lists changed or stop asked
    QList<STTaskItem*> m_lstActive; // changed by the loop only, under the mutex
    QList<STTaskItem*> m_lstPendingAdd;
    QList<STTaskItem*> m_lstPendingRemove;
    std::atomic<bool> m_bStop{false};
};
