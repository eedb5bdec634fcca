#include "DvoSinkThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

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
        if (!m_receiver)
            return;
    }
    m_task = &task;
    m_done = false;
    QMetaObject::invokeMethod(m_receiver, [this] { RunPending(); }, Qt::QueuedConnection);
    m_finished.wait(lock, [this] { return m_done; });
    m_task = nullptr;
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
        QMetaObject::invokeMethod(m_receiver, std::move(task), Qt::QueuedConnection);
}

void DvoSinkThread::RunPending()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::function<void()>* task = m_task;
    if (!task || m_done)
        return;
    lock.unlock();
    (*task)();
    lock.lock();
    m_done = true;
    m_finished.notify_all();
}

void DvoSinkThread::run()
{
    QObject receiver;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::awake, &receiver, [this] { ++m_wakeups; },
                Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = &receiver;
        m_ready = true;
        m_finished.notify_all();
    }
    exec();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
    }
    // Objects deleted later on this thread go before it ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runEnded = true;
}

} // namespace Dvo
