#include "DvoSinkThread.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>

namespace Dvo {

namespace {
// How often, with no task to run, the events Qt posted to the thread are delivered.
// The output's back end only reports state changes that way; nothing waits on them.
constexpr int kEventPollMs = 50;
} // namespace

DvoSinkThread::DvoSinkThread()
{
    setObjectName(QStringLiteral("Melvane sink"));
    start();
}

DvoSinkThread::~DvoSinkThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    wait();
    // QThread::wait() is not a pthread join: the mutex makes the end of run() visible.
    std::lock_guard<std::mutex> lock(m_mutex);
    (void)m_runEnded;
}

void DvoSinkThread::Run(const std::function<void()>& task)
{
    if (QThread::currentThread() == this) {
        task();
        return;
    }
    std::lock_guard<std::mutex> call(m_callMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_runEnded)
        return;
    m_task = &task;
    m_done = false;
    m_wake.notify_all();
    m_finished.wait(lock, [this] { return m_done; });
    m_task = nullptr;
}

void DvoSinkThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (m_task && !m_done) {
            const std::function<void()>* task = m_task;
            lock.unlock();
            (*task)();
            lock.lock();
            m_done = true;
            m_finished.notify_all();
            continue;
        }
        lock.unlock();
        QCoreApplication::sendPostedEvents();
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(kEventPollMs),
                        [this] { return m_quit || (m_task && !m_done); });
    }
    lock.unlock();
    // Objects deleted later on this thread go before it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lock.lock();
    m_runEnded = true;
}

} // namespace Dvo
