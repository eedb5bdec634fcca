#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Dvo {

// A thread that runs tasks one at a time, each caller waiting for its own. An object
// that must stay on one thread (QAudioOutput) is created, used and destroyed only in
// such tasks, whichever thread asks. Between tasks the thread delivers the events
// Qt posts to its objects.
//
// Tasks and their completion pass through a standard mutex and condition variable,
// so race detectors see every hand-over; no Qt event carries them.
class DvoSinkThread : public QThread
{
    Q_OBJECT
public:
    DvoSinkThread();
    // Ends the loop and joins the thread.
    ~DvoSinkThread() override;

    // Runs `task` on the thread and returns once it ran (at once when called there).
    void Run(const std::function<void()>& task);

    template <class F>
    auto Call(F&& task) -> decltype(task())
    {
        decltype(task()) result{};
        Run([&] { result = task(); });
        return result;
    }

protected:
    void run() override;

private:
    std::mutex m_callMutex; // one caller at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void()>* m_task = nullptr;
    bool m_done = false;
    bool m_quit = false;
    bool m_runEnded = false;
};

} // namespace Dvo
