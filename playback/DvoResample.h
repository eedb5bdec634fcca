#pragma once

#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVCodecParameters;
struct AVFrame;
struct SwrContext;

namespace Dvo {

// Converts decoded audio frames to interleaved signed 16-bit PCM at the stream's
// rate and channel count. A frame whose input format differs from the stream's
// (a chained or damaged file) reconfigures the converter instead of being misread.
class DvoResample
{
public:
    DvoResample() = default;
    virtual ~DvoResample();
    DvoResample(const DvoResample&) = delete;
    DvoResample& operator=(const DvoResample&) = delete;

    virtual bool Open(AVCodecParameters* para, bool release = false);
    virtual void Close();
    virtual void Shutdown();
    // Converts `frame` into `buffer`, never writing more than `capacity` bytes.
    // The frame is always consumed. Returns the bytes written, or 0 / a negative
    // FFmpeg error when nothing was converted.
    virtual int Resample(AVFrame* frame, uint8_t* buffer, int capacity);

    // Upper bound of the bytes Resample() may produce for `frame`.
    int OutputBytesFor(const AVFrame* frame);
    int GetOutChannels();
    int GetOutSampleRate();

private:
    bool ConfigureLocked(const AVChannelLayout& inLayout, int inFormat, int inRate);
    void CloseLocked();

    std::mutex m_mutex;
    SwrContext* m_ctx = nullptr;
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_S16;
    AVChannelLayout m_outLayout{};
    int m_outRate = 0;
    AVChannelLayout m_inLayout{};
    int m_inFormat = -1;
    int m_inRate = 0;
};

} // namespace Dvo
