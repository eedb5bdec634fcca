#pragma once

#include <mutex>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecParameters;
struct AVFrame;
struct SwsContext;

namespace Dvo {

// Converts decoded video frames to BGRA rows of width * 4 bytes.
class DvoScale
{
public:
    DvoScale() = default;
    virtual ~DvoScale();
    DvoScale(const DvoScale&) = delete;
    DvoScale& operator=(const DvoScale&) = delete;

    virtual bool Open(AVCodecParameters* para, bool release = false);
    virtual void Close();
    virtual void Shutdown();
    // Converts `frame` into `buffer` (at most `capacity` bytes) and consumes it.
    // Returns the rows written; 0 when the picture does not fit or cannot be converted.
    virtual int Scale(AVFrame* frame, uint8_t* buffer, int capacity, int* width, int* height);
    // Converts into a new BGRA frame in *out (released first). Returns its height, 0 on failure.
    virtual int ScaleToFrame(AVFrame* frame, AVFrame** out);

    static int64_t BgraBytes(int width, int height);

private:
    bool PrepareLocked(const AVFrame* frame);

    std::mutex m_mutex;
    SwsContext* m_ctx = nullptr;
    AVPixelFormat m_outFormat = AV_PIX_FMT_BGRA;
    bool m_open = false;
};

} // namespace Dvo
