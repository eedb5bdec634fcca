#pragma once

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Dvo {

class DvoSinkThreadReceiver;

// A thread with an event loop that runs tasks one at a time, each caller waiting
// for its own. An object that must stay on one thread (QAudioOutput) is created,
// used and destroyed only in such tasks, whichever thread asks.
//
// The task and its completion pass through a standard mutex, so race detectors see
// the hand-over; Qt's queued call only wakes the thread and carries no data.
class DvoSinkThread
{
public:
    DvoSinkThread();
    // Ends the event loop and joins the thread.
    ~DvoSinkThread();
    DvoSinkThread(const DvoSinkThread&) = delete;
    DvoSinkThread& operator=(const DvoSinkThread&) = delete;

    // Runs `task` on the thread and returns once it ran (at once when called there).
    void Run(const std::function<void()>& task);

    template <class F>
    auto Call(F&& task) -> decltype(task())
    {
        decltype(task()) result{};
        Run([&] { result = task(); });
        return result;
    }

private:
    friend class DvoSinkThreadReceiver;
    void RunPending();

    QThread m_thread;
    DvoSinkThreadReceiver* m_receiver = nullptr;
    std::mutex m_callMutex; // one caller at a time
    std::mutex m_mutex;
    std::condition_variable m_finished;
    const std::function<void()>* m_task = nullptr;
    bool m_done = false;
};

// Lives on the sink thread; its slot is what the queued call invokes.
class DvoSinkThreadReceiver : public QObject
{
    Q_OBJECT
public:
    explicit DvoSinkThreadReceiver(DvoSinkThread* owner)
        : m_owner(owner)
    {}

public slots:
    void RunPending() { m_owner->RunPending(); }

private:
    DvoSinkThread* m_owner;
};

} // namespace Dvo
