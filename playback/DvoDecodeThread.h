#pragma once

#include "DvoPlayState.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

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

    explicit DvoDecodeThread(QObject* parent = nullptr);
    ~DvoDecodeThread() override;

    // Queues `pkt`, waiting while the queue is full. The wait ends when the
    // thread is closed or exits, and the packet is then released.
    virtual void Push(AVPacket* pkt);
    // Never waits.
    ENPushResult TryPush(AVPacket* pkt);
    // Waits up to `ms` for room in the queue; true when there is room.
    bool WaitForRoom(int ms);
    virtual AVPacket* Pop();
    virtual void Close();
    virtual void Exit();
    virtual void Clear();
    virtual void SetState(int state);
    virtual int GetState() const;
    virtual void SetEnd();
    bool IsEnd();
    bool IsOpen() const;
    int GetQueuedCount();

protected:
    // Called with the own mutex held.
    virtual void ClearLocked();
    virtual void CloseLocked();
    void ClearEndLocked();
    // The last step of a subclass's Open, with the own mutex held: opens the decoder (which
    // consumes the parameters whatever happened before), keeps it only when the sink side
    // opened too, and makes the thread ready to decode. Returns whether both are open.
    bool OpenDecoderLocked(AVCodecParameters* para, bool sinkOk, int threads);
    // Waits on the base mutex until a packet or the end mark arrives, or `ms` passed.
    void WaitForData(int ms);
    // Ends run() and joins the thread; safe to call more than once.
    void StopThread();
    // Marks the end of run(); pairs with StopThread() so the join is visible to
    // race detectors (QThread::wait is not a pthread join).
    void MarkRunEnded();

    std::list<AVPacket*> m_packets;
    // Reset only with the thread joined (Exit, destructor).
    std::unique_ptr<DvoDecode> m_decode;
    std::mutex m_mutex;
    std::condition_variable m_roomCond;
    std::condition_variable m_dataCond;
    std::atomic<int> m_state{kIdle};
    bool m_end = false;
    int m_maxList = kMaxPackets;
    std::atomic<bool> m_isExit{false};
    std::atomic<bool> m_isOpen{false};

    std::mutex m_ownMutex;
    std::condition_variable m_wake;
    // Bumped by every clear, close and clock reset: work started before is stale.
    uint64_t m_generation = 0;

private:
    void ClearQueueLocked();

    std::mutex m_runMutex;
    bool m_runEnded = false;
};

} // namespace Dvo
