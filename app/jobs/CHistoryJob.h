#pragma once

#include "STHistoryInfo.h"
#include "STTaskParam.h"
#include "TaskTypes.h"

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class CHandleOBJect;
class QTimer;

// Every record of a history row and its job reads "<function>:<message>", the function being
// the row's operation the reader of the log knows.
void HistoryRowLog(const char* function, const char* file, unsigned line, const QString& message);
#define HISTORY_ROW_LOG(function, message) HistoryRowLog(function, __FILE__, __LINE__, message)

// The job of one history row: its state machine over the record's RecordStatus (upload,
// enqueue, queue polling, automatic retries, the one-hour limit, adoption of the finished
// MP3), its attempts, whether the service holds it (live) and its dequeue. It owns no widget:
// the row shows what its signals say and asks it through the services it is given. GUI
// thread only.
class CHistoryJob : public QObject
{
    Q_OBJECT

public:
    // The job's clock and paces. A member left at its default is the production one; tests
    // pass their own, and may change it while jobs that share it run.
    struct STTiming
    {
        // The clock of the one-hour limit; null: the local time.
        std::function<QDateTime()> clock;
        // How long the automatic retry number `retry` waits before its upload; null or a
        // negative answer: 2 s, 4 s, 8 s.
        std::function<int(int retry)> autoRetryDelayMs;
        // How long a queued job waits before it asks for its position again; negative: 3 s.
        int queuePollMs = -1;
    };

    // What the job asks of the world outside it; the row passes its own, tests their own.
    struct STServices
    {
        // True when the network is up (a host-name look-up with a deadline).
        std::function<bool()> isHostReachable;
        // Tells the user the network is poor and waits for the answer. The job may be gone
        // when it returns.
        std::function<void()> showNetworkBox;
        // Null: the production clock and paces.
        std::shared_ptr<const STTiming> timing;
    };

    // Analytics events of the row and its job, sent through SendEvent.
    static constexpr int kEventAiCover = 7;
    static constexpr int kEventSuccess = 8;
    static constexpr int kEventFail = 9;
    static constexpr int kEventTimeout = 10;
    static void SendEvent(int eventId, const QString& label);

    explicit CHistoryJob(STServices services, QObject* parent = nullptr);
    ~CHistoryJob() override;
    CHistoryJob(const CHistoryJob&) = delete;
    CHistoryJob& operator=(const CHistoryJob&) = delete;

    // The record, shared with the history store; fills the request parameters from it and
    // from the account signed in now.
    void SetData(QSharedPointer<STHistoryInfo> data);
    QSharedPointer<STHistoryInfo> Data() const { return m_pData; }
    const STTaskParam& TaskParam() const { return m_stTaskParam; }
    // The record's state; STATUS_DONE without a record.
    int State() const;

    // The driver the requests go through; not owned. Its task reports come in through the
    // On... operations below.
    void SetHandle(CHandleOBJect* handle) { m_pHandle = handle; }
    CHandleOBJect* Handle() const { return m_pHandle; }

    // Shown progress in percent.
    float Progress() const { return m_fProgress; }
    void SetProgress(float percent) { m_fProgress = percent; }

    // True from the moment a cover request goes out until the job is done or its dequeue
    // has been sent: the service holds a queue entry for it.
    bool IsLive() const { return m_bLive; }

    // One tick of the list while the job shows its progress: simulated progress, the tick
    // log and the one-hour limit.
    void Tick();
    // Starts a waiting job: a new run with its own first upload and three automatic retries.
    void Start();
    // Sends the dequeue of a live job and detaches its pending requests; nothing otherwise.
    void Release();
    // A failed attempt: an automatic retry after its pause, or the final failure.
    void Fail();
    // The user's "Try Again" of a failed or timed-out job: back to waiting. False (and
    // nothing changed) in any other state.
    bool Retry();
    // The account signed out: a waiting or running job fails at once. False when the job
    // was in no such state.
    bool FailOnSignOut();

    // The driver's task reports.
    void OnRequestSuccessful(ENTaskType eType, const QString& strCoverPath);
    void OnRequestFail(ENTaskType eType, ENTaskError eError);
    void OnQueuePos(ENTaskType eType, int nPos);

    // The time on the clock of the one-hour limit.
    QDateTime Now() const;
    // How long the automatic retry number `retry` (1, 2, 3) waits before its upload: 2 s, 4 s,
    // 8 s, so a failing service is not hammered with uploads.
    int AutoRetryDelayMs(int retry) const;
    // How long a queued job waits before it asks for its position again.
    int QueuePollMs() const;

signals:
    // The simulated progress moved (the bar follows).
    void SignalProgressAdvanced(float fProgress);
    // A step of the job is done: the progress stands at fValue times 100.
    void SignalStepDone(float fValue);
    // The one-hour limit passed: the job is now timed out.
    void SignalTimedOut();
    // The final failure: the job waits for the user's "Try Again".
    void SignalFailed();
    // The cover was adopted: the job is done.
    void SignalSucceeded();

private:
    // A report belongs to the current attempt only while a request of this job is out.
    bool AcceptsTaskReport() const;
    // Ends the current attempt on the service side: its pending requests deliver nothing.
    void DetachAttempt();
    void SendCover();
    // A failed attempt; a timed-out report first looks at the network (fromReport).
    void HandleFailure(ENTaskError eError, bool fromReport);
    // Runs `step` from the event loop, unless the attempt it belongs to is over by then.
    void DeferForAttempt(std::function<void()> step);
    void AdoptCover(const QString& strCoverPath);
    // The service queued the attempt's second upload too: the attempt has failed.
    void FailQueuedAttempt();

    STServices m_services;
    QSharedPointer<STHistoryInfo> m_pData;
    STTaskParam m_stTaskParam;
    CHandleOBJect* m_pHandle = nullptr;
    float m_fProgress = 0;
    QDateTime m_startTime;
    int m_nTickCount = 0;
    bool m_bLive = false;
    // Counts attempts and their ends, so a deferred handler can tell that its attempt is over.
    int m_nAttempt = 0;
    QTimer* m_pQueuePollTimer = nullptr;
    // The pause before an automatic retry's upload.
    QTimer* m_pRetryTimer = nullptr;
    // Why the job asks for its queue position: the service queued the upload without taking
    // it (at 0 the upload goes again), or a request timed out (at 0 the job is gone).
    enum class EQueueWait { None, CoverQueued, AfterTimeout };
    EQueueWait m_eQueueWait = EQueueWait::None;
    // The attempt has uploaded again when the queue reached its turn. It gets that second
    // upload once: a service that queues it again fails the attempt, so an attempt uploads at
    // most twice and a job at most eight times, whatever the service answers.
    bool m_bRePosted = false;
};
