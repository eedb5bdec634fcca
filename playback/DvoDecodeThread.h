#pragma once

#include "DvoPlayState.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

struct AVCodecParameters;
struct AVPacket;

namespace Dvo {

class DvoDecode;

// A decoding thread fed through a bounded packet queue by the demux thread.
//
// Two mutexes: the own mutex (sink, converter, clocks, buffers, open switch) is
// always taken before the base mutex (queue, decoder handle, state, end mark).
// No thread ever waits for queue room or sink room while holding either one.
class DvoDecodeThread : public QThread
{
    Q_OBJECT
public:
    enum ENPushResult {
        PUSH_QUEUED,  // the queue took the packet
        PUSH_FULL,    // the queue is full; the caller still owns the packet
        PUSH_DROPPED, // nothing decodes it (closed or exiting); the packet was released
    };

    static constexpr int kMaxPackets = 1000;
    // A reader waiting for room is woken only once the queue has fallen to this.
    static constexpr int kLowWaterPackets = kMaxPackets / 2;

    explicit DvoDecodeThread(QObject* parent = nullptr);
    ~DvoDecodeThread() override;

    // Queues `pkt`, waiting while the queue is full. The wait ends when the
    // thread is closed or exits, and the packet is then released.
    virtual void Push(AVPacket* pkt);
    // Never waits. `epoch` receives the count of control changes seen so far (for
    // WaitForRoom). Packets the decoder has handed back are moved to `spent`.
    ENPushResult TryPush(AVPacket* pkt, uint64_t* epoch = nullptr, std::vector<AVPacket*>* spent = nullptr);
    // Moves the packets the decoder has handed back to `spent`.
    void TakeSpent(std::vector<AVPacket*>* spent);
    // Waits, without a time-out, until the queue has fallen to its low-water mark,
    // the thread closes or exits, or any control change came after `epoch`.
    void WaitForRoom(uint64_t epoch);
    // Ends every wait of WaitForRoom and WaitForData now.
    void Kick();
    // The next packet or null; `epoch` as in TryPush. `spent`, a packet this thread
    // decoded, goes back to the reader with its data (see m_spent).
    virtual AVPacket* Pop(uint64_t* epoch = nullptr, AVPacket* spent = nullptr);
    // At most this many packets wait to go back to the reader; past it the decoder
    // frees them itself (a reader waiting for a resume takes none back).
    static constexpr size_t kMaxSpent = 64;
    virtual void Close();
    virtual void Exit();
    virtual void Clear();
    virtual void SetState(int state);
    virtual int GetState() const;
    virtual void SetEnd();
    bool IsEnd();
    bool IsOpen() const;
    // Passes of the thread's loop (each wake-up), for tests and measurements.
    int64_t LoopPasses() const { return m_loopPasses; }
    int GetQueuedCount();
    int64_t GetQueuedBytes();
    // Called on the decoding thread, with no mutex held, each time it finishes.
    // Set before the thread starts.
    void SetFinishedListener(std::function<void()> listener);

protected:
    // Called with the own mutex held.
    virtual void ClearLocked();
    virtual void CloseLocked();
    void ClearEndLocked();
    // The last step of a subclass's Open, with the own mutex held: opens the decoder (which
    // consumes the parameters whatever happened before), keeps it only when the sink side
    // opened too, and makes the thread ready to decode. Returns whether both are open.
    bool OpenDecoderLocked(AVCodecParameters* para, bool sinkOk, int threads);
    // The first step of a subclass's Open: without parameters the thread is closed
    // and false returned; else the own mutex is taken into `own` and what was open
    // is closed.
    bool BeginOpen(AVCodecParameters* para, std::unique_lock<std::mutex>& own);
    // A subclass's SetPause: a pause before anything was opened changes nothing;
    // else the state is set, `sink` runs with the own mutex held, and the thread wakes.
    void PauseThen(bool pause, const std::function<void()>& sink);
    // A subclass's Exit, once only: ends the thread as Exit does, then runs
    // `release` with the own mutex held.
    void ExitThen(const std::function<void()>& release);
    // Waits on the base mutex, without a time-out, until a packet or the end mark
    // arrives, the thread exits, or a control change came after `epoch`.
    void WaitForData(uint64_t epoch);
    // With the base mutex held: a control change; wakes every waiter.
    void KickLocked();
    // Ends run() and joins the thread; safe to call more than once.
    void StopThread();
    // Marks the end of run(); pairs with StopThread() so the join is visible to
    // race detectors (QThread::wait is not a pthread join).
    void MarkRunEnded();
    // Tells the listener that the thread finished; with no mutex held.
    void NotifyFinished();

    std::list<AVPacket*> m_packets;
    // Decoded packets for the reader to free or refill: their memory goes back to
    // the thread that allocated it, which spares the allocator's cross-thread
    // frees (arena lock waits, fragmented bins). Under m_mutex.
    std::vector<AVPacket*> m_spent;
    // Reset only with the thread joined (Exit, destructor).
    std::unique_ptr<DvoDecode> m_decode;
    std::mutex m_mutex;
    std::condition_variable m_roomCond;
    std::condition_variable m_dataCond;
    uint64_t m_epoch = 0; // bumped by KickLocked
    std::atomic<int> m_state{kIdle};
    bool m_end = false;
    int m_maxList = kMaxPackets;
    int m_lowWater = kLowWaterPackets;
    // A subclass may also bound the queue by its packets' bytes: it is then full
    // at this many, and low again at half of it.
    int64_t m_maxBytes = std::numeric_limits<int64_t>::max();
    int64_t m_queuedBytes = 0; // payload of the queued packets
    std::atomic<bool> m_isExit{false};
    std::atomic<int64_t> m_loopPasses{0};
    std::atomic<bool> m_isOpen{false};

    std::mutex m_ownMutex;
    std::condition_variable m_wake;
    // Bumped by every clear, close and clock reset: work started before is stale.
    uint64_t m_generation = 0;

private:
    void ClearQueueLocked();
    void TakeSpentLocked(std::vector<AVPacket*>* spent);
    // With m_mutex held: whether the queue takes no more, and whether a reader
    // waiting for room should go on.
    bool FullLocked() const;
    bool LowLocked() const;

    std::mutex m_runMutex;
    bool m_runEnded = false;
    std::function<void()> m_onFinished;
    bool m_exited = false; // ExitThen ran
};

} // namespace Dvo
