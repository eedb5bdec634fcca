#include "CHistoryWidget.h"

#include "CAccountManager.h"
#include "CDataBuriedPointManager.h"
#include "CHandleOBJect.h"
#include "CHistoryInfoRW.h"
#include "CMediaInfoHelper.h"
#include "CMelvaneProxy.h"
#include "CMessageBoxEx.h"
#include "CProgressBar.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "CSingleton.h"
#include "CToolClass.h"
#include "CToolTip.h"
#include "LogFormat.h"
#include "UserSettings.h"
#include "platform/FileManager.h"
#include "ui_CHistoryWidget.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

namespace {

// Every record of the row reads "<function>:<message>"; the texts are our own.
void RowLog(const char* function, const char* file, unsigned line, const QString& message)
{
    LogText(function, file, line, LOG_LEVEL_INFO, QStringLiteral("%1:%2").arg(QLatin1String(function), message));
}

#define ROW_LOG(function, message) RowLog(function, __FILE__, __LINE__, message)

constexpr int kEventAiCover = 7;
constexpr int kEventSuccess = 8;
constexpr int kEventFail = 9;
constexpr int kEventTimeout = 10;

// A tick every 200 ms: 3000 of them are ten minutes.
constexpr int kTicksPerLogLine = 3000;
constexpr qint64 kJobLimitSecs = 3600;
// A queued job asks for its position again after this long.
constexpr int kQueuePollMs = 3000;
// The first automatic retry waits this long, each further one twice as long.
constexpr int kFirstRetryDelayMs = 2000;
constexpr int kNameWidthPx = 150;
constexpr int kPlayPollMs = 500;
constexpr int kSeekDelayMs = 100;

std::function<QDateTime()>& Clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

std::function<int(int)>& RetryDelayForTesting()
{
    static std::function<int(int)> delay;
    return delay;
}

int& QueuePollMsForTesting()
{
    static int ms = -1;
    return ms;
}

void SendEvent(int eventId, const QString& label)
{
    CDataBuriedPointManager::GetInstance()->SendEvent(eventId, label, QString());
}

bool IsRunningState(int state)
{
    return state >= STATUS_COVER && state <= STATUS_QUEUE_POS;
}

QString TwoDigits(qint64 value)
{
    return QString::asprintf("%02lld", static_cast<long long>(value));
}

QString FormatSeconds(qint64 ms)
{
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return QStringLiteral("%1:%2:%3").arg(TwoDigits(s / 3600), TwoDigits((s % 3600) / 60), TwoDigits(s % 60));
}

} // namespace

CHistoryWidget::CHistoryWidget(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::CHistoryWidget)
    , m_startTime(Now())
{
    ui->setupUi(this);
    InitTimer();
    InitWidget();
    InitConnect();
}

CHistoryWidget::~CHistoryWidget()
{
    // A job the service still holds is dropped from its queue, once.
    ReleaseJob();
    if (m_pHandle) {
        disconnect(m_pHandle, nullptr, this, nullptr);
        m_pHandle->deleteLater();
        m_pHandle = nullptr;
    }
    // The bubble showing this row's name goes with it.
    if (CToolTip* tip = CToolTip::Existing(); tip && m_bTipShown)
        tip->hide();
}

void CHistoryWidget::InitTimer()
{
    m_pPlayTimer = new QTimer(this);
    m_pSeekTimer = new QTimer(this);
    m_pQueuePollTimer = new QTimer(this);
    m_pQueuePollTimer->setSingleShot(true);
    m_pRetryTimer = new QTimer(this);
    m_pRetryTimer->setSingleShot(true);
}

void CHistoryWidget::InitWidget()
{
    ui->stackedWidget->setCurrentWidget(ui->play_page);
    m_startTime = Now();
    ui->progressBar->SetBackgroundBrush(QBrush(QColor(255, 255, 255, 51)));
    ui->progressBar->SetGradientColor(QColor(231, 129, 249), QColor(104, 196, 255));
    ui->horizontalSlider->installEventFilter(this);
    ui->file_name->installEventFilter(this);
    UpdateStatusButton();
}

void CHistoryWidget::InitConnect()
{
    connect(ui->delete_button, &QPushButton::clicked, this, &CHistoryWidget::SlotDelete);
    connect(ui->open_file_path, &QPushButton::clicked, this, &CHistoryWidget::SlotOpenFilePath);
    connect(ui->button_play, &QPushButton::clicked, this, &CHistoryWidget::SlotPlayAudioFile);
    connect(ui->button_stop, &QPushButton::clicked, this, &CHistoryWidget::SlotStopAudioFile);
    connect(ui->horizontalSlider, &QSlider::sliderPressed, this, [this]() {
        if (ui->stackedWidget->currentWidget() == ui->stop_page)
            m_pPlayTimer->stop();
    });
    connect(ui->horizontalSlider, &QSlider::sliderReleased, this, [this]() {
        if (ui->stackedWidget->currentWidget() == ui->stop_page)
            m_pPlayTimer->start(kPlayPollMs);
    });
    connect(ui->horizontalSlider, &QSlider::sliderMoved, this, &CHistoryWidget::SlotValueChanged);
    connect(m_pPlayTimer, &QTimer::timeout, this, &CHistoryWidget::SlotPlayTime);
    connect(m_pSeekTimer, &QTimer::timeout, this, &CHistoryWidget::SlotSeek);
    connect(m_pQueuePollTimer, &QTimer::timeout, this, [this]() {
        if (m_pData && IsRunningState(m_pData->RecordStatus) && m_pHandle)
            m_pHandle->RequestQueuePosition(m_stTaskParam);
    });
    connect(m_pRetryTimer, &QTimer::timeout, this, [this]() {
        if (m_pData && IsRunningState(m_pData->RecordStatus))
            SendCover();
    });
    connect(ui->progressBar, &QProgressBar::valueChanged, this,
            [this](int value) { ui->label->setText(QStringLiteral("%1%").arg(value)); });
    connect(ui->progress, &QPushButton::clicked, this, &CHistoryWidget::SlotTryAgain);
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    connect(player, &CMelvaneProxy::SignalPlay, this, &CHistoryWidget::SlotMusicPlay);
    connect(player, &CMelvaneProxy::SignalStop, this, &CHistoryWidget::SlotMusicStop);
    connect(CAccountManager::GetInstance(nullptr), &CAccountManager::SignalMemberStateChanged, this,
            &CHistoryWidget::OnMemberStateChanged);
}

// ---------------------------------------------------------------------------------------------
// Record and driver

void CHistoryWidget::SetData(QSharedPointer<STHistoryInfo> data)
{
    m_pData = data;
    if (!m_pData)
        return;
    SetFileName(QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename));
    ui->play_time->setText(FormatPlayTime(m_pData->curtime, m_pData->endtime));
    SetState(m_pData->RecordStatus != STATUS_DONE);
    m_stTaskParam.filePath = m_pData->filepath;
    m_stTaskParam.email = CAccountManager::GetInstance(nullptr)->GetEmail();
    m_stTaskParam.singerId = m_pData->singerId;
    ui->progressBar->SetProgressValue(0);
    if (m_pData->RecordStatus == STATUS_FAILED)
        ui->label->setText(QString(""));
}

void CHistoryWidget::SetHandle(CHandleOBJect* handle)
{
    m_pHandle = handle;
    if (!m_pHandle)
        return;
    m_pHandle->SetAttached(true);
    connect(m_pHandle, &CHandleOBJect::SignalRequestSuccessful, this, &CHistoryWidget::SlotRequestSuccessful);
    connect(m_pHandle, &CHandleOBJect::SignalRequestFail, this, &CHistoryWidget::SlotRequestFail);
    connect(m_pHandle, &CHandleOBJect::SignalProgress, this, &CHistoryWidget::SlotProgress);
    connect(m_pHandle, &CHandleOBJect::SiganlQueuePos, this, &CHistoryWidget::SlotQueuePos);
}

CHandleOBJect* CHistoryWidget::TakeHandle()
{
    CHandleOBJect* handle = m_pHandle;
    if (handle)
        disconnect(handle, nullptr, this, nullptr);
    m_pHandle = nullptr;
    return handle;
}

QString CHistoryWidget::GetNodeId() const
{
    return m_pData ? m_pData->nodeid : QString();
}

int CHistoryWidget::GetTaskState() const
{
    return m_pData ? m_pData->RecordStatus : STATUS_DONE;
}

bool CHistoryWidget::IsPlayPageShown() const
{
    return ui->stackedWidget_2->currentWidget() == ui->play_page_2;
}

void CHistoryWidget::SetClockForTesting(std::function<QDateTime()> clock)
{
    Clock() = std::move(clock);
}

QDateTime CHistoryWidget::Now()
{
    return Clock() ? Clock()() : QDateTime::currentDateTime();
}

int CHistoryWidget::AutoRetryDelayMs(int retry)
{
    if (RetryDelayForTesting()) {
        const int ms = RetryDelayForTesting()(retry);
        if (ms >= 0)
            return ms;
    }
    return kFirstRetryDelayMs << qBound(0, retry - 1, 2);
}

int CHistoryWidget::QueuePollMs()
{
    return QueuePollMsForTesting() >= 0 ? QueuePollMsForTesting() : kQueuePollMs;
}

void CHistoryWidget::SetAutoRetryDelayForTesting(std::function<int(int)> delay)
{
    RetryDelayForTesting() = std::move(delay);
}

void CHistoryWidget::SetQueuePollMsForTesting(int ms)
{
    QueuePollMsForTesting() = ms < 0 ? -1 : ms;
}

// ---------------------------------------------------------------------------------------------
// Job states

void CHistoryWidget::TimeUpdateData()
{
    if (ui->stackedWidget_2->currentWidget() != ui->process_page || !m_pData)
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
        ui->progressBar->SetProgressValue(static_cast<int>(m_fProgress));
        break;
    case STATUS_ENQUEUE:
        if (p + 0.1 <= 88) {
            m_fProgress = static_cast<float>(p + 0.1);
            ui->progressBar->SetProgressValue(static_cast<int>(m_fProgress));
        }
        break;
    case STATUS_QUEUE_POS:
        if (p + 0.2 <= 99) {
            m_fProgress = static_cast<float>(p + 0.2);
            ui->progressBar->SetProgressValue(static_cast<int>(m_fProgress));
        }
        break;
    default: break;
    }

    ++m_nTickCount;
    if (m_nTickCount % kTicksPerLogLine == 0)
        ROW_LOG("CHistoryWidget::TimeUpdateData", QStringLiteral("Time remaining for ten minutes"));

    if (m_startTime.addSecs(kJobLimitSecs) < Now() && m_pData->RecordStatus != STATUS_FAILED
        && m_pData->RecordStatus != STATUS_TIMEOUT) {
        m_pData->RecordStatus = STATUS_TIMEOUT;
        // The service is told at once; whatever the old attempt still brings is dropped.
        ReleaseJob();
        SendEvent(kEventTimeout, QStringLiteral("AI_Cover"));
        UpdateStatusButton();
        SlotFail();
    }
}

void CHistoryWidget::SlotStart()
{
    if (!m_pData)
        return;
    m_nTickCount = 0;
    m_startTime = Now();
    m_fProgress = 0;
    ui->progressBar->SetProgressValue(0);
    ui->progress->setText(tr("Processing"));
    m_pData->RecordStatus = STATUS_COVER;
    // Each job gets its own first request and three automatic retries.
    ClearAutoTryAgainCount();
    ROW_LOG("CHistoryWidget::SlotStart", QStringLiteral("Start"));
    SendCover();
}

void CHistoryWidget::SendCover()
{
    // A new attempt never runs beside an old one: whatever the old one still has out is ended.
    DetachAttempt();
    // The account may have changed since the row was made.
    m_stTaskParam.email = CAccountManager::GetInstance(nullptr)->GetEmail();
    m_eQueueWait = EQueueWait::None;
    // Live only once an upload has gone out: a source file that cannot be opened fails the
    // attempt here, and the service never heard of the job.
    if (m_pHandle && m_pHandle->RequestCover(m_stTaskParam))
        m_bLive = true;
}

void CHistoryWidget::DetachAttempt()
{
    ++m_nAttempt;
    m_pQueuePollTimer->stop();
    m_pRetryTimer->stop();
    if (m_pHandle)
        m_pHandle->DetachTasks();
}

void CHistoryWidget::DeferForAttempt(std::function<void()> step)
{
    const int attempt = m_nAttempt;
    QTimer::singleShot(0, this, [this, attempt, step = std::move(step)]() {
        if (attempt != m_nAttempt || !AcceptsTaskReport())
            return;
        step();
    });
}

void CHistoryWidget::ReleaseJob()
{
    if (m_pQueuePollTimer)
        m_pQueuePollTimer->stop();
    if (m_pRetryTimer)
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

bool CHistoryWidget::AcceptsTaskReport() const
{
    return m_pData && IsRunningState(m_pData->RecordStatus);
}

void CHistoryWidget::SlotRequestSuccessful(ENTaskType eType, QString strCoverPath)
{
    if (strCoverPath.isEmpty())
        ROW_LOG("CHistoryWidget::SlotRequestSuccessful", QStringLiteral("Request Successful TYPE:%1").arg(int(eType)));
    // A report for a job that is not running (a stale one) is logged and dropped.
    if (!AcceptsTaskReport())
        return;
    if (strCoverPath.isEmpty()) {
        if (eType == TASK_COVER) {
            m_pData->RecordStatus = STATUS_ENQUEUE;
            SlotSuccessful(0.66f);
            if (m_pHandle)
                m_pHandle->RequestEnqueue(m_stTaskParam);
        } else if (eType == TASK_ADD_QUEUE) {
            m_pData->RecordStatus = STATUS_QUEUE_POS;
            if (m_pHandle)
                m_pHandle->RequestQueuePosition(m_stTaskParam);
        }
        return;
    }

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
    SlotSuccess();
}

void CHistoryWidget::SlotSuccess()
{
    SetFileName(QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename));
    ui->play_time->setText(FormatPlayTime(0, m_pData->endtime));
    SetState(false);
    m_pData->RecordStatus = STATUS_DONE;
    ROW_LOG("CHistoryWidget::SlotSuccess", QStringLiteral("Success"));
    ClearAutoTryAgainCount();
    CHistoryInfoRW::GetInstance(nullptr)->SaveHistory();
    SendEvent(kEventSuccess, QStringLiteral("AI_Cover"));
}

void CHistoryWidget::SlotRequestFail(ENTaskType eType, ENTaskError eError)
{
    ROW_LOG("CHistoryWidget::SlotRequestFail",
            QStringLiteral("Request Fail TYPE:%1,error:%2").arg(int(eType)).arg(int(eError)));
    if (!AcceptsTaskReport())
        return;
    // Reachability and the box wait on the user and the resolver: not inside the delivery.
    DeferForAttempt([this, eError]() { HandleFailure(eError, true); });
}

void CHistoryWidget::HandleFailure(ENTaskError eError, bool fromReport)
{
    if (fromReport && eError == ERROR_TIMEOUT) {
        if (CToolClass::GetInstance(nullptr)->IsHostReachable()) {
            // The network is up: the job may still be in the service's queue. A queued upload
            // whose position request timed out keeps waiting for its turn.
            if (m_eQueueWait == EQueueWait::None)
                m_eQueueWait = EQueueWait::AfterTimeout;
            if (m_pHandle)
                m_pHandle->RequestQueuePosition(m_stTaskParam);
            return;
        }
        const int attempt = m_nAttempt;
        QPointer<CHistoryWidget> self(this);
        ShowNetworkBox();
        if (!self || attempt != m_nAttempt || !AcceptsTaskReport())
            return;
    }
    if (m_pData->RecordStatus != STATUS_TIMEOUT)
        m_pData->RecordStatus = STATUS_FAILED;
    SlotFail();
}

void CHistoryWidget::SlotProgress(ENTaskType /*eType*/, float /*nValue*/) {}

void CHistoryWidget::SlotQueuePos(ENTaskType eType, int nPos)
{
    ROW_LOG("CHistoryWidget::SlotQueuePos",
            QStringLiteral("Request Queue Pos TYPE:%1, pos %2").arg(int(eType)).arg(nPos));
    if (!AcceptsTaskReport())
        return;
    if (eType != TASK_COVER && eType != TASK_ADD_QUEUE && eType != TASK_QUEUE_POS)
        return;
    if (nPos < 0) {
        DeferForAttempt([this]() {
            m_pData->RecordStatus = STATUS_FAILED;
            SlotFail();
        });
        return;
    }
    if (eType == TASK_COVER) {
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
        // Its turn has come: the same attempt uploads again, no retry is counted.
        DeferForAttempt([this]() { SendCover(); });
        break;
    case EQueueWait::AfterTimeout:
        // The service holds no such job: the timed-out attempt has failed.
        DeferForAttempt([this]() {
            m_pData->RecordStatus = STATUS_FAILED;
            SlotFail();
        });
        break;
    case EQueueWait::None: break;
    }
}

void CHistoryWidget::SlotFail()
{
    if (!m_pData)
        return;
    ROW_LOG("CHistoryWidget::SlotFail", QStringLiteral("Fail"));
    if (GetAutoTryAgainCount() >= 3 || m_pData->RecordStatus == STATUS_TIMEOUT) {
        // The final failure: the service is told to drop the job, late replies are ignored.
        ReleaseJob();
        ClearAutoTryAgainCount();
        SetState(true);
        ui->delete_button->show();
        if (m_pData->RecordStatus != STATUS_TIMEOUT)
            m_pData->RecordStatus = STATUS_FAILED;
        ui->progressBar->SetProgressValue(0);
        ui->label->setText(QString(""));
        ui->progress->setText(tr("Try Again"));
        SetStatusSelected(true);
        SendEvent(kEventFail, QStringLiteral("AI_Cover"));
        emit SiganlUpdateData();
        return;
    }
    IncAutoTryAgainCount();
    ROW_LOG("CHistoryWidget::SlotFail", QStringLiteral("Auto Try Again %1 time)").arg(GetAutoTryAgainCount()));
    m_pData->RecordStatus = STATUS_COVER;
    // The job counts as running during the pause, so no other job starts in between; whatever
    // the failed attempt still has out is ended now.
    DetachAttempt();
    m_pRetryTimer->start(AutoRetryDelayMs(GetAutoTryAgainCount()));
}

void CHistoryWidget::SlotTryAgain()
{
    if (!m_pData)
        return;
    CAccountManager* account = CAccountManager::GetInstance(nullptr);
    if (!account->IsLogin()) {
        account->ShowLoginDialog(window());
        return;
    }
    if (!CToolClass::GetInstance(nullptr)->IsHostReachable()) {
        ShowNetworkBox();
        return;
    }
    const int state = m_pData->RecordStatus;
    if (state != STATUS_FAILED && state != STATUS_TIMEOUT)
        return;
    ROW_LOG("CHistoryWidget::SlotTryAgain", QStringLiteral("Try Again"));
    SendEvent(kEventAiCover, QStringLiteral("Try_Again"));
    m_pData->RecordStatus = STATUS_WAITING;
    ui->delete_button->hide();
    SetStatusSelected(false);
    UpdateStatusButton();
    SlotSuccessful(0);
    emit SignalTryAgain();
    emit SiganlUpdateData();
}

void CHistoryWidget::SlotSuccessful(float fValue)
{
    m_fProgress = fValue * 100;
    ui->label->setText(QStringLiteral("%1%").arg(QString::number(static_cast<double>(m_fProgress), 'g', 6)));
    ui->progressBar->SetProgressValue(static_cast<int>(m_fProgress));
}

void CHistoryWidget::OnMemberStateChanged()
{
    if (!m_pData || CAccountManager::GetInstance(nullptr)->GetMemberState() != 0)
        return;
    const int state = m_pData->RecordStatus;
    if (state < STATUS_WAITING || state > STATUS_QUEUE_POS)
        return;
    ROW_LOG("CHistoryWidget::InitConnect::<lambda>", QStringLiteral("Fail OutLogin"));
    ReleaseJob();
    ClearAutoTryAgainCount();
    SetState(true);
    ui->delete_button->show();
    m_pData->RecordStatus = STATUS_FAILED;
    ui->progressBar->SetProgressValue(0);
    ui->label->setText(QString(""));
    ui->progress->setText(tr("Try Again"));
    SetStatusSelected(true);
}

void CHistoryWidget::ShowNetworkBox()
{
    // A row destroyed while the box is open takes it along.
    CMessageBoxEx::ShowNetworkPoor(this);
}

void CHistoryWidget::SetState(bool processPage)
{
    ui->stackedWidget->setCurrentWidget(ui->play_page);
    if (processPage) {
        ui->stackedWidget_2->setCurrentWidget(ui->process_page);
        ui->button_play->setEnabled(false);
        ui->button_play->hide();
        ui->delete_button->hide();
        if (m_pData && m_pData->RecordStatus != STATUS_WAITING) {
            if (m_pData->RecordStatus != STATUS_TIMEOUT)
                m_pData->RecordStatus = STATUS_FAILED;
            ui->delete_button->show();
        }
    } else {
        ui->stackedWidget_2->setCurrentWidget(ui->play_page_2);
        ui->button_play->setEnabled(true);
        ui->button_play->show();
        ui->delete_button->show();
        if (m_pData)
            m_pData->RecordStatus = STATUS_DONE;
    }
    UpdateStatusButton();
}

void CHistoryWidget::UpdateStatusButton()
{
    if (!m_pData) {
        ui->progress->setText(tr("Processing"));
        return;
    }
    const int state = m_pData->RecordStatus;
    if (state == STATUS_FAILED || state == STATUS_TIMEOUT) {
        ui->progress->setText(tr("Try Again"));
        SetStatusSelected(true);
    } else {
        ui->progress->setText(tr("Processing"));
        SetStatusSelected(false);
    }
}

void CHistoryWidget::SetStatusSelected(bool selected)
{
    ui->progress->setProperty("select", selected ? 1 : 0);
    style()->unpolish(ui->progress);
    style()->polish(ui->progress);
}

void CHistoryWidget::changeEvent(QEvent* event)
{
    // The form's own texts are all empty; only the status text is translated.
    if (event->type() == QEvent::LanguageChange)
        UpdateStatusButton();
    QFrame::changeEvent(event);
}

QString CHistoryWidget::PrepareResultPath()
{
    if (!m_pData)
        return QString();
    if (m_pData->RecordStatus == STATUS_FAILED || m_pData->RecordStatus == STATUS_TIMEOUT) {
        m_strResultPath = m_pData->filepath;
        return m_strResultPath;
    }
    if (!m_strResultPath.isEmpty())
        return m_strResultPath;
    const QString folder = CRequestCallBackTask::CoverFolder();
    if (!QDir().mkpath(folder))
        return QString();
    const QString name = QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename);
    const QString base = FileBaseName(QStringLiteral("%1/%2.mp3").arg(QDir(folder).absolutePath(), name));
    const QString fileName =
        MakeUniqueFileName(QDir(folder).absolutePath() + QLatin1Char('/'), base, QStringLiteral(".mp3"));
    if (fileName.isEmpty())
        return QString();
    const QString path = QDir(folder).absoluteFilePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.close();
    m_pData->nodename = fileName.section(QLatin1Char('.'), 0, 0);
    m_pData->filepath = path;
    m_strResultPath = path;
    SetFileName(QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename));
    return path;
}

// ---------------------------------------------------------------------------------------------
// Face and playback

void CHistoryWidget::SetFileName(const QString& text)
{
    m_strFullName = text;
    style()->unpolish(ui->label);
    style()->polish(ui->label);
    const QFontMetrics metrics(ui->label->font());
    QString shown = text;
    if (metrics.horizontalAdvance(text) > kNameWidthPx)
        shown = metrics.elidedText(text, Qt::ElideRight, kNameWidthPx);
    ui->file_name->setText(shown);
}

void CHistoryWidget::SetSliderRange(int min, int max)
{
    ui->horizontalSlider->setRange(min, max);
}

void CHistoryWidget::SetSliderValue(int value)
{
    ui->horizontalSlider->setValue(value);
}

QString CHistoryWidget::FormatPlayTime(qint64 position, qint64 duration)
{
    SetSliderRange(0, static_cast<int>(duration / 1000));
    SetSliderValue(static_cast<int>(position / 1000));
    if (position <= 0 && duration <= 0)
        return QStringLiteral("--:--/--:--");
    return QStringLiteral("%1/%2").arg(FormatSeconds(position), FormatSeconds(duration));
}

bool CHistoryWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->horizontalSlider) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_bSliderHeld = true;
                QSlider* slider = ui->horizontalSlider;
                const int value = QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(),
                                                                  mouse->pos().x(), slider->width(), false);
                slider->setValue(value);
                SlotValueChanged(value);
            }
            break;
        }
        case QEvent::MouseButtonRelease: m_bSliderHeld = false; break;
        case QEvent::Wheel: event->accept(); return true;
        default: break;
        }
    } else if (watched == ui->file_name) {
        qDebug() << event->type();
        if (event->type() == QEvent::Leave) {
            if (CToolTip* tip = CToolTip::GetInstance(nullptr))
                tip->hide();
            m_bTipShown = false;
        } else if (event->type() == QEvent::ToolTip) {
            if (CToolTip* tip = CToolTip::GetInstance(this)) {
                tip->ShowTip(m_strFullName);
                m_bTipShown = true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CHistoryWidget::SlotPlayAudioFile()
{
    if (!m_pData)
        return;
    SendEvent(kEventAiCover, QStringLiteral("Play"));
    qDebug() << m_pData->curtime << m_pData->filepath;
    const qint64 sliderMs = static_cast<qint64>(ui->horizontalSlider->value()) * 1000;
    if (m_pData->curtime <= sliderMs)
        m_pData->curtime = sliderMs + 100;
    if (m_pData->curtime + 1000 >= m_pData->endtime)
        m_pData->curtime = 0;
    ui->stackedWidget->setCurrentWidget(ui->stop_page);
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    player->SetCurFile(m_pData->filepath, true);
    player->Play();
    player->Seek(m_pData->curtime);
    m_pPlayTimer->start(kPlayPollMs);
}

void CHistoryWidget::SlotStopAudioFile()
{
    CMelvaneProxy::GetInstance(nullptr)->SetPause(true);
    ui->stackedWidget->setCurrentWidget(ui->play_page);
    if (m_pData)
        ui->play_time->setText(FormatPlayTime(m_pData->curtime, m_pData->endtime));
}

void CHistoryWidget::SlotPlayTime()
{
    if (m_bSliderHeld || !m_pData)
        return;
    m_pPlayTimer->stop();
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    const qint64 position = player->GetCurPlayTime();
    const qint64 duration = player->GetFileTime();
    const bool ours = player->GetCurFile() == m_pData->filepath;
    // Another file's length is never taken for this cover's.
    if (ours && duration > 0)
        m_pData->endtime = duration;
    if (player->GetPlayState() == CMelvane::EN_PLAYING) {
        if (ours) {
            m_pPlayTimer->start(kPlayPollMs);
            m_pData->curtime = position;
            ui->play_time->setText(FormatPlayTime(m_pData->curtime, m_pData->endtime));
        } else {
            ui->stackedWidget->setCurrentWidget(ui->play_page);
        }
        return;
    }
    // The player saying this file finished counts too: on a loaded machine the last poll can
    // come more than 600 ms before the end.
    const bool finished = ours && player->GetPlayState() == CMelvane::EN_FINISHED;
    SlotStopAudioFile();
    if (finished || static_cast<double>(m_pData->curtime) + 600 >= static_cast<double>(m_pData->endtime)) {
        // Played to its end: show the full length for a moment, then go back to the start.
        QTimer::singleShot(500, this, [this]() {
            m_pData->curtime = 0;
            ui->play_time->setText(FormatPlayTime(0, m_pData->endtime));
        });
        m_pData->curtime = m_pData->endtime;
        ui->play_time->setText(FormatPlayTime(m_pData->endtime, m_pData->endtime));
    }
}

void CHistoryWidget::SlotMusicPlay(QString strMP3Path)
{
    if (!m_pData)
        return;
    if (strMP3Path != m_pData->filepath) {
        m_pPlayTimer->stop();
        ui->stackedWidget->setCurrentWidget(ui->play_page);
    } else {
        ui->stackedWidget->setCurrentWidget(ui->stop_page);
    }
}

void CHistoryWidget::SlotMusicStop(QString strMP3Path)
{
    if (m_pData && strMP3Path == m_pData->filepath) {
        m_pPlayTimer->stop();
        ui->stackedWidget->setCurrentWidget(ui->play_page);
    }
}

void CHistoryWidget::SlotValueChanged(int nVlaue)
{
    if (m_pData)
        m_pData->curtime = static_cast<qint64>(nVlaue) * 1000;
    m_pSeekTimer->start(kSeekDelayMs);
}

void CHistoryWidget::SlotSeek()
{
    m_pSeekTimer->stop();
    if (!m_pData)
        return;
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    if (player->GetPlayState() == CMelvane::EN_PLAYING && player->GetCurFile() == m_pData->filepath)
        player->Seek(m_pData->curtime);
    const int maximum = ui->horizontalSlider->maximum();
    if (maximum != 0) {
        const double ratio = static_cast<double>(ui->horizontalSlider->value()) / maximum;
        if (ratio >= 0)
            m_pData->curtime = static_cast<qint64>(static_cast<double>(m_pData->endtime) * ratio);
    }
    ui->play_time->setText(FormatPlayTime(m_pData->curtime, m_pData->endtime));
}

void CHistoryWidget::SlotOpenFilePath()
{
    if (!m_pData)
        return;
    SendEvent(kEventAiCover, QStringLiteral("Open_File"));
    Platform::ShowInFileManager(m_pData->filepath, this);
}

// ---------------------------------------------------------------------------------------------
// Deletion

void CHistoryWidget::SlotDelete()
{
    if (!m_pData)
        return;
    SendEvent(kEventAiCover, QStringLiteral("Delete"));
    QPointer<CHistoryWidget> self(this);
    if (!ConfirmDelete() || !self || !m_pData)
        return;
    // The job may have started, finished or failed while the box was open: the state now
    // decides what is sent.
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    const int state = m_pData->RecordStatus;
    QString label;
    if (state == STATUS_DONE) {
        if (player->GetCurFile() == m_pData->filepath)
            player->CloseFile();
        label = QStringLiteral("Delete_Success");
    } else if (state >= 2 && state <= STATUS_QUEUE_POS) {
        label = QStringLiteral("Delete_Processing");
    } else {
        label = QStringLiteral("Delete_Fail");
    }
    // Only a job the service still holds is dequeued, and only once.
    ReleaseJob();
    SendEvent(kEventAiCover, label);
    if (player->GetCurFile() == m_pData->filepath)
        player->CloseFile();
    ROW_LOG("CHistoryWidget::SlotDelete", QStringLiteral("delete"));
    QSharedPointer<STHistoryInfo> data = m_pData;
    emit SignalDeleteItem(m_pListItem, data);
    if (self)
        emit SiganlUpdateData();
}

bool CHistoryWidget::ConfirmDelete()
{
    QPointer<CMessageBoxEx> box(new CMessageBoxEx(tr("The file will not be recovered. Are you sure to delete it?"),
                                                  CMessageBoxEx::AppCaption(), MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE,
                                                  this));
    box->setObjectName(QStringLiteral("delete_box"));
    box->SetButtonText(tr("No"), tr("Delete"));
    box->exec();
    if (!box)
        return false;
    const bool confirmed = box->GetResult() == MSGBOX_RESULT_DELETE;
    delete box.data();
    return confirmed;
}

bool CHistoryWidget::ConfirmDeleteUnfinished()
{
    QPointer<CMessageBoxEx> box(new CMessageBoxEx(tr("he operation is about to be completed, Sure to delete?"),
                                                  CMessageBoxEx::AppCaption(), MSGBOX_BUTTON_OK | MSGBOX_BUTTON_DELETE,
                                                  this));
    box->SetButtonText(tr("No"), tr("Delete"));
    box->exec();
    if (!box)
        return false;
    const bool confirmed = box->GetResult() == MSGBOX_RESULT_DELETE;
    delete box.data();
    return confirmed;
}

QStringList CHistoryWidget::ListFileNames(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        qDebug() << folder << name;
    return names;
}
