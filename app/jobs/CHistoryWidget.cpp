#include "CHistoryWidget.h"

#include "CHandleOBJect.h"
#include "ui_CHistoryWidget.h"

#include <QEvent>
#include <QTimer>

CHistoryWidget::CHistoryWidget(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::CHistoryWidget)
{
    ui->setupUi(this);
}

CHistoryWidget::~CHistoryWidget() = default;

void CHistoryWidget::SetData(QSharedPointer<STHistoryInfo> data)
{
    m_pData = data;
}
void CHistoryWidget::SetHandle(CHandleOBJect* handle)
{
    m_pHandle = handle;
}
CHandleOBJect* CHistoryWidget::TakeHandle()
{
    CHandleOBJect* handle = m_pHandle;
    m_pHandle = nullptr;
    return handle;
}
QString CHistoryWidget::GetNodeId() const
{
    return m_pData ? m_pData->nodeid : QString();
}
int CHistoryWidget::GetTaskState() const
{
    return m_pData ? m_pData->RecordStatus : 0;
}
bool CHistoryWidget::IsPlayPageShown() const
{
    return true;
}
void CHistoryWidget::TimeUpdateData() {}
void CHistoryWidget::SlotStart() {}
void CHistoryWidget::ReleaseJob() {}
QString CHistoryWidget::FormatPlayTime(qint64, qint64)
{
    return QString();
}
void CHistoryWidget::SetFileName(const QString& text)
{
    m_strFullName = text;
}
bool CHistoryWidget::ConfirmDelete()
{
    return false;
}
bool CHistoryWidget::ConfirmDeleteUnfinished()
{
    return false;
}
QStringList CHistoryWidget::ListFileNames(const QString&)
{
    return {};
}
QString CHistoryWidget::PrepareResultPath()
{
    return QString();
}
void CHistoryWidget::SetClockForTesting(std::function<QDateTime()>) {}
QDateTime CHistoryWidget::Now()
{
    return QDateTime::currentDateTime();
}
bool CHistoryWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QFrame::eventFilter(watched, event);
}
void CHistoryWidget::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
}
void CHistoryWidget::SlotOpenFilePath() {}
void CHistoryWidget::SlotPlayAudioFile() {}
void CHistoryWidget::SlotStopAudioFile() {}
void CHistoryWidget::SlotValueChanged(int) {}
void CHistoryWidget::SlotFail() {}
void CHistoryWidget::SlotTryAgain() {}
void CHistoryWidget::SlotSuccessful(float) {}
void CHistoryWidget::SlotSuccess() {}
void CHistoryWidget::SlotDelete() {}
void CHistoryWidget::SlotRequestSuccessful(ENTaskType, QString) {}
void CHistoryWidget::SlotRequestFail(ENTaskType, ENTaskError) {}
void CHistoryWidget::SlotProgress(ENTaskType, float) {}
void CHistoryWidget::SlotQueuePos(ENTaskType, int) {}
void CHistoryWidget::SlotPlayTime() {}
void CHistoryWidget::SlotMusicPlay(QString) {}
void CHistoryWidget::SlotMusicStop(QString) {}
void CHistoryWidget::InitTimer() {}
void CHistoryWidget::InitWidget() {}
void CHistoryWidget::InitConnect() {}
void CHistoryWidget::SetState(bool) {}
void CHistoryWidget::UpdateStatusButton() {}
void CHistoryWidget::SetStatusSelected(bool) {}
void CHistoryWidget::SetSliderRange(int, int) {}
void CHistoryWidget::SetSliderValue(int) {}
void CHistoryWidget::SlotSeek() {}
void CHistoryWidget::OnMemberStateChanged() {}
void CHistoryWidget::ShowNetworkBox() {}
bool CHistoryWidget::AcceptsTaskReport() const
{
    return false;
}
void CHistoryWidget::DetachAttempt() {}
void CHistoryWidget::SendCover() {}
void CHistoryWidget::HandleFailure(ENTaskError) {}
