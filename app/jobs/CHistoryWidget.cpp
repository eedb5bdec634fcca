/*
 * Shows one history record as a row, passes events to its job and plays the finished cover. The
 * inner stack, stackedWidget_2, holds either the progress page or the finished page, while
 * stackedWidget switches between the play and stop buttons. Signals from the request handle are
 * forwarded to the job, whose own signals then change the row's look. Row and job share one
 * record, and SetState writes its status as well as the look, so SetData must come before a job is
 * started. Playback goes through a player shared by the rows, so its current file is compared with
 * the record's path before its position is used.
 */
#include "CHistoryWidget.h"

#include "CAccountManager.h"
#include "CHandleOBJect.h"
#include "CMelvaneProxy.h"
#include "CMessageBoxEx.h"
#include "CProgressBar.h"
#include "CRequestCallBackTask.h"
#include "CToolClass.h"
#include "CToolTip.h"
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

constexpr int kNameWidthPx = 150;
constexpr int kPlayPollMs = 500;
// Each slider move restarts this delay, so a drag with moves less than 100 ms apart ends in one
// seek.
constexpr int kSeekDelayMs = 100;

QString TwoDigits(qint64 value)
{
    return QString::asprintf("%02lld", static_cast<long long>(value));
}

// Whole seconds, rounded down, with hours only from 3600 s on: 754900 ms gives "12:34" and 3725000
// ms gives "01:02:05".
QString FormatSeconds(qint64 ms)
{
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return QStringLiteral("%1:%2:%3").arg(TwoDigits(s / 3600), TwoDigits((s % 3600) / 60), TwoDigits(s % 60));
}

} // namespace

CHistoryWidget::CHistoryWidget(QWidget* parent, std::shared_ptr<const CHistoryJob::STTiming> jobTiming)
    : QFrame(parent)
    , ui(new Ui::CHistoryWidget)
{
    ui->setupUi(this);
    // The form comes before this because the job's handlers use its widgets, and the timers must
    // exist before InitConnect connects them.
    InitJob(std::move(jobTiming));
    InitTimer();
    InitWidget();
    InitConnect();
}

CHistoryWidget::~CHistoryWidget()
{
    // A job the service still holds is dropped from its queue, once.
    m_pJob->Release();
    // Taken after Release, which still finds the handle in the job. deleteLater keeps the handle
    // alive until control is back in the event loop, in case one of its signals is being
    // delivered.
    if (CHandleOBJect* handle = TakeHandle())
        handle->deleteLater();
    // The bubble showing this row's name goes with it.
    if (CToolTip* tip = CToolTip::Existing(); tip && m_bTipShown)
        tip->hide();
}

void CHistoryWidget::InitJob(std::shared_ptr<const CHistoryJob::STTiming> timing)
{
    // The job asks the network and the user through the row; it goes with the row.
    CHistoryJob::STServices services;
    services.isHostReachable = []() { return CToolClass::GetInstance(nullptr)->IsHostReachable(); };
    services.showNetworkBox = [this]() { ShowNetworkBox(); };
    services.timing = std::move(timing);
    m_pJob = new CHistoryJob(std::move(services), this);
    // This value is already in percent and goes to the bar as it is, while SlotSuccessful below
    // takes a fraction and multiplies it by 100.
    connect(m_pJob, &CHistoryJob::SignalProgressAdvanced, this,
            [this](float progress) { ui->progressBar->SetProgressValue(static_cast<int>(progress)); });
    connect(m_pJob, &CHistoryJob::SignalStepDone, this, &CHistoryWidget::SlotSuccessful);
    connect(m_pJob, &CHistoryJob::SignalTimedOut, this, &CHistoryWidget::UpdateStatusButton);
    connect(m_pJob, &CHistoryJob::SignalFailed, this, [this]() {
        ShowFailedLook();
        emit SiganlUpdateData();
    });
    connect(m_pJob, &CHistoryJob::SignalSucceeded, this, &CHistoryWidget::SlotSuccess);
}

void CHistoryWidget::InitTimer()
{
    // Both timers repeat by default, so their slots stop them to get one run per start.
    // SlotPlayTime leaves its timer running while the slider is held, so polling resumes after the
    // release.
    m_pPlayTimer = new QTimer(this);
    m_pSeekTimer = new QTimer(this);
}

void CHistoryWidget::InitWidget()
{
    ui->stackedWidget->setCurrentWidget(ui->play_page);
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
    // Polling rests while the handle is dragged, as each poll would set the slider back to the
    // player's position. On release it starts again only if the row shows the stop button, that
    // is, if it was playing.
    connect(ui->horizontalSlider, &QSlider::sliderPressed, this, [this]() {
        if (ui->stackedWidget->currentWidget() == ui->stop_page)
            m_pPlayTimer->stop();
    });
    connect(ui->horizontalSlider, &QSlider::sliderReleased, this, [this]() {
        if (ui->stackedWidget->currentWidget() == ui->stop_page)
            m_pPlayTimer->start(kPlayPollMs);
    });
    // sliderMoved comes from the user's dragging, unlike valueChanged, so the slider updates made
    // by FormatPlayTime do not cause seeks.
    connect(ui->horizontalSlider, &QSlider::sliderMoved, this, &CHistoryWidget::SlotValueChanged);
    connect(m_pPlayTimer, &QTimer::timeout, this, &CHistoryWidget::SlotPlayTime);
    connect(m_pSeekTimer, &QTimer::timeout, this, &CHistoryWidget::SlotSeek);
    connect(ui->progressBar, &QProgressBar::valueChanged, this,
            [this](int value) { ui->label->setText(QStringLiteral("%1%").arg(value)); });
    connect(ui->progress, &QPushButton::clicked, this, &CHistoryWidget::SlotTryAgain);
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    // Each row listens to the same player, so a cover started in one row turns the others back to
    // their play button.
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
    m_pJob->SetData(data);
    if (!m_pData)
        return;
    SetFileName(QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename));
    ui->play_time->setText(FormatPlayTime(m_pData->curtime, m_pData->endtime));
    // This can change the record: a status that is not done, waiting or timed out becomes failed
    // here.
    SetState(m_pData->RecordStatus != STATUS_DONE);
    ui->progressBar->SetProgressValue(0);
    // Setting the bar can write a percentage into the label through valueChanged, so the label is
    // cleared after the bar.
    if (m_pData->RecordStatus == STATUS_FAILED)
        ui->label->setText(QString(""));
}

// Gives the job its handle and listens to it; null only clears the job's. An earlier handle is not
// disconnected here, so take it back with TakeHandle first, or its signals would still reach this
// row.
void CHistoryWidget::SetHandle(CHandleOBJect* handle)
{
    m_pJob->SetHandle(handle);
    if (!handle)
        return;
    handle->SetAttached(true);
    connect(handle, &CHandleOBJect::SignalRequestSuccessful, this, &CHistoryWidget::SlotRequestSuccessful);
    connect(handle, &CHandleOBJect::SignalRequestFail, this, &CHistoryWidget::SlotRequestFail);
    connect(handle, &CHandleOBJect::SignalProgress, this, &CHistoryWidget::SlotProgress);
    connect(handle, &CHandleOBJect::SiganlQueuePos, this, &CHistoryWidget::SlotQueuePos);
}

// Hands the handle over to the caller, who has to dispose of it, and cuts its signals to this row
// first. Returns null when the job has none.
CHandleOBJect* CHistoryWidget::TakeHandle()
{
    CHandleOBJect* handle = m_pJob->Handle();
    if (handle)
        disconnect(handle, nullptr, this, nullptr);
    m_pJob->SetHandle(nullptr);
    return handle;
}

QString CHistoryWidget::GetNodeId() const
{
    return m_pData ? m_pData->nodeid : QString();
}

int CHistoryWidget::GetTaskState() const
{
    return m_pJob->State();
}

bool CHistoryWidget::IsPlayPageShown() const
{
    return ui->stackedWidget_2->currentWidget() == ui->play_page_2;
}

// ---------------------------------------------------------------------------------------------
// Job states: the job decides, the row shows

void CHistoryWidget::TimeUpdateData()
{
    // A finished row has nothing to advance. Waiting, failed and timed-out rows sit on the
    // progress page as well, so telling those apart is left to the job.
    if (ui->stackedWidget_2->currentWidget() != ui->process_page)
        return;
    m_pJob->Tick();
}

void CHistoryWidget::SlotStart()
{
    if (!m_pData)
        return;
    // The look is reset before Start, so that it cannot overwrite anything the job signals while
    // starting.
    ui->progressBar->SetProgressValue(0);
    ui->progress->setText(tr("Processing"));
    m_pJob->Start();
}

void CHistoryWidget::SlotRequestSuccessful(ENTaskType eType, QString strCoverPath)
{
    m_pJob->OnRequestSuccessful(eType, strCoverPath);
}

void CHistoryWidget::SlotSuccess()
{
    // The finished look; the job logs, saves the history and reports the success after it.
    SetFileName(QStringLiteral("%1_%2").arg(m_pData->cardname, m_pData->nodename));
    ui->play_time->setText(FormatPlayTime(0, m_pData->endtime));
    // This also marks the record as done.
    SetState(false);
}

void CHistoryWidget::SlotRequestFail(ENTaskType eType, ENTaskError eError)
{
    m_pJob->OnRequestFail(eType, eError);
}

// Left empty because the bar follows the job's signals, not the value the handle reports.
void CHistoryWidget::SlotProgress(ENTaskType /*eType*/, float /*nValue*/) {}

void CHistoryWidget::SlotQueuePos(ENTaskType eType, int nPos)
{
    m_pJob->OnQueuePos(eType, nPos);
}

// The look is not touched here; it changes in the SignalFailed handler set up in InitJob.
void CHistoryWidget::SlotFail()
{
    m_pJob->Fail();
}

void CHistoryWidget::ShowFailedLook()
{
    SetState(true);
    // SetState hides the delete button for a waiting record and leaves its status alone, so the
    // button and the Try Again text are set here whatever the status is.
    ui->delete_button->show();
    ui->progressBar->SetProgressValue(0);
    ui->label->setText(QString(""));
    ui->progress->setText(tr("Try Again"));
    SetStatusSelected(true);
}

// Starts the job over after checking login and network, in that order; either one missing ends the
// attempt with its own box and leaves the record as it was.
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
    // The same button also carries the Processing text, so a click can come when there is nothing
    // to retry; a false result leaves the row unchanged.
    if (!m_pJob->Retry())
        return;
    ui->delete_button->hide();
    SetStatusSelected(false);
    // Reads the record's status, so it has to follow Retry.
    UpdateStatusButton();
    SlotSuccessful(0);
    // Sent once the row is back at 0%, so listeners find it already reset.
    emit SignalTryAgain();
    emit SiganlUpdateData();
}

// Takes a fraction, not a percentage: 0.25 gives the job 25, the label "25%" and the bar 25.
void CHistoryWidget::SlotSuccessful(float fValue)
{
    const float progress = fValue * 100;
    m_pJob->SetProgress(progress);
    ui->label->setText(QStringLiteral("%1%").arg(QString::number(static_cast<double>(progress), 'g', 6)));
    ui->progressBar->SetProgressValue(static_cast<int>(progress));
}

void CHistoryWidget::OnMemberStateChanged()
{
    // Only state 0 concerns the job; other member states leave it alone. The look changes only if
    // the job reports that it failed because of this.
    if (CAccountManager::GetInstance(nullptr)->GetMemberState() != 0)
        return;
    if (m_pJob->FailOnSignOut())
        ShowFailedLook();
}

void CHistoryWidget::ShowNetworkBox()
{
    // A row destroyed while the box is open takes it along.
    CMessageBoxEx::ShowNetworkPoor(this);
}

// Sets the pages and also the record's status. False marks the record done. True keeps waiting and
// timed out as they are and turns any other status into failed, so calling it on a running job's
// record would mark that job failed.
void CHistoryWidget::SetState(bool processPage)
{
    ui->stackedWidget->setCurrentWidget(ui->play_page);
    if (processPage) {
        ui->stackedWidget_2->setCurrentWidget(ui->process_page);
        ui->button_play->setEnabled(false);
        ui->button_play->hide();
        ui->delete_button->hide();
        // A waiting record keeps its status and has no delete button; the others on this page get
        // one.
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
    // Comes last because the button's text depends on the status written above.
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
    // The style sheet can select on this property, but Qt does not restyle a widget when a
    // property changes; unpolish and polish make the new value take effect.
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

// Returns the path for the result, making an empty file there the first time; an empty string
// means the folder, the name or the file could not be made. A failed or timed-out record gives
// back the path it already holds, and nothing is created.
QString CHistoryWidget::PrepareResultPath()
{
    if (!m_pData)
        return QString();
    if (m_pData->RecordStatus == STATUS_FAILED || m_pData->RecordStatus == STATUS_TIMEOUT) {
        m_strResultPath = m_pData->filepath;
        return m_strResultPath;
    }
    // Later calls get the same path, so one job does not leave a new file behind with each call.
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
    // The record and the kept path change only after the file could be opened, so a failure leaves
    // both as they were and the next call tries again.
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
    // The label may hold a shortened name, so the full one is kept for the bubble shown in
    // eventFilter.
    m_strFullName = text;
    // A font from the style sheet takes effect on polishing, so this is done before the text is
    // measured.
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

// Besides making the text, this moves the slider, which counts in whole seconds. Position 65400
// and duration 200000 give the range 0 to 200, the value 65 and "01:05/03:20". The range is set
// first because setValue clamps to it. Dashes appear only when both times are zero or less.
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
                // Until the release, SlotPlayTime returns at once, so polling does not pull the
                // slider away from the mouse.
                m_bSliderHeld = true;
                QSlider* slider = ui->horizontalSlider;
                // The handle jumps to the click: with a range of 0 to 200 on a slider 100 px wide,
                // a click at x = 25 gives 50.
                const int value = QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(),
                                                                  mouse->pos().x(), slider->width(), false);
                slider->setValue(value);
                // Called by hand because the slider does not count as pressed yet, so setValue
                // emits no sliderMoved.
                SlotValueChanged(value);
            }
            // The event still goes on to the slider, which can then start a drag from the new
            // position.
            break;
        }
        case QEvent::MouseButtonRelease: m_bSliderHeld = false; break;
        // The wheel never moves the slider: the slider does not see it, and left unaccepted it
        // goes on to the row and the list, which scrolls as it does over the rest of the row.
        case QEvent::Wheel: event->ignore(); return true;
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
    CHistoryJob::SendEvent(CHistoryJob::kEventAiCover, QStringLiteral("Play"));
    qDebug() << m_pData->curtime << m_pData->filepath;
    const qint64 sliderMs = static_cast<qint64>(ui->horizontalSlider->value()) * 1000;
    // The slider wins if it is at or past the stored time: at 80 s it makes 65400 into 80100. A
    // stored 80400 with the slider at 80 stays, which keeps the part of a second the slider cannot
    // show.
    if (m_pData->curtime <= sliderMs)
        m_pData->curtime = sliderMs + 100;
    // With less than about a second left, play starts over: 199100 in a cover of 200000 becomes 0.
    if (m_pData->curtime + 1000 >= m_pData->endtime)
        m_pData->curtime = 0;
    ui->stackedWidget->setCurrentWidget(ui->stop_page);
    CMelvaneProxy* player = CMelvaneProxy::GetInstance(nullptr);
    // The file is set first, since Play and Seek act on the player's current file.
    player->SetCurFile(m_pData->filepath, true);
    player->Play();
    player->Seek(m_pData->curtime);
    m_pPlayTimer->start(kPlayPollMs);
}

// Pauses and keeps the stored time, so the next play goes on from there. The poll timer is left
// running: its next tick stops it, finds the player not playing and comes through here once more.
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
    // Polling continues only if the branch for this row's file starts the timer again; on the
    // other paths it ends here.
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
            // Another cover has taken over the player, so only the button changes and this row's
            // stored time stays.
            ui->stackedWidget->setCurrentWidget(ui->play_page);
        }
        return;
    }
    // The player saying this file finished counts too: on a loaded machine the last poll can
    // come more than 600 ms before the end.
    const bool finished = ours && player->GetPlayState() == CMelvane::EN_FINISHED;
    SlotStopAudioFile();
    // The stored time is from the last poll, so up to 600 ms short of the end counts as finished:
    // 199500 of 200000 does, a pause at 120000 does not.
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
    // Told about whatever file the player starts: a different path gives this row its play button
    // back and ends its polling, its own path shows the stop button.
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
    // Slider seconds become milliseconds at once, while the player itself is moved later by
    // SlotSeek.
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
    // The player is moved only if it is playing this row's file; otherwise the new time is just
    // stored for the next play.
    if (player->GetPlayState() == CMelvane::EN_PLAYING && player->GetCurFile() == m_pData->filepath)
        player->Seek(m_pData->curtime);
    const int maximum = ui->horizontalSlider->maximum();
    // The range is empty until a length of at least one second is known, and dividing by it has to
    // be avoided.
    if (maximum != 0) {
        const double ratio = static_cast<double>(ui->horizontalSlider->value()) / maximum;
        // Scales to the exact length, which the slider rounds down: value 100 of 200 in a cover of
        // 200500 ms gives 100250, and the far right gives the full 200500.
        if (ratio >= 0)
            m_pData->curtime = static_cast<qint64>(static_cast<double>(m_pData->endtime) * ratio);
    }
    ui->play_time->setText(FormatPlayTime(m_pData->curtime, m_pData->endtime));
}

void CHistoryWidget::SlotOpenFilePath()
{
    if (!m_pData)
        return;
    CHistoryJob::SendEvent(CHistoryJob::kEventAiCover, QStringLiteral("Open_File"));
    Platform::ShowInFileManager(m_pData->filepath, this);
}

// ---------------------------------------------------------------------------------------------
// Deletion

void CHistoryWidget::SlotDelete()
{
    if (!m_pData)
        return;
    CHistoryJob::SendEvent(CHistoryJob::kEventAiCover, QStringLiteral("Delete"));
    // The box runs its own event loop, in which the row can be destroyed, so self is tested before
    // any member is read again.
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
    m_pJob->Release();
    CHistoryJob::SendEvent(CHistoryJob::kEventAiCover, label);
    // Covers the states whose branches above do not close the file, so the player does not keep
    // hold of a deleted row's file.
    if (player->GetCurFile() == m_pData->filepath)
        player->CloseFile();
    HISTORY_ROW_LOG("CHistoryWidget::SlotDelete", QStringLiteral("delete"));
    // A separate shared pointer keeps the record alive for the receivers even if handling the
    // signal destroys the row.
    QSharedPointer<STHistoryInfo> data = m_pData;
    emit SignalDeleteItem(m_pListItem, data);
    // The receivers may have destroyed the row, so it is checked again before the second signal.
    if (self)
        emit SiganlUpdateData();
}

bool CHistoryWidget::ConfirmDelete()
{
    // The box is a child of the row and goes with it. The QPointer then turns null, which counts
    // as a no and avoids a second delete; otherwise the result is read before the box is deleted.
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
    // Gives bare names without the folder, leaving out subfolders and hidden files; a folder that
    // does not exist gives an empty list.
    const QStringList names = dir.entryList(QStringList{QStringLiteral("*")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        qDebug() << folder << name;
    return names;
}
