#include "DvoSinkThread.h"

#include "platform/WakeupEvent.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <memory>

namespace Dvo {

DvoSinkThread::DvoSinkThread()
{
    setObjectName(QStringLiteral("Melvane sink"));
}

DvoSinkThread::~DvoSinkThread()
{
    {
        std::lock_guard<std::mutex> call(m_callMutex);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_receiver)
            quit();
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
    if (!m_ready) {
        start();
        m_finished.wait(lock, [this] { return m_ready; });
    }
    if (!m_receiver)
        return;
    const uint64_t ticket = EnqueueLocked([&task] { task(); });
    m_finished.wait(lock, [this, ticket] { return m_completed >= ticket || !m_receiver; });
}

void DvoSinkThread::Post(std::function<void()> task)
{
    std::lock_guard<std::mutex> call(m_callMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_runEnded)
        return;
    if (!m_ready) {
        start();
        m_finished.wait(lock, [this] { return m_ready; });
    }
    if (m_receiver)
        EnqueueLocked(std::move(task));
}

uint64_t DvoSinkThread::EnqueueLocked(std::function<void()> task)
{
    m_queue.push_back(std::move(task));
    // The wake-up carries nothing: the task itself went through the mutex. Not a posted
    // event, so that a race detector sees the hand-over, which it cannot in Qt's own queue.
    m_pWake->Raise();
    return ++m_queued;
}

void DvoSinkThread::RunPending()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_queue.empty()) {
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what it holds goes on this thread, before the caller goes on
        lock.lock();
        ++m_completed;
        m_finished.notify_all();
    }
}

void DvoSinkThread::run()
{
    QObject receiver;
    auto wake = std::make_unique<Platform::WakeupEvent>();
    std::unique_ptr<QSocketNotifier> notifier;
    if (wake->IsValid()) {
        notifier = std::make_unique<QSocketNotifier>(wake->Fd(), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, &receiver, [this, event = wake.get()] {
            if (event->Take())
                RunPending();
        });
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(
            dispatcher, &QAbstractEventDispatcher::awake, &receiver, [this] { ++m_wakeups; }, Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = wake->IsValid() ? &receiver : nullptr;
        m_pWake = wake.get();
        m_ready = true;
        m_finished.notify_all();
    }
    if (wake->IsValid())
        exec();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
        m_queue.clear(); // posted after the loop was told to end: never run, as before
        m_pWake = nullptr;
        m_finished.notify_all();
    }
    notifier.reset();
    wake.reset();
    // Objects deleted later on this thread go before it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runEnded = true;
}

} // namespace Dvo
