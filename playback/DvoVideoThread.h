#pragma once

#include "DvoDecodeThread.h"

#include <functional>
#include <memory>

struct AVCodecParameters;
struct AVFrame;

namespace Dvo {

class DvoScale;
class DvoVideoDevice;

// Decodes video packets, converts frames to BGRA and repaints the video sink,
// holding each picture back until the audio clock has reached it.
class DvoVideoThread : public DvoDecodeThread
{
    Q_OBJECT
public:
    // Largest BGRA picture shown (4096 x 4096); larger frames are skipped.
    static constexpr int kBgraBufferMaxBytes = 67108864;

    explicit DvoVideoThread(QObject* parent = nullptr);
    ~DvoVideoThread() override;

    virtual void SetVideoDevice(DvoVideoDevice* device);
    // Consumes `para`.
    virtual bool Open(AVCodecParameters* para, int width, int height);
    virtual void SetPause(bool pause);
    // Decodes `pkt` on the caller's thread during a seek; true when the seek may
    // stop reading (a picture at or after `target` was shown, or nothing decodes).
    virtual bool RepaintPts(AVPacket* pkt, int64_t target);
    virtual void SetSyncPts(int64_t pts);
    virtual void SetPts(int64_t pts);
    virtual void SetSync(bool sync);
    // The audio clock, read by this thread whenever a picture waits for the sound,
    // so that nobody has to hand it in on a timer. Set before the thread starts;
    // must stay callable until Exit.
    void SetClock(std::function<int64_t()> clock);
    void Exit() override;

    int64_t GetPts();

protected:
    void run() override;
    void ClearLocked() override;
    void CloseLocked() override;

private:
    void ShowLocked(AVFrame* frame);

    DvoVideoDevice* m_device = nullptr;
    std::unique_ptr<DvoScale> m_scale;
    std::atomic<int64_t> m_syncPts{0};
    std::atomic<int64_t> m_pts{0};
    std::atomic<bool> m_sync{true};
    std::function<int64_t()> m_clock;
    // Allocated on the first picture, sized to it.
    std::unique_ptr<uint8_t[]> m_bgra;
    int m_bgraSize = 0;
};

} // namespace Dvo
