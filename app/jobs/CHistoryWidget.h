#pragma once

#include "CHistoryJob.h"
#include "STHistoryInfo.h"
#include "TaskTypes.h"

#include <QFrame>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CHandleOBJect;
class QEvent;
class QListWidgetItem;
class QTimer;

namespace Ui {
class CHistoryWidget;
}

// One row of the history list and one AI-cover job: its job object drives the job through the
// driver (upload, automatic retries, queue polling, the one-hour limit, adoption of the
// finished MP3); the row shows where the job stands, plays the finished cover through the
// shared player, shows it in the file manager and deletes it after a confirmation. GUI thread
// only.
class CHistoryWidget : public QFrame
{
    Q_OBJECT

public:
    // jobTiming: the clock and paces of the row's job; null for the production ones.
    explicit CHistoryWidget(QWidget* parent = nullptr, std::shared_ptr<const CHistoryJob::STTiming> jobTiming = {});
    ~CHistoryWidget() override;
    CHistoryWidget(const CHistoryWidget&) = delete;
    CHistoryWidget& operator=(const CHistoryWidget&) = delete;

    void SetData(QSharedPointer<STHistoryInfo> data);
    void SetHandle(CHandleOBJect* handle);
    CHandleOBJect* TakeHandle();
    void SetListItem(QListWidgetItem* item) { m_pListItem = item; }
    QListWidgetItem* GetListItem() const { return m_pListItem; }
    QString GetNodeId() const;
    QSharedPointer<STHistoryInfo> GetData() const { return m_pData; }

    int GetTaskState() const;
    bool IsPlayPageShown() const;
    // One tick of the list: simulated progress, the tick log and the one-hour limit.
    void TimeUpdateData();
    // Starts a waiting job.
    void SlotStart();

    // The job's state machine; owned by the row.
    CHistoryJob* Job() const { return m_pJob; }
    bool IsLive() const { return m_pJob->IsLive(); }
    void ReleaseJob() { m_pJob->Release(); }
    float GetProgress() const { return m_pJob->Progress(); }
    QString GetFullName() const { return m_strFullName; }

    QString FormatPlayTime(qint64 position, qint64 duration);
    void SetFileName(const QString& text);
    bool ConfirmDelete();
    bool ConfirmDeleteUnfinished();
    QStringList ListFileNames(const QString& folder);
    QString PrepareResultPath();

signals:
    void SignalDeleteItem(QListWidgetItem* pItem, QSharedPointer<STHistoryInfo>& data);
    void SignalTryAgain();
    void SiganlUpdateData();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

protected slots:
    void SlotOpenFilePath();
    void SlotPlayAudioFile();
    void SlotStopAudioFile();
    void SlotValueChanged(int nVlaue);
    void SlotFail();
    void SlotTryAgain();
    void SlotSuccessful(float fValue);
    void SlotSuccess();
    void SlotDelete();
    void SlotRequestSuccessful(ENTaskType eType, QString strCoverPath);
    void SlotRequestFail(ENTaskType eType, ENTaskError eError);
    void SlotProgress(ENTaskType eType, float nValue);
    void SlotQueuePos(ENTaskType eType, int nPos);
    void SlotPlayTime();
    void SlotMusicPlay(QString strMP3Path);
    void SlotMusicStop(QString strMP3Path);

private:
    void InitJob(std::shared_ptr<const CHistoryJob::STTiming> timing);
    void InitTimer();
    void InitWidget();
    void InitConnect();
    void SetState(bool processPage);
    void UpdateStatusButton();
    void SetStatusSelected(bool selected);
    void SetSliderRange(int min, int max);
    void SetSliderValue(int value);
    void SlotSeek();
    void OnMemberStateChanged();
    void ShowNetworkBox();
    // The look of a failed job: "Try Again", no progress.
    void ShowFailedLook();

    std::unique_ptr<Ui::CHistoryWidget> ui;
    QListWidgetItem* m_pListItem = nullptr;
    QTimer* m_pPlayTimer = nullptr;
    QTimer* m_pSeekTimer = nullptr;
    bool m_bSliderHeld = false;
    // The record the row shows, the same the job drives.
    QSharedPointer<STHistoryInfo> m_pData;
    // The job's state machine, the record and the driver with it; a child of the row.
    CHistoryJob* m_pJob = nullptr;
    QString m_strResultPath;
    QString m_strFullName;
    bool m_bTipShown = false;
};
