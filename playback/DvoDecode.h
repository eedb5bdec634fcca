#pragma once

#include <mutex>

#include <atomic>
#include <cstdint>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

namespace Dvo {

// One libavcodec decoder. Packets and frames carry times in milliseconds.
class DvoDecode
{
public:
    static constexpr int kDefaultThreads = 8;

    DvoDecode() = default;
    virtual ~DvoDecode();
    DvoDecode(const DvoDecode&) = delete;
    DvoDecode& operator=(const DvoDecode&) = delete;

    // Always consumes `para`.
    virtual bool Open(AVCodecParameters* para, int threads = kDefaultThreads);
    virtual void Close();
    virtual void Shutdown();
    virtual void Clear();
    // Always consumes `pkt`; true when the decoder took it.
    virtual bool Send(AVPacket* pkt);
    // The same without consuming `pkt`: the caller still owns it and its data.
    bool SendKeeping(AVPacket* pkt);
    // Starts draining; false when nothing is open or draining already began.
    virtual bool SendFlush();
    // The next decoded frame, owned by the caller, or null.
    virtual AVFrame* Recv();
    virtual int64_t GetPts();
    virtual void SetPts(int64_t pts);

    bool IsOpen();

private:
    void CloseLocked();

    AVCodecContext* m_ctx = nullptr;
    std::mutex m_mutex;
    std::atomic<int64_t> m_pts{0};
};

} // namespace Dvo
