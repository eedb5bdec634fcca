#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Platform {
class WakeupEvent;
}

namespace Dvo {

// A thread with its own event loop that runs tasks one at a time, each caller
// waiting for its own. An object that must stay on one thread (QAudioOutput) is
// created, used and destroyed only in such tasks, whichever thread asks; the
// signals and timers of such objects are delivered by the loop.
//
// The thread starts with the first task: a player that never plays costs no
// thread. With nothing to do the loop sleeps in the event dispatcher, without a
// time-out.
//
// Tasks and their completion pass through a standard mutex and condition
// variable, so race detectors see every hand-over; a wake-up event only wakes the loop.
class DvoSinkThread : public QThread
{
    Q_OBJECT
public:
    DvoSinkThread();
    // Ends the loop and joins the thread.
    ~DvoSinkThread() override;

    // Runs `task` on the thread and returns once it ran (at once when called there).
    void Run(const std::function<void()>& task);

    // Queues `task` to run on the thread and returns at once.
    void Post(std::function<void()> task);

    template <class F>
    auto Call(F&& task) -> decltype(task())
    {
        decltype(task()) result{};
        Run([&] { result = task(); });
        return result;
    }

    // How often the loop woke up since the thread started.
    int64_t Wakeups() const { return m_wakeups; }

protected:
    void run() override;

private:
    // Runs the queued tasks in order; called on the thread when the loop is woken.
    void RunPending();
    // Queues `task` and wakes the loop; m_mutex held. Returns the task's ticket.
    uint64_t EnqueueLocked(std::function<void()> task);

    std::mutex m_callMutex; // one caller at a time
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::deque<std::function<void()>> m_queue; // Run and Post tasks, in the order given
    uint64_t m_queued = 0;                     // tickets handed out
    uint64_t m_completed = 0;                  // tasks run to their end
    bool m_ready = false;
    bool m_runEnded = false;
    QObject* m_receiver = nullptr;            // lives on the thread while the loop runs
    Platform::WakeupEvent* m_pWake = nullptr; // wakes the loop; valid while m_receiver is set
    std::atomic<int64_t> m_wakeups{0};
};

} // namespace Dvo
