#include "DvoAudioThread.h"

#include "DvoAudioDevice.h"
#include "DvoDecode.h"
#include "DvoResample.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace Dvo {

namespace {
// While the sink plays out the end: how often it is asked whether it is done.
constexpr int kDrainPollMs = 20;
// Encoders pad the last frame and count it in the stated length: up to about this.
constexpr int64_t kEndPaddingMs = 100;
// Once a frame does not fit, the thread sleeps until about this much sound has
// played and then writes several frames in one go: one wake-up per refill rather
// than one per frame (an MP3 frame is 26 ms). The sink holds far more than this.
constexpr int kRefillMs = 100;
constexpr int kMaxRoomWaitMs = 120;
// The sink frees room in steps (its thread moves sound on at intervals); polling
// it sooner finds nothing new and only costs wake-ups.
constexpr int kMinRoomWaitMs = 20;
// A frame time this far from where the previous frame ended is damage, not a
// gap in the sound: the clock continues from the previous frame instead.
constexpr int64_t kMaxJumpMs = 1000;
} // namespace

DvoAudioThread::DvoAudioThread(QObject* parent)
    : DvoDecodeThread(parent)
    , m_resample(std::make_unique<DvoResample>())
    , m_pcm(new uint8_t[kPcmBufferBytes]())
    , m_pcmSize(kPcmBufferBytes)
{
    m_maxBytes = kMaxQueuedBytes;
}

DvoAudioThread::~DvoAudioThread()
{
    StopThread(); // before the converter goes
}

void DvoAudioThread::SetAudioDevice(DvoAudioDevice* device)
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    m_device = device;
}

bool DvoAudioThread::Open(AVCodecParameters* para, int sampleRate, int channels)
{
    std::unique_lock<std::mutex> own;
    if (!BeginOpen(para, own))
        return false;
    m_sampleRate = sampleRate;
    m_channels = channels;
    bool ok = sampleRate > 0 && channels > 0;
    ok = m_resample->Open(para, false) && ok;
    if (ok)
        ok = m_device && m_device->Open(sampleRate, channels);
    // Audio decodes far faster than real time on one core; frame threads
    // would only add hand-offs and CPU time.
    return OpenDecoderLocked(para, ok, 1);
}

void DvoAudioThread::ResetClockLocked(int64_t pts)
{
    m_pts = pts;
    m_nextPts = double(pts);
    m_clockKnown = false;
    m_draining = false;
    m_endPts = 0.0;
}

void DvoAudioThread::ClearLocked()
{
    DvoDecodeThread::ClearLocked();
    if (m_device)
        m_device->Clear();
    ResetClockLocked(0);
    m_skipUntil = -1;
    std::memset(m_pcm.get(), 0, size_t(m_pcmSize));
}

void DvoAudioThread::CloseLocked()
{
    // Closing the sink drops what it holds: no clear of the sink before.
    DvoDecodeThread::CloseLocked();
    ResetClockLocked(0);
    m_skipUntil = -1;
    m_resample->Close();
    if (m_device)
        m_device->Close();
}

void DvoAudioThread::Exit()
{
    ExitThen([this] {
        m_pts = 0;
        m_resample->Shutdown();
        if (m_device)
            m_device->Shutdown();
        m_device = nullptr;
    });
}

void DvoAudioThread::SetPause(bool pause)
{
    if (!pause)
        m_outputFailed = false; // a resume tries the output again
    PauseThen(pause, [this, pause] {
        if (m_device)
            m_device->SetPause(pause);
    });
}

int64_t DvoAudioThread::GetPts()
{
    return m_pts;
}

void DvoAudioThread::SetTotalMs(int64_t totalMs)
{
    m_totalMs = std::max<int64_t>(0, totalMs);
}

int64_t DvoAudioThread::ClampLocked(int64_t ms) const
{
    const int64_t total = m_totalMs;
    if (ms < 0)
        return 0;
    return total > 0 && ms > total ? total : ms;
}

double DvoAudioThread::FrameTimeLocked(int64_t framePts) const
{
    if (framePts == AV_NOPTS_VALUE)
        return m_nextPts;
    const double pts = double(framePts);
    if (m_clockKnown)
        return std::abs(pts - m_nextPts) > double(kMaxJumpMs) ? m_nextPts : pts;
    // The first frame after an open or a seek: only a time inside the media counts.
    const int64_t total = m_totalMs;
    if (pts < -double(kMaxJumpMs) || (total > 0 && pts > double(total + kMaxJumpMs)))
        return m_nextPts;
    return pts;
}

void DvoAudioThread::SetPts(int64_t pts)
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    ResetClockLocked(pts);
    m_skipUntil = pts;
    ++m_generation;
    ClearEndLocked();
    m_wake.notify_all();
}

void DvoAudioThread::ClearBuffer()
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    std::memset(m_pcm.get(), 0, size_t(m_pcmSize));
    ++m_generation; // a frame converted before is not played any more
    m_wake.notify_all();
}

int DvoAudioThread::GetBufferSize()
{
    std::lock_guard<std::mutex> own(m_ownMutex);
    return m_pcmSize;
}

bool DvoAudioThread::EnsureBufferLocked(int bytes)
{
    if (bytes <= m_pcmSize)
        return true;
    if (bytes > kPcmBufferMaxBytes)
        return false;
    m_pcm.reset(new uint8_t[size_t(bytes)]());
    m_pcmSize = bytes;
    return true;
}

void DvoAudioThread::run()
{
    while (!m_isExit) {
        ++m_loopPasses;
        std::unique_lock<std::mutex> own(m_ownMutex);
        if (!m_isOpen || m_state != kPlaying) {
            // Nothing to do until opened, resumed or ended: no time-out.
            m_wake.wait(own, [this] { return m_isExit || (m_isOpen && m_state == kPlaying); });
            continue;
        }
        uint64_t epoch = 0;
        // The end mark before the queue it guards: the reader marks the end only
        // after its last packet went in, so a queue found empty after the mark holds
        // nothing more. Read after an empty pop, the mark may cover packets queued in
        // between, which the flush below would turn away unplayed.
        const bool ended = IsEnd();
        AVPacket* pkt = Pop(&epoch, std::exchange(m_sent, nullptr));
        if (pkt) {
            m_decode->SendKeeping(pkt); // a refused packet is skipped
            m_sent = pkt;
        } else if (!ended) {
            own.unlock();
            WaitForData(epoch);
            continue;
        } else if (!m_decode->SendFlush()) {
            // Input ended and the decoder has been drained once.
            if (DrainLocked(own)) {
                own.unlock();
                NotifyFinished();
            }
            continue;
        }
        const uint64_t generation = m_generation;
        own.unlock();
        DecodeFrames(generation);
    }
    av_packet_free(&m_sent);
    MarkRunEnded();
}

bool DvoAudioThread::OutputFailedLocked()
{
    if (!m_device || !m_device->IsFailed())
        return false;
    // Not the end: nothing was played out. A resume asks for the play-out afresh.
    m_draining = false;
    // Flagged before the state changes: the state's change wakes the demux thread.
    m_outputFailed = true;
    SetState(kPaused);
    return true;
}

bool DvoAudioThread::DrainLocked(std::unique_lock<std::mutex>& own)
{
    if (OutputFailedLocked()) {
        own.unlock();
        NotifyFinished(); // wakes the demux thread, which pauses the pipeline
        own.lock();
        return false;
    }
    if (!m_draining) {
        m_draining = true;
        // The last position played: the end of the last frame, or the seek target
        // when nothing after it was left to play.
        m_endPts = m_skipUntil >= 0 ? std::max(m_nextPts, double(m_skipUntil)) : m_nextPts;
        if (m_device)
            m_device->Drain();
    }
    // Finished only once the sink played what it holds, the sound server's share
    // included: whoever answers the end by pausing or closing would otherwise cut
    // the last part of the sound. Only the sink can tell how long that takes (a
    // clock here would end a play-out that a loaded server is still doing); it
    // also ends one that its output will never play.
    const int64_t unplayed = m_device ? m_device->GetNoPlayMs() : 0;
    m_pts = ClampLocked(int64_t(m_endPts) - unplayed);
    const bool drained = !m_device || m_device->IsDrained();
    if (drained) {
        // The position at the end is the last one played, also when the container
        // promised more than the file holds; a shortfall no longer than an encoder's
        // padding still ends at the stated length.
        const int64_t end = ClampLocked(int64_t(m_endPts));
        const int64_t total = m_totalMs;
        m_pts = total > 0 && total - end <= kEndPaddingMs ? total : end;
        SetState(kFinished);
        return true;
    }
    m_wake.wait_for(own, std::chrono::milliseconds(kDrainPollMs));
    return false;
}

void DvoAudioThread::DecodeFrames(uint64_t generation)
{
    while (!m_isExit) {
        std::unique_lock<std::mutex> own(m_ownMutex);
        if (generation != m_generation || !m_isOpen)
            return;
        AVFrame* frame = m_decode->Recv();
        if (!frame)
            return;

        const int rate = frame->sample_rate > 0 ? frame->sample_rate : m_sampleRate;
        // A frame without a time stamp continues from the one before it.
        const double pts = FrameTimeLocked(frame->pts);
        const double duration = rate > 0 ? frame->nb_samples * 1000.0 / rate : 0.0;
        m_nextPts = pts + duration;
        m_clockKnown = true;
        if (m_skipUntil >= 0 && pts + duration <= double(m_skipUntil)) {
            av_frame_free(&frame); // wholly before the seek target
            continue;
        }
        double start = pts;
        int64_t skipMs = 0;
        if (m_skipUntil >= 0 && pts < double(m_skipUntil)) {
            skipMs = m_skipUntil - int64_t(pts);
            start = double(m_skipUntil);
        }
        m_skipUntil = -1;
        const int64_t unplayed = m_device ? m_device->GetNoPlayMs() : 0;
        m_pts = ClampLocked(int64_t(start) - unplayed);

        if (!EnsureBufferLocked(m_resample->OutputBytesFor(frame))) {
            av_frame_free(&frame);
            continue;
        }
        const int bytes = m_resample->Resample(frame, m_pcm.get(), m_pcmSize);
        const int frameBytes = std::max(1, m_channels * 2);
        const int64_t skipBytes = skipMs * m_sampleRate / 1000 * frameBytes;
        const int offset = int(std::min<int64_t>(std::max(0, bytes), skipBytes));
        if (!m_device) {
            own.unlock();
            msleep(1);
            continue;
        }
        own.unlock();
        WriteWhenRoom(offset, bytes, generation);
    }
}

bool DvoAudioThread::WriteWhenRoom(int offset, int bytes, uint64_t generation)
{
    std::unique_lock<std::mutex> own(m_ownMutex);
    const int frameBytes = std::max(1, m_channels * 2);
    const int64_t bytesPerSecond = int64_t(m_sampleRate) * frameBytes;
    // The smallest piece written to a playing output (or the rest of the frame): 50 ms.
    const int pieceMin = int(std::max<int64_t>(frameBytes, bytesPerSecond / 20 / frameBytes * frameBytes));
    // Room seen before the last wait; -1 when there was no wait.
    int lastFree = -1;
    while (offset < bytes && !m_isExit) {
        if (generation != m_generation || !m_device)
            return false;
        if (m_state == kPlaying && OutputFailedLocked()) {
            // The frame waits, as while paused, for a resume that may find a server.
            own.unlock();
            NotifyFinished();
            own.lock();
            continue;
        }
        if (m_state != kPlaying) {
            // Paused: the frame waits, without a time-out, for a resume, a seek or a close.
            m_wake.wait(own,
                        [&] { return m_isExit || m_state == kPlaying || generation != m_generation || !m_device; });
            continue;
        }
        int waitMs = kMaxRoomWaitMs;
        {
            const int remaining = bytes - offset;
            const int free = m_device->GetFree();
            const int piece = std::min(remaining, free - free % frameBytes);
            // A playing output frees room in small steps; writing each step costs a
            // wake-up of every thread on the way, so a piece waits to be worth it.
            // When no room was freed while waiting, the output is not playing yet:
            // one that starts only with a full buffer (PulseAudio's pre-buffering)
            // must be filled to the brim, so whatever fits is written.
            const bool worthIt = piece >= std::min(remaining, pieceMin);
            if (piece > 0 && (worthIt || free == lastFree)) {
                if (!m_device->Write(reinterpret_cast<const char*>(m_pcm.get()) + offset, piece))
                    return false; // the sink refused; the rest of the frame is dropped
                offset += piece;
                lastFree = -1;
                continue;
            }
            const int64_t refill = std::max<int64_t>(remaining, bytesPerSecond * kRefillMs / 1000);
            const int64_t missing = refill - std::max(0, free);
            waitMs = bytesPerSecond > 0 ? int(missing * 1000 / bytesPerSecond) : 1;
            waitMs = std::clamp(waitMs, kMinRoomWaitMs, kMaxRoomWaitMs);
            lastFree = free;
        }
        m_wake.wait_for(own, std::chrono::milliseconds(waitMs));
    }
    return offset >= bytes;
}

} // namespace Dvo
