#include "CStandInThread.h"

#include "CatalogueRoutes.h"
#include "JobRoutes.h"

#include <chrono>

CStandInThread::CStandInThread(const CStandInServer::STOptions& options, QObject* parent)
    : QThread(parent)
    , m_options(options)
{
    setObjectName(QStringLiteral("cantora-standin"));
}

CStandInThread::~CStandInThread()
{
    Stop();
}

bool CStandInThread::Start(int waitMs)
{
    start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_state != ENState::Starting; });
    return m_state == ENState::Listening;
}

void CStandInThread::Stop()
{
    // Also after a failed start, whose thread may still be on its way out.
    quit();
    wait();
}

quint16 CStandInThread::Port() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPort;
}

QString CStandInThread::Origin() const
{
    const quint16 port = Port();
    return port ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString();
}

void CStandInThread::run()
{
    {
        CStandInServer server(m_options);
        const bool listening = server.Listen();
        {
            // Notified under the lock: once Start sees the new state this thread no longer
            // touches the condition, so the owner may destroy it at once after a failure.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_state = listening ? ENState::Listening : ENState::Failed;
            m_nPort = listening ? server.Port() : 0;
            m_changed.notify_all();
        }
        if (listening)
            exec();
    }
    // The server and its connections are gone; so goes what its routes kept for this thread.
    StandInJobs::ReleaseThreadState();
    StandInCatalogue::ReleaseThreadState();
}
