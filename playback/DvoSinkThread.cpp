#include "DvoSinkThread.h"

#include <QMetaObject>

namespace Dvo {

DvoSinkThread::DvoSinkThread()
{
    m_thread.setObjectName(QStringLiteral("Melvane sink"));
    m_receiver = new DvoSinkThreadReceiver(this);
    m_receiver->moveToThread(&m_thread);
    // The receiver goes on its own thread as that thread ends.
    QObject::connect(&m_thread, &QThread::finished, m_receiver, &QObject::deleteLater);
    m_thread.start();
}

DvoSinkThread::~DvoSinkThread()
{
    m_thread.quit();
    m_thread.wait();
}

void DvoSinkThread::Run(const std::function<void()>& task)
{
    if (QThread::currentThread() == &m_thread) {
        task();
        return;
    }
    std::lock_guard<std::mutex> call(m_callMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = &task;
        m_done = false;
    }
    QMetaObject::invokeMethod(m_receiver, "RunPending", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
    m_task = nullptr;
}

void DvoSinkThread::RunPending()
{
    const std::function<void()>* task = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        task = m_task;
    }
    if (task)
        (*task)();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_finished.notify_all();
}

} // namespace Dvo
