#include "CStandInThread.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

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
    const QDeadlineTimer deadline(waitMs);
    QMutexLocker lock(&m_mutex);
    while (m_state == ENState::Starting) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    return m_state == ENState::Listening;
}

void CStandInThread::Stop()
{
    if (!isRunning())
        return;
    quit();
    wait();
}

quint16 CStandInThread::Port() const
{
    QMutexLocker lock(&m_mutex);
    return m_nPort;
}

QString CStandInThread::Origin() const
{
    const quint16 port = Port();
    return port ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString();
}

void CStandInThread::run()
{
    CStandInServer server(m_options);
    const bool listening = server.Listen();
    {
        QMutexLocker lock(&m_mutex);
        m_state = listening ? ENState::Listening : ENState::Failed;
        m_nPort = listening ? server.Port() : 0;
        m_changed.wakeAll();
    }
    if (listening)
        exec();
}
