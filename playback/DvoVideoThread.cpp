#include "DvoVideoThread.h"

#include "DvoDecode.h"
#include "DvoScale.h"
#include "DvoVideoDevice.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
}

namespace Dvo {

namespace {
// A picture ahead of the sound waits until the clock should have reached it (the
// clock runs in real time while playing), then looks again. The clock moves in
// steps of an audio frame and stands still while the output fills, so a picture
// just ahead of it would otherwise look again and again: it waits at least the
// shortest time, which no eye tells from in step, and at most the longest.
constexpr int64_t kMinSyncWaitMs = 10;
constexpr int64_t kMaxSyncWaitMs = 100;
} // namespace

DvoVideoThread::DvoVideoThread(QObject* parent)
    : DvoDecodeThread(parent)
    , m_scale(std::make_unique<DvoScale>())
{}

DvoVideoThread::~DvoVideoThread()
{
    StopThread(); // before the scaler goes
}

void DvoVideoThread::SetVideoDevice(DvoVideoDevice* device)
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    m_device = device;
}

bool DvoVideoThread::Open(AVCodecParameters* para, int width, int height)
{
    std::unique_lock<std::mutex> own;
    if (!BeginOpen(para, own))
        return false;
    m_pts = 0;
    m_syncPts = 0;
    bool ok = m_scale->Open(para, false);
    if (ok && m_device)
        ok = m_device->Init(width, height);
    return OpenDecoderLocked(para, ok, DvoDecode::kDefaultThreads);
}

void DvoVideoThread::ClearLocked()
{
    DvoDecodeThread::ClearLocked();
    m_pts = 0;
    m_syncPts = 0;
}

void DvoVideoThread::CloseLocked()
{
    DvoDecodeThread::CloseLocked();
    m_pts = 0;
    m_syncPts = 0;
    m_scale->Close();
    if (m_device)
        m_device->Close();
}

void DvoVideoThread::Exit()
{
    ExitThen([this] {
        m_pts = 0;
        m_syncPts = 0;
        m_bgra.reset();
        m_bgraSize = 0;
        m_scale->Shutdown();
        if (m_device)
            m_device->Clear();
        m_device = nullptr;
    });
}

void DvoVideoThread::SetPause(bool pause)
{
    PauseThen(pause, [this, pause] {
        if (m_device)
            m_device->SetPause(pause);
    });
}

void DvoVideoThread::SetSyncPts(int64_t pts)
{
    m_syncPts = pts;
}

void DvoVideoThread::SetClock(std::function<int64_t()> clock)
{
    m_clock = std::move(clock);
}

void DvoVideoThread::SetPts(int64_t pts)
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    m_pts = pts;
    ++m_generation;
    ClearEndLocked();
    m_wake.notify_all();
}

void DvoVideoThread::SetSync(bool sync)
{
    m_sync = sync;
}

int64_t DvoVideoThread::GetPts()
{
    return m_pts;
}

void DvoVideoThread::ShowLocked(AVFrame* frame)
{
    if (!m_device) {
        av_frame_free(&frame);
        return;
    }
    const int64_t bytes = DvoScale::BgraBytes(frame->width, frame->height);
    if (bytes <= 0 || bytes > kBgraBufferMaxBytes) {
        av_frame_free(&frame);
        return;
    }
    if (bytes > m_bgraSize) {
        m_bgra.reset(new uint8_t[size_t(bytes)]);
        m_bgraSize = int(bytes);
    }
    int width = 0;
    int height = 0;
    const int rows = m_scale->Scale(frame, m_bgra.get(), m_bgraSize, &width, &height);
    if (rows > 0)
        m_device->Repaint(reinterpret_cast<const char*>(m_bgra.get()), width, height);
}

void DvoVideoThread::run()
{
    while (!m_isExit) {
        ++m_loopPasses;
        std::unique_lock<std::mutex> own(m_ownMutex);
        if (!m_isOpen || m_state != kPlaying) {
            m_wake.wait(own, [this] { return m_isExit || (m_isOpen && m_state == kPlaying); });
            continue;
        }
        // The audio clock as it is now, where the player gave one; else as last
        // handed in, where 0 means none yet. The clock stands at the start while
        // the sound fills the output: the pictures wait for it there too.
        const int64_t sync = m_clock ? m_clock() : int64_t(m_syncPts);
        if (m_sync && (m_clock || sync > 0) && sync < m_pts) {
            // The picture waits for the sound, until its time or until a seek, a
            // pause, a close or the exit.
            const uint64_t generation = m_generation;
            const int64_t dueMs = std::clamp<int64_t>(m_pts - sync, kMinSyncWaitMs, kMaxSyncWaitMs);
            m_wake.wait_for(own, std::chrono::milliseconds(dueMs),
                            [&] { return m_isExit || !m_isOpen || m_state != kPlaying || generation != m_generation; });
            continue;
        }
        uint64_t epoch = 0;
        // The end mark before the queue it guards, as in the audio thread.
        const bool ended = IsEnd();
        AVPacket* pkt = Pop(&epoch);
        bool receive = false;
        if (pkt) {
            receive = m_decode->Send(pkt);
        } else if (!ended) {
            own.unlock();
            WaitForData(epoch);
            continue;
        } else if (m_decode->SendFlush()) {
            receive = true;
        } else {
            SetState(kFinished);
            own.unlock();
            NotifyFinished();
            continue;
        }
        while (receive && !m_isExit) {
            AVFrame* frame = m_decode->Recv();
            if (!frame)
                break;
            if (frame->pts != AV_NOPTS_VALUE)
                m_pts = frame->pts;
            ShowLocked(frame);
        }
    }
    MarkRunEnded();
}

bool DvoVideoThread::RepaintPts(AVPacket* pkt, int64_t target)
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    if (!m_decode->Send(pkt))
        return true;
    AVFrame* frame = m_decode->Recv();
    if (!frame)
        return false;
    if (frame->pts != AV_NOPTS_VALUE)
        m_pts = frame->pts;
    if (m_pts < target) {
        av_frame_free(&frame);
        return false;
    }
    ShowLocked(frame);
    return true;
}

} // namespace Dvo
