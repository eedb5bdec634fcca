#include "CHistoryJob.h"

#include "CAccountManager.h"
#include "CDataBuriedPointManager.h"
#include "CHandleOBJect.h"
#include "CHistoryInfoRW.h"
#include "CMediaInfoHelper.h"
#include "CRequestNetworkData.h"
#include "CSingleton.h"
#include "LogFormat.h"
#include "UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// A tick every 200 ms: 3000 of them are ten minutes.
constexpr int kTicksPerLogLine = 3000;
constexpr qint64 kJobLimitSecs = 3600;
// A queued job asks for its position again after this long.
constexpr int kQueuePollMs = 3000;
// The first automatic retry waits this long, each further one twice as long.
constexpr int kFirstRetryDelayMs = 2000;

bool IsRunningState(int state)
{
    return state >= STATUS_COVER && state <= STATUS_QUEUE_POS;
}

} // namespace

void HistoryRowLog(const char* function, const char* file, unsigned line, const QString& message)
{
    LogText(function, file, line, LOG_LEVEL_INFO, QStringLiteral("%1:%2").arg(QLatin1String(function), message));
}

void CHistoryJob::SendEvent(int eventId, const QString& label)
{
    CDataBuriedPointManager::GetInstance()->SendEvent(eventId, label, QString());
}

CHistoryJob::CHistoryJob(STServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_startTime(Now())
    , m_pQueuePollTimer(new QTimer(this))
    , m_pRetryTimer(new QTimer(this))
{
    m_pQueuePollTimer->setSingleShot(true);
    m_pRetryTimer->setSingleShot(true);
    connect(m_pQueuePollTimer, &QTimer::timeout, this, [this]() {
        if (m_pData && IsRunningState(m_pData->RecordStatus) && m_pHandle)
            m_pHandle->RequestQueuePosition(m_stTaskParam);
    });
    connect(m_pRetryTimer, &QTimer::timeout, this, [this]() {
        if (m_pData && IsRunningState(m_pData->RecordStatus))
            SendCover();
    });
}

CHistoryJob::~CHistoryJob()
{
    // A job the service still holds is dropped from its queue, once.
    Release();
}

void CHistoryJob::SetData(QSharedPointer<STHistoryInfo> data)
{
    m_pData = std::move(data);
    if (!m_pData)
        return;
    m_stTaskParam.filePath = m_pData->filepath;
    m_stTaskParam.email = CAccountManager::GetInstance(nullptr)->GetEmail();
    m_stTaskParam.singerId = m_pData->singerId;
}

int CHistoryJob::State() const
{
    return m_pData ? m_pData->RecordStatus : STATUS_DONE;
}

QDateTime CHistoryJob::Now() const
{
    const STTiming* timing = m_services.timing.get();
    return timing && timing->clock ? timing->clock() : QDateTime::currentDateTime();
}

int CHistoryJob::AutoRetryDelayMs(int retry) const
{
    const STTiming* timing = m_services.timing.get();
    if (timing && timing->autoRetryDelayMs) {
        const int ms = timing->autoRetryDelayMs(retry);
        if (ms >= 0)
            return ms;
    }
    return kFirstRetryDelayMs << qBound(0, retry - 1, 2);
}

int CHistoryJob::QueuePollMs() const
{
    const STTiming* timing = m_services.timing.get();
    return timing && timing->queuePollMs >= 0 ? timing->queuePollMs : kQueuePollMs;
}

void CHistoryJob::Tick()
{
    if (!m_pData)
        return;
    const int state = m_pData->RecordStatus;
    if (state == STATUS_WAITING || state == 2 || state == STATUS_TIMEOUT)
        return;

    // Sums in double precision, kept as float; the bar gets the integer part.
    const double p = m_fProgress;
    switch (state) {
    case STATUS_COVER:
        if (p + 0.2 <= 50)
            m_fProgress = static_cast<float>(p + 0.2);
        else if (p + 0.1 <= 88)
            m_fProgress = static_cast<float>(p + 0.1);
        else if (p + 0.1 < 100)
            m_fProgress = static_cast<float>(p + 0.2);
        emit SignalProgressAdvanced(m_fProgress);
        break;
    case STATUS_ENQUEUE:
        if (p + 0.1 <= 88) {
            m_fProgress = static_cast<float>(p + 0.1);
            emit SignalProgressAdvanced(m_fProgress);
        }
        break;
    case STATUS_QUEUE_POS:
        if (p + 0.2 <= 99) {
            m_fProgress = static_cast<float>(p + 0.2);
            emit SignalProgressAdvanced(m_fProgress);
        }
        break;
    default: break;
    }

    ++m_nTickCount;
    if (m_nTickCount % kTicksPerLogLine == 0)
        HISTORY_ROW_LOG("CHistoryWidget::TimeUpdateData", QStringLiteral("Time remaining for ten minutes"));

    if (m_startTime.addSecs(kJobLimitSecs) < Now() && m_pData->RecordStatus != STATUS_FAILED
        && m_pData->RecordStatus != STATUS_TIMEOUT) {
        m_pData->RecordStatus = STATUS_TIMEOUT;
        // The service is told at once; whatever the old attempt still brings is dropped.
        Release();
        SendEvent(kEventTimeout, QStringLiteral("AI_Cover"));
        emit SignalTimedOut();
        Fail();
    }
}

void CHistoryJob::Start()
{
    if (!m_pData)
        return;
    m_nTickCount = 0;
    m_startTime = Now();
    m_fProgress = 0;
    m_pData->RecordStatus = STATUS_COVER;
    m_bRePosted = false;
    // Each job gets its own first request and three automatic retries.
    ClearAutoTryAgainCount();
    HISTORY_ROW_LOG("CHistoryWidget::SlotStart", QStringLiteral("Start"));
    SendCover();
}

void CHistoryJob::SendCover()
{
    // A new attempt never runs beside an old one: whatever the old one still has out is ended.
    DetachAttempt();
    // The account may have changed since the job was made.
    m_stTaskParam.email = CAccountManager::GetInstance(nullptr)->GetEmail();
    m_eQueueWait = EQueueWait::None;
    // Live only once an upload has gone out: a source file that cannot be opened fails the
    // attempt here, and the service never heard of the job.
    if (m_pHandle && m_pHandle->RequestCover(m_stTaskParam))
        m_bLive = true;
}

void CHistoryJob::DetachAttempt()
{
    ++m_nAttempt;
    m_pQueuePollTimer->stop();
    m_pRetryTimer->stop();
    if (m_pHandle)
        m_pHandle->DetachTasks();
}

void CHistoryJob::DeferForAttempt(std::function<void()> step)
{
    const int attempt = m_nAttempt;
    QTimer::singleShot(0, this, [this, attempt, step = std::move(step)]() {
        if (attempt != m_nAttempt || !AcceptsTaskReport())
            return;
        step();
    });
}

void CHistoryJob::Release()
{
    m_pQueuePollTimer->stop();
    m_pRetryTimer->stop();
    m_eQueueWait = EQueueWait::None;
    if (!m_bLive)
        return;
    m_bLive = false;
    DetachAttempt();
    // A live job went out through the client, so it exists unless the program is past its end.
    if (CRequestNetworkData* client = CSingleton<CRequestNetworkData>::Existing())
        client->SendDequeueRequest(m_stTaskParam, nullptr);
}

bool CHistoryJob::AcceptsTaskReport() const
{
    return m_pData && IsRunningState(m_pData->RecordStatus);
}

void CHistoryJob::OnRequestSuccessful(ENTaskType eType, const QString& strCoverPath)
{
    if (strCoverPath.isEmpty())
        HISTORY_ROW_LOG("CHistoryWidget::SlotRequestSuccessful",
                        QStringLiteral("Request Successful TYPE:%1").arg(int(eType)));
    // A report for a job that is not running (a stale one) is logged and dropped.
    if (!AcceptsTaskReport())
        return;
    if (strCoverPath.isEmpty()) {
        if (eType == TASK_COVER) {
            m_pData->RecordStatus = STATUS_ENQUEUE;
            m_fProgress = 66;
            emit SignalStepDone(0.66f);
            if (m_pHandle)
                m_pHandle->RequestEnqueue(m_stTaskParam);
        } else if (eType == TASK_ADD_QUEUE) {
            m_pData->RecordStatus = STATUS_QUEUE_POS;
            if (m_pHandle)
                m_pHandle->RequestQueuePosition(m_stTaskParam);
        }
        return;
    }
    AdoptCover(strCoverPath);
}

void CHistoryJob::AdoptCover(const QString& strCoverPath)
{
    if (!QFileInfo::exists(strCoverPath)) {
        HandleFailure(ERROR_REQUEST_FAILED, false);
        return;
    }
    const int slash = strCoverPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = strCoverPath.left(slash);
    const QString name = QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename);
    const QString base = FileBaseName(QStringLiteral("%1/%2.mp3").arg(folder, name));
    const QString fileName = MakeUniqueFileName(folder + QLatin1Char('/'), base, QStringLiteral(".mp3"));
    const QString target = folder + QDir::separator() + fileName;
    if (!fileName.isEmpty() && QFile::rename(strCoverPath, target))
        m_pData->filepath = target;
    else
        m_pData->filepath = strCoverPath;
    CMediaInfoHelper helper;
    m_pData->endtime = helper.GetAudioDuration(m_pData->filepath);
    // The service has handed the job over: nothing is left to dequeue.
    m_bLive = false;
    m_pQueuePollTimer->stop();
    m_eQueueWait = EQueueWait::None;
    m_pData->RecordStatus = STATUS_DONE;
    emit SignalSucceeded();
    HISTORY_ROW_LOG("CHistoryWidget::SlotSuccess", QStringLiteral("Success"));
    ClearAutoTryAgainCount();
    // The store logs why and writes the list again at the next change or at exit.
    if (!CHistoryInfoRW::GetInstance(nullptr)->SaveHistory())
        HISTORY_ROW_LOG("CHistoryWidget::SlotSuccess", QStringLiteral("Success not saved yet"));
    SendEvent(kEventSuccess, QStringLiteral("AI_Cover"));
}

void CHistoryJob::OnRequestFail(ENTaskType eType, ENTaskError eError)
{
    HISTORY_ROW_LOG("CHistoryWidget::SlotRequestFail",
                    QStringLiteral("Request Fail TYPE:%1,error:%2").arg(int(eType)).arg(int(eError)));
    if (!AcceptsTaskReport())
        return;
    // Reachability and the box wait on the user and the resolver: not inside the delivery.
    DeferForAttempt([this, eError]() { HandleFailure(eError, true); });
}

void CHistoryJob::HandleFailure(ENTaskError eError, bool fromReport)
{
    if (fromReport && eError == ERROR_TIMEOUT) {
        if (m_services.isHostReachable && m_services.isHostReachable()) {
            // The network is up: the job may still be in the service's queue. A queued upload
            // whose position request timed out keeps waiting for its turn.
            if (m_eQueueWait == EQueueWait::None)
                m_eQueueWait = EQueueWait::AfterTimeout;
            if (m_pHandle)
                m_pHandle->RequestQueuePosition(m_stTaskParam);
            return;
        }
        const int attempt = m_nAttempt;
        QPointer<CHistoryJob> self(this);
        if (m_services.showNetworkBox)
            m_services.showNetworkBox();
        if (!self || attempt != m_nAttempt || !AcceptsTaskReport())
            return;
    }
    if (m_pData->RecordStatus != STATUS_TIMEOUT)
        m_pData->RecordStatus = STATUS_FAILED;
    Fail();
}

void CHistoryJob::OnQueuePos(ENTaskType eType, int nPos)
{
    HISTORY_ROW_LOG("CHistoryWidget::SlotQueuePos",
                    QStringLiteral("Request Queue Pos TYPE:%1, pos %2").arg(int(eType)).arg(nPos));
    if (!AcceptsTaskReport())
        return;
    if (eType != TASK_COVER && eType != TASK_ADD_QUEUE && eType != TASK_QUEUE_POS)
        return;
    if (nPos < 0) {
        DeferForAttempt([this]() {
            m_pData->RecordStatus = STATUS_FAILED;
            Fail();
        });
        return;
    }
    if (eType == TASK_COVER) {
        if (m_bRePosted) {
            // Queued again after its turn had come: the attempt has failed, and the retry after
            // its pause is counted like any other.
            DeferForAttempt([this]() { FailQueuedAttempt(); });
            return;
        }
        // The service queued the upload without taking it: follow the queue, then upload again.
        m_eQueueWait = EQueueWait::CoverQueued;
        m_pQueuePollTimer->start(QueuePollMs());
        return;
    }
    if (nPos > 0) {
        m_pQueuePollTimer->start(QueuePollMs());
        return;
    }
    switch (m_eQueueWait) {
    case EQueueWait::CoverQueued:
        if (m_bRePosted) {
            DeferForAttempt([this]() { FailQueuedAttempt(); });
            break;
        }
        // Its turn has come: the same attempt uploads again, once; no retry is counted.
        DeferForAttempt([this]() {
            m_bRePosted = true;
            SendCover();
        });
        break;
    case EQueueWait::AfterTimeout:
        // The service holds no such job: the timed-out attempt has failed.
        DeferForAttempt([this]() {
            m_pData->RecordStatus = STATUS_FAILED;
            Fail();
        });
        break;
    case EQueueWait::None: break;
    }
}

void CHistoryJob::FailQueuedAttempt()
{
    HISTORY_ROW_LOG("CHistoryWidget::SlotQueuePos", QStringLiteral("Queued again after its second upload"));
    m_pData->RecordStatus = STATUS_FAILED;
    Fail();
}

void CHistoryJob::Fail()
{
    if (!m_pData)
        return;
    HISTORY_ROW_LOG("CHistoryWidget::SlotFail", QStringLiteral("Fail"));
    if (GetAutoTryAgainCount() >= 3 || m_pData->RecordStatus == STATUS_TIMEOUT) {
        // The final failure: the service is told to drop the job, late replies are ignored.
        Release();
        ClearAutoTryAgainCount();
        if (m_pData->RecordStatus != STATUS_TIMEOUT)
            m_pData->RecordStatus = STATUS_FAILED;
        SendEvent(kEventFail, QStringLiteral("AI_Cover"));
        emit SignalFailed();
        return;
    }
    IncAutoTryAgainCount();
    HISTORY_ROW_LOG("CHistoryWidget::SlotFail", QStringLiteral("Auto Try Again %1 time)").arg(GetAutoTryAgainCount()));
    m_pData->RecordStatus = STATUS_COVER;
    // A new attempt, with its own second upload should the service queue it.
    m_bRePosted = false;
    // The job counts as running during the pause, so no other job starts in between; whatever
    // the failed attempt still has out is ended now.
    DetachAttempt();
    m_pRetryTimer->start(AutoRetryDelayMs(GetAutoTryAgainCount()));
}

bool CHistoryJob::Retry()
{
    if (!m_pData)
        return false;
    const int state = m_pData->RecordStatus;
    if (state != STATUS_FAILED && state != STATUS_TIMEOUT)
        return false;
    HISTORY_ROW_LOG("CHistoryWidget::SlotTryAgain", QStringLiteral("Try Again"));
    SendEvent(kEventAiCover, QStringLiteral("Try_Again"));
    m_pData->RecordStatus = STATUS_WAITING;
    return true;
}

bool CHistoryJob::FailOnSignOut()
{
    if (!m_pData)
        return false;
    const int state = m_pData->RecordStatus;
    if (state < STATUS_WAITING || state > STATUS_QUEUE_POS)
        return false;
    HISTORY_ROW_LOG("CHistoryWidget::InitConnect::<lambda>", QStringLiteral("Fail OutLogin"));
    Release();
    ClearAutoTryAgainCount();
    m_pData->RecordStatus = STATUS_FAILED;
    return true;
}
