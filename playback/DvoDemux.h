#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct AVCodecParameters;
struct AVFormatContext;
struct AVPacket;

namespace Dvo {

// libavformat for one open media: picks the audio and video streams, classifies
// the media and hands out packets whose times are in milliseconds from the start
// of their stream.
class DvoDemux
{
public:
    enum ENMediaType {
        MEDIA_LOCAL_VIDEO = 0,
        MEDIA_LOCAL_AUDIO = 1,
        MEDIA_STREAM_VIDEO = 2,
        MEDIA_STREAM_AUDIO = 3,
    };
    enum ENMediaKind {
        KIND_VIDEO_AUDIO = 0,
        KIND_VIDEO_ONLY = 1,
        KIND_AUDIO_COVER = 2,
        KIND_AUDIO_ONLY = 3,
        KIND_STREAM_AV = 4,
        KIND_STREAM_VIDEO = 5,
        KIND_STREAM_AUDIO = 6,
        KIND_NONE = 7,
    };
    enum ENPacketType { PACKET_AUDIO = 0, PACKET_VIDEO = 1, PACKET_OTHER = 2, PACKET_NONE = 3 };

    DvoDemux();
    virtual ~DvoDemux();
    DvoDemux(const DvoDemux&) = delete;
    DvoDemux& operator=(const DvoDemux&) = delete;

    virtual bool Open(const char* url, int type);
    virtual void Close();
    virtual void Shutdown();
    virtual void Clear();
    // The next packet (owned by the caller), or null at the end or on a read error.
    // `reuse`, a packet of the caller's, is filled instead of a new one (and freed
    // when nothing is read).
    virtual AVPacket* Read(AVPacket* reuse = nullptr);
    virtual int GetPacketType(AVPacket* pkt);
    // New copies owned by the caller, or null.
    virtual AVCodecParameters* CopyAudioPara();
    virtual AVCodecParameters* CopyVideoPara();
    // Placed this far before the target; what comes before it is decoded and dropped.
    static constexpr int64_t kSeekLeadMs = 100;
    virtual bool Seek(double fraction);
    virtual int64_t GetTotalMs();
    virtual int GetSampleRate();
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int GetChannels();
    virtual int GetMediaKind();
    // The cover picture's bytes in a new array released with FreeAttachedPicture.
    virtual bool GetAttachedPicture(uint8_t** data, int* length);
    virtual void FreeAttachedPicture(uint8_t*& data);

private:
    void CloseLocked();

    AVFormatContext* m_ic = nullptr;
    std::mutex m_mutex;
    int m_audioStream = -1;
    int m_videoStream = -1;
    std::atomic<int64_t> m_totalMs{0};
    std::atomic<int> m_sampleRate{0};
    std::atomic<int> m_channels{0};
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    std::atomic<int> m_kind{KIND_NONE};
};

} // namespace Dvo
