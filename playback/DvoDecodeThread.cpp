/*
 * Holds a bounded packet queue between a reader and a decoding thread, and the state both wait on.
 * The reader uses TryPush and, when full, WaitForRoom; a subclass's run loop uses Pop and, when
 * empty, WaitForData. m_ownMutex guards the decoding side and is taken before m_mutex, which
 * guards the queue; the reverse order could deadlock. Each kick raises m_epoch, so a waiter
 * passing the epoch of its last look cannot sleep through a change made in between.
 */
#include "DvoDecodeThread.h"

#include "DvoDecode.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavcodec/packet.h>
}

namespace Dvo {

DvoDecodeThread::DvoDecodeThread(QObject* parent)
    : QThread(parent)
    , m_decode(std::make_unique<DvoDecode>())
{}

DvoDecodeThread::~DvoDecodeThread()
{
    // The subclass's members are already gone here, so a subclass whose run() uses them must stop
    // the thread in its own destructor, as DvoAudioThread does.
    StopThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearQueueLocked();
    m_decode.reset();
}

void DvoDecodeThread::StopThread()
{
    m_isExit = true;
    {
        // With the mutex held, the notify cannot fall between a waiter's test of m_isExit and its
        // sleep, where it would be lost and wait() below would hang.
        std::lock_guard<std::mutex> own(m_ownMutex);
        m_wake.notify_all();
    }
    Kick();
    if (isRunning())
        wait();
    std::lock_guard<std::mutex> run(m_runMutex);
    (void)m_runEnded;
}

void DvoDecodeThread::MarkRunEnded()
{
    std::lock_guard<std::mutex> run(m_runMutex);
    m_runEnded = true;
}

void DvoDecodeThread::Push(AVPacket* pkt)
{
    if (!pkt)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Pop signals room only when the queue becomes low; the time-out lets this caller go on as
    // soon as one place is free.
    while (!m_isExit && m_isOpen && FullLocked())
        m_roomCond.wait_for(lock, std::chrono::milliseconds(10));
    if (m_isExit || !m_isOpen) {
        lock.unlock();
        av_packet_free(&pkt);
        return;
    }
    m_packets.push_back(pkt);
    m_queuedBytes += std::max(0, pkt->size);
    m_dataCond.notify_all();
}

// On PUSH_FULL the caller still owns `pkt` and can wait with the returned epoch; on the other
// results it must not touch the packet again.
DvoDecodeThread::ENPushResult DvoDecodeThread::TryPush(AVPacket* pkt, uint64_t* epoch, std::vector<AVPacket*>* spent)
{
    if (!pkt)
        return PUSH_DROPPED;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (epoch)
        *epoch = m_epoch;
    TakeSpentLocked(spent);
    if (m_isExit || !m_isOpen) {
        lock.unlock();
        av_packet_free(&pkt);
        return PUSH_DROPPED;
    }
    if (FullLocked())
        return PUSH_FULL;
    // Only the first packet wakes a decoder waiting for data; it takes the rest
    // without being told.
    m_packets.push_back(pkt);
    m_queuedBytes += std::max(0, pkt->size);
    if (m_packets.size() == 1)
        m_dataCond.notify_all();
    return PUSH_QUEUED;
}

void DvoDecodeThread::TakeSpent(std::vector<AVPacket*>* spent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    TakeSpentLocked(spent);
}

void DvoDecodeThread::TakeSpentLocked(std::vector<AVPacket*>* spent)
{
    if (!spent || m_spent.empty())
        return;
    // Ownership moves to the caller; packets not fetched are freed by ClearQueueLocked.
    spent->insert(spent->end(), m_spent.begin(), m_spent.end());
    m_spent.clear();
}

void DvoDecodeThread::WaitForRoom(uint64_t epoch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits for a low queue, not just one free place, so that the reader sleeps through many pops.
    // It may also return because of a kick, so the caller has to try again.
    m_roomCond.wait(lock, [&] { return m_isExit || !m_isOpen || m_epoch != epoch || LowLocked(); });
}

bool DvoDecodeThread::FullLocked() const
{
    // An empty queue always takes a packet, however large.
    return !m_packets.empty() && (int(m_packets.size()) >= m_maxList || m_queuedBytes >= m_maxBytes);
}

bool DvoDecodeThread::LowLocked() const
{
    // Count and bytes must both be low. With a limit of 524288 bytes the queue is full from there
    // on and low again at 262144.
    return int(m_packets.size()) <= m_lowWater && m_queuedBytes <= m_maxBytes / 2;
}

void DvoDecodeThread::SetFinishedListener(std::function<void()> listener)
{
    // Stored and called without a lock, so it has to be set before the thread runs.
    m_onFinished = std::move(listener);
}

void DvoDecodeThread::NotifyFinished()
{
    if (m_onFinished)
        m_onFinished();
}

void DvoDecodeThread::Kick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    KickLocked();
}

void DvoDecodeThread::KickLocked()
{
    ++m_epoch;
    m_dataCond.notify_all();
    m_roomCond.notify_all();
}

AVPacket* DvoDecodeThread::Pop(uint64_t* epoch, AVPacket* spent)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Beyond kMaxSpent the packet is freed instead of kept, outside the lock so that the reader is
    // not held up.
    if (spent && m_spent.size() >= kMaxSpent) {
        lock.unlock();
        av_packet_free(&spent);
        lock.lock();
    }
    if (spent)
        m_spent.push_back(spent);
    // Read under the same lock as the empty check: a kick after this makes WaitForData return at
    // once.
    if (epoch)
        *epoch = m_epoch;
    if (m_packets.empty())
        return nullptr;
    const bool wasLow = LowLocked();
    AVPacket* pkt = m_packets.front();
    m_packets.pop_front();
    m_queuedBytes -= std::max(0, pkt->size);
    // The reader refills in one go once the queue is low, not per packet.
    if (!wasLow && LowLocked())
        m_roomCond.notify_all();
    return pkt;
}

void DvoDecodeThread::WaitForData(uint64_t epoch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_dataCond.wait(lock, [&] { return !m_packets.empty() || m_end || m_isExit || m_epoch != epoch; });
}

void DvoDecodeThread::ClearQueueLocked()
{
    // av_packet_free nulls only the loop's copy of the pointer, so the list is emptied separately.
    for (AVPacket* pkt : m_packets)
        av_packet_free(&pkt);
    m_packets.clear();
    for (AVPacket* pkt : m_spent)
        av_packet_free(&pkt);
    m_spent.clear();
    m_queuedBytes = 0;
    KickLocked();
}

void DvoDecodeThread::ClearLocked()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_decode)
        m_decode->Clear();
    ClearQueueLocked();
    // The end mark goes with the packets it followed: the reader reads on after a
    // clear and marks its own end.
    m_end = false;
    // Tells a decode loop that noted the old number to drop what it was working on.
    ++m_generation;
}

void DvoDecodeThread::CloseLocked()
{
    // Only this class's part: a subclass's clear would reset a sink that closing
    // is about to shut anyway.
    DvoDecodeThread::ClearLocked();
    // Taken only now, as ClearLocked locks the same mutex itself.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_decode)
        m_decode->Close();
    m_isOpen = false;
    m_state = kFinished;
    KickLocked();
}

void DvoDecodeThread::Clear()
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    ClearLocked();
    m_wake.notify_all();
}

void DvoDecodeThread::Close()
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    CloseLocked();
    m_wake.notify_all();
}

void DvoDecodeThread::Exit()
{
    Close();
    StopThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearQueueLocked();
    // Only after the thread has ended, since run() uses m_decode unchecked. A later
    // OpenDecoderLocked finds none and returns false.
    m_decode.reset();
}

void DvoDecodeThread::SetState(int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
    KickLocked();
}

int DvoDecodeThread::GetState() const
{
    return m_state;
}

void DvoDecodeThread::SetEnd()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_end)
        return;
    m_end = true;
    KickLocked();
}

bool DvoDecodeThread::BeginOpen(AVCodecParameters* para, std::unique_lock<std::mutex>& own)
{
    if (!para) {
        m_isOpen = false;
        return false;
    }
    // Handed back locked, so the caller can finish opening before the run loop sees anything.
    own = std::unique_lock<std::mutex>(m_ownMutex);
    CloseLocked();
    return true;
}

void DvoDecodeThread::PauseThen(bool pause, const std::function<void()>& sink)
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    // Pausing an idle thread does nothing, and the sink is not called either.
    if (m_state == kIdle && pause)
        return;
    SetState(pause ? kPaused : kPlaying);
    sink();
    m_wake.notify_all();
}

void DvoDecodeThread::ExitThen(const std::function<void()>& release)
{
    if (m_exited)
        return;
    // Named with its class because a subclass's Exit calls this method: a virtual call would
    // recurse. It locks m_ownMutex itself, hence the lock only afterwards.
    DvoDecodeThread::Exit();
    std::lock_guard<std::mutex> own(m_ownMutex);
    m_exited = true;
    release();
}

bool DvoDecodeThread::OpenDecoderLocked(AVCodecParameters* para, bool sinkOk, int threads)
{
    bool ok = sinkOk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tried even when the sink failed, because DvoDecode::Open is what frees `para`; the
        // decoder is then closed again.
        const bool decoderOk = m_decode && m_decode->Open(para, threads);
        if (decoderOk && !ok)
            m_decode->Close();
        ok = ok && decoderOk;
        if (ok) {
            m_state = kPlaying;
            m_end = false;
        }
        m_isOpen = ok;
        KickLocked();
    }
    m_wake.notify_all();
    return ok;
}

void DvoDecodeThread::ClearEndLocked()
{
    // Takes m_mutex itself: the lock its caller holds is m_ownMutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_end = false;
    KickLocked();
}

bool DvoDecodeThread::IsEnd()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_end;
}

bool DvoDecodeThread::IsOpen() const
{
    return m_isOpen;
}

int DvoDecodeThread::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_packets.size());
}

int64_t DvoDecodeThread::GetQueuedBytes()
{
    // Locked apart from GetQueuedCount, so the two figures may belong to different moments.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queuedBytes;
}

} // namespace Dvo
