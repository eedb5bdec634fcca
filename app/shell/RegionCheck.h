#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The region check's answer. Written by the region-check thread, read by the GUI thread:
// blocked is stored before checked, and readers look at checked first.
class RegionCheckState
{
public:
    RegionCheckState() { Clear(); }

    void Clear()
    {
        m_blocked.store(false, std::memory_order_relaxed);
        m_checked.store(false, std::memory_order_release);
    }
    void SetBlocked(bool blocked) { m_blocked.store(blocked, std::memory_order_relaxed); }
    bool IsBlocked() const { return m_blocked.load(std::memory_order_relaxed); }
    void SetChecked()
    {
        m_checked.store(true, std::memory_order_release);
        // Under the lock, so a waiter between its test and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_checkedChanged.notify_all();
    }
    bool IsChecked() const { return m_checked.load(std::memory_order_acquire); }
    // Waits until the check has ended or timeoutMs have passed; whether it has ended. Returns
    // as the answer arrives, not at the next turn of a poll.
    bool WaitChecked(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        return m_checkedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                         [this]() { return IsChecked(); });
    }

private:
    std::atomic<bool> m_blocked;
    std::atomic<bool> m_checked;
    std::mutex m_waitMutex;
    std::condition_variable m_checkedChanged;
};

RegionCheckState& GetRegionCheckState();

class CBoundedRequest;

// Asks the IP-location service for the user's country, once, on its own thread.
class CGetIPInfoThread : public QThread
{
    Q_OBJECT

public:
    CGetIPInfoThread();
    ~CGetIPInfoThread() override;

    void StartThread();
    // Starts the request at once but keeps its outcome (log record, userLocal.ini, the region
    // state) until Publish(); Discard() drops it without a trace. A process that may turn out
    // not to be the one that runs (a refused second instance) starts the check this way.
    void StartThreadHeld();
    void Publish();
    void Discard();
    // Whether the request has ended (answer, failure or deadline), held or not.
    bool HasOutcome() const { return m_bHasOutcome.load(std::memory_order_acquire); }

    // Ends a pending request and waits for the thread, at most `waitMs`. Returns whether
    // the thread has finished. An outcome still held is dropped.
    bool StopAndWait(int waitMs = 3000);

    // How long the one request may take; expiry counts as "not blocked". Ten seconds, as
    // long as the main window waits; tests shorten it.
    static void SetDeadlineMs(int ms);
    static int DeadlineMs();
    // How much of a reply is read (a country answer is a few hundred bytes).
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 3;

    // The "token" header for a time in milliseconds since the epoch.
    static QByteArray MakeToken(qint64 msecsSinceEpoch);

signals:
    // Ends the thread's wait for the answer. Emitted from any thread; the slot is connected on
    // the region thread, so the function object it calls is made and run on that thread alone.
    void SignalStopWaiting(QPrivateSignal);

protected:
    void run() override;

private:
    enum class EGate { Open, Held, Discarded };
    // Ends the thread's wait for the answer, from any thread.
    void WakeThread();
    // On the thread: waits while the outcome is held; false when it is to be dropped.
    bool WaitForGate();

    std::mutex m_mutex;
    std::condition_variable m_gateChanged;
    EGate m_eGate = EGate::Open;
    std::atomic<bool> m_bHasOutcome{false};
};
