#pragma once

#include "DvoDecodeThread.h"

#include <functional>
#include <memory>

struct AVCodecParameters;

namespace Dvo {

class DvoAudioDevice;
class DvoResample;

// Decodes audio packets, converts them to 16-bit PCM and writes them to the sink.
// Its clock (time of the frame being written minus what the sink still holds) is
// the position of the whole pipeline.
class DvoAudioThread : public DvoDecodeThread
{
    Q_OBJECT
public:
    static constexpr int kPcmBufferBytes = 1048576;
    // A converted frame may need more than the usual buffer (long frames, many
    // channels); the buffer grows up to this and larger frames are skipped.
    static constexpr int kPcmBufferMaxBytes = 16 * 1048576;
    // The packet queue is also full at this many bytes, so that the reader reuses
    // the memory of the packets decoded instead of growing the heap: 1000 FLAC
    // packets are 9 MB and a minute and a half of sound, where a few seconds ride
    // out any slow read. The reader refills once half of it is decoded, and each
    // refill wakes a thread on another core: decoding 30 minutes of FLAC switched
    // context some 1000 times at 256 KiB, 550 times at 512 KiB.
    static constexpr int64_t kMaxQueuedBytes = 512 * 1024;

    explicit DvoAudioThread(QObject* parent = nullptr);
    ~DvoAudioThread() override;

    virtual void SetAudioDevice(DvoAudioDevice* device);
    // Consumes `para`.
    virtual bool Open(AVCodecParameters* para, int sampleRate, int channels);
    virtual void SetPause(bool pause);
    virtual int64_t GetPts();
    virtual void SetPts(int64_t pts);
    virtual void ClearBuffer();
    // The media's length when known (> 0): the clock never runs past it.
    void SetTotalMs(int64_t totalMs);
    void Exit() override;

    // The sink's output failed (its sound server went away) since this was last
    // asked: the thread has paused itself, and the pipeline should pause too.
    bool TakeOutputFailure() { return m_outputFailed.exchange(false); }
    bool OutputFailurePending() const { return m_outputFailed; }

    int GetBufferSize();

protected:
    void run() override;
    void ClearLocked() override;
    void CloseLocked() override;

private:
    void DecodeFrames(uint64_t generation);
    // At the end of the input: lets the sink play what it holds, then finishes.
    // True once finished.
    bool DrainLocked(std::unique_lock<std::mutex>& own);
    // A frame's time, or the clock's when the frame's is missing or implausible.
    double FrameTimeLocked(int64_t framePts) const;
    int64_t ClampLocked(int64_t ms) const;
    void ResetClockLocked(int64_t pts);
    bool WriteWhenRoom(int offset, int bytes, uint64_t generation);
    bool EnsureBufferLocked(int bytes);
    // With the own mutex held: whether the sink's output failed; if so, the thread
    // pauses and tells the demux thread.
    bool OutputFailedLocked();

    DvoAudioDevice* m_device = nullptr;
    std::unique_ptr<DvoResample> m_resample;
    std::atomic<int64_t> m_pts{0};
    double m_nextPts = 0.0;
    // After a seek: sound before this time (ms) is decoded but not played, as the
    // demuxer lands on the packet at or before the target. -1 when not seeking.
    int64_t m_skipUntil = -1;
    // Whether m_nextPts continues a frame already decoded (else it is a guess:
    // the start, or a seek target).
    bool m_clockKnown = false;
    std::atomic<int64_t> m_totalMs{0};
    // Set once the input ended and the sink was asked to play out, with the time
    // at the end of the written sound.
    bool m_draining = false;
    double m_endPts = 0.0;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::atomic<bool> m_outputFailed{false};
    // The packet last sent to the decoder, handed back to the reader with the next
    // pop. Only the thread's own loop touches it.
    AVPacket* m_sent = nullptr;
    std::unique_ptr<uint8_t[]> m_pcm;
    int m_pcmSize = 0;
};

} // namespace Dvo
