#pragma once

#include "STHistoryInfo.h"
#include "STTaskParam.h"
#include "TaskTypes.h"

#include <QDateTime>
#include <QFrame>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CHandleOBJect;
class QEvent;
class QListWidgetItem;
class QTimer;

namespace Ui {
class CHistoryWidget;
}

// One row of the history list and one AI-cover job: it drives the job through its driver
// (upload, automatic retries, queue polling, the one-hour limit, adoption of the finished
// MP3), shows where the job stands, plays the finished cover through the shared player,
// shows it in the file manager and deletes it after a confirmation. GUI thread only.
class CHistoryWidget : public QFrame
{
    Q_OBJECT

public:
    explicit CHistoryWidget(QWidget* parent = nullptr);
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

    // True from the moment a cover request goes out until the job is done or its dequeue
    // has been sent: the service holds a queue entry for it.
    bool IsLive() const { return m_bLive; }
    // Sends the dequeue of a live job and detaches its pending requests; nothing otherwise.
    void ReleaseJob();

    float GetProgress() const { return m_fProgress; }
    QString GetFullName() const { return m_strFullName; }

    QString FormatPlayTime(qint64 position, qint64 duration);
    void SetFileName(const QString& text);
    bool ConfirmDelete();
    bool ConfirmDeleteUnfinished();
    QStringList ListFileNames(const QString& folder);
    QString PrepareResultPath();

    // The clock of the one-hour limit; tests move it. Null restores the local time.
    static void SetClockForTesting(std::function<QDateTime()> clock);
    static QDateTime Now();

    // How long the automatic retry number `retry` (1, 2, 3) waits before its upload: 2 s, 4 s,
    // 8 s, so a failing service is not hammered with uploads.
    static int AutoRetryDelayMs(int retry);
    // How long a queued job waits before it asks for its position again.
    static int QueuePollMs();
    // Tests shorten the waits; null or a negative value restores the default.
    static void SetAutoRetryDelayForTesting(std::function<int(int retry)> delay);
    static void SetQueuePollMsForTesting(int ms);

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
    // A report belongs to the current attempt only while a request of this job is out.
    bool AcceptsTaskReport() const;
    // Ends the current attempt on the service side: its pending requests deliver nothing.
    void DetachAttempt();
    void SendCover();
    // A failed attempt; a timed-out report first looks at the network (fromReport).
    void HandleFailure(ENTaskError eError, bool fromReport);
    // Runs `step` from the event loop, unless the attempt it belongs to is over by then.
    void DeferForAttempt(std::function<void()> step);

    std::unique_ptr<Ui::CHistoryWidget> ui;
    QListWidgetItem* m_pListItem = nullptr;
    QTimer* m_pPlayTimer = nullptr;
    QTimer* m_pSeekTimer = nullptr;
    bool m_bSliderHeld = false;
    QSharedPointer<STHistoryInfo> m_pData;
    STTaskParam m_stTaskParam;
    float m_fProgress = 0;
    QDateTime m_startTime;
    CHandleOBJect* m_pHandle = nullptr;
    QString m_strResultPath;
    QString m_strFullName;
    int m_nTickCount = 0;
    bool m_bLive = false;
    // Counts attempts and their ends, so a deferred handler can tell that its attempt is over.
    int m_nAttempt = 0;
    bool m_bTipShown = false;
    QTimer* m_pQueuePollTimer = nullptr;
    // The pause before an automatic retry's upload.
    QTimer* m_pRetryTimer = nullptr;
    // Why the row asks for its queue position: the service queued the upload without taking
    // it (at 0 the upload goes again), or a request timed out (at 0 the job is gone).
    enum class EQueueWait { None, CoverQueued, AfterTimeout };
    EQueueWait m_eQueueWait = EQueueWait::None;
};
