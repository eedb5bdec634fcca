/*
 * Runs file downloads from a waiting list, fed by a repeating single-shot timer. AddTask records a
 * downloader in m_mapTask, StartTask queues it, and each tick may emit one queued signal that
 * makes SlotDownloadFile start the head of the list. Success and failure both end in
 * SlotDownloadFinished, which drops the record and lowers m_nRunning. The map decides which
 * downloaders are known, so StartTask must follow AddTask.
 */
#include "CDownloadMrg.h"

#include "CHttpDownLoadFile.h"
#include "CSingleton.h"

#include <QDir>
#include <QMutexLocker>
#include <QTimer>

CDownloadMrg* CDownloadMrg::GetInstance(QObject* parent)
{
    return CSingleton<CDownloadMrg>::Instance(parent);
}

CDownloadMrg::CDownloadMrg(QObject* parent)
    : QObject(parent)
    , m_bFlag(true)
    , m_pTimer(new QTimer(this))
{
    connect(this, &CDownloadMrg::SignalStartDownload, this, &CDownloadMrg::SlotDownloadFile, Qt::QueuedConnection);
    // The next tick comes a whole interval after the previous one ended.
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &CDownloadMrg::OnTimer);
    m_pTimer->start(kTickMs);
}

CDownloadMrg::~CDownloadMrg()
{
    CSingleton<CDownloadMrg>::Forget(this);
    for (auto it = m_mapTask.cbegin(); it != m_mapTask.cend(); ++it)
        it.key()->deleteLater();
}

CHttpDownLoadFile* CDownloadMrg::AddTask(const QString& strUrl, const QString& strDirPath, const QString& strMD5)
{
    // The address is compared as an exact string, against waiting and running downloads alike.
    // Once a download has ended or been removed, its address is accepted again.
    for (const QSharedPointer<STDownloadTask>& task : qAsConst(m_mapTask)) {
        if (task->strUrl == strUrl)
            return nullptr;
    }
    auto* download = new CHttpDownLoadFile(this);
    // Queued: the outcome is taken after the downloader has finished its own handling.
    connect(download, &CHttpDownload::SignalDownloadFinished, this, &CDownloadMrg::SlotDownloadFinished,
            Qt::QueuedConnection);
    connect(download, &CHttpDownload::SignalDownloadFailed, this, &CDownloadMrg::SlotDownloadFinished,
            Qt::QueuedConnection);
    m_mapTask.insert(download, QSharedPointer<STDownloadTask>(new STDownloadTask{strUrl, strDirPath, strMD5}));
    return download;
}

bool CDownloadMrg::StartTask(CHttpDownload* pTask)
{
    if (!pTask || !m_mapTask.contains(pTask))
        return false;
    m_listWait.append(pTask);
    return true;
}

bool CDownloadMrg::RemoveTask(CHttpDownload* pTask)
{
    QMutexLocker lock(&m_mutex);
    // A running downloader is refused because only its outcome lowers m_nRunning. A waiting one
    // may leave its pointer in m_listWait; SlotDownloadFile skips it there.
    if (!pTask || !m_mapTask.contains(pTask) || pTask->IsRunning())
        return false;
    m_mapTask.remove(pTask);
    pTask->deleteLater();
    return true;
}

void CDownloadMrg::OnTimer()
{
    // When called by hand, this cancels a tick still pending, so the next one is a full interval
    // away.
    m_pTimer->stop();
    CheckStart();
    if (m_bTickEnabled)
        m_pTimer->start(kTickMs);
}

void CDownloadMrg::SetTickEnabled(bool bEnabled)
{
    m_bTickEnabled = bEnabled;
    if (bEnabled)
        m_pTimer->start(kTickMs);
    else
        m_pTimer->stop();
}

void CDownloadMrg::CheckStart()
{
    // With 4 running, one start is signalled and the count can reach 5; with 5, the tick passes
    // and the list waits.
    if (m_nRunning < kMaxRunning)
        emit SignalStartDownload();
}

void CDownloadMrg::SlotDownloadFile()
{
    // The mutex is not recursive and stays locked through StartDownload. An outcome delivered
    // directly would block in SlotDownloadFinished, which is why AddTask connects both signals as
    // queued.
    QMutexLocker lock(&m_mutex);
    if (m_listWait.isEmpty())
        return;
    CHttpDownload* download = m_listWait.takeFirst();
    const QSharedPointer<STDownloadTask> task = m_mapTask.value(download);
    // Removed while it waited.
    if (!task)
        return;
    if (!task->strDirPath.isEmpty() && !QDir(task->strDirPath).exists())
        QDir().mkpath(task->strDirPath);
    ++m_nRunning;
    // The downloader reports its outcome through queued connections, never from inside this call.
    download->StartDownload(task->strUrl, task->strDirPath, task->strMD5);
}

void CDownloadMrg::SlotDownloadFinished()
{
    QMutexLocker lock(&m_mutex);
    // Compared by address only: a sender already deleted is never dereferenced. A second
    // outcome of a downloader already taken off changes nothing.
    const QObject* source = sender();
    CHttpDownload* download = nullptr;
    for (auto it = m_mapTask.cbegin(); it != m_mapTask.cend(); ++it) {
        if (static_cast<const QObject*>(it.key()) == source) {
            download = it.key();
            break;
        }
    }
    // Leaving here keeps the count right: each downloader lowers it once at most, even if it
    // reports twice.
    if (!download)
        return;
    m_mapTask.remove(download);
    m_listWait.removeAll(download);
    download->deleteLater();
    // This only frees the place; the next waiting download starts on a later tick.
    --m_nRunning;
}
