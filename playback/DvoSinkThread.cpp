#include "DvoSinkThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <memory>

#include <sys/eventfd.h>
#include <unistd.h>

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
    // The wake-up carries nothing: the task itself went through the mutex. An eventfd
    // rather than a posted event, so that a race detector sees the hand-over, which it
    // cannot in Qt's own event queue.
    // The counter is far from full, and nothing else fails on a valid eventfd.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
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
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::unique_ptr<QSocketNotifier> notifier;
    if (wakeFd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, &receiver, [this, wakeFd] {
            uint64_t count = 0;
            if (::read(wakeFd, &count, sizeof count) == sizeof count)
                RunPending();
        });
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::awake, &receiver, [this] { ++m_wakeups; },
                Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = wakeFd >= 0 ? &receiver : nullptr;
        m_wakeFd = wakeFd;
        m_ready = true;
        m_finished.notify_all();
    }
    if (wakeFd >= 0)
        exec();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
        m_queue.clear(); // posted after the loop was told to end: never run, as before
        m_wakeFd = -1;
        m_finished.notify_all();
    }
    notifier.reset();
    if (wakeFd >= 0)
        ::close(wakeFd);
    // Objects deleted later on this thread go before it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runEnded = true;
}

} // namespace Dvo
