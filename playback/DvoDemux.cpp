#include "DvoDemux.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace Dvo {

namespace {

// The library writes no log, and FFmpeg's own would fill standard error with
// thousands of lines for one damaged file; its errors reach the caller as results.
void DropFfmpegLog(void*, int, const char*, va_list) {}

} // namespace

DvoDemux::DvoDemux()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(DropFfmpegLog);
    });
}

DvoDemux::~DvoDemux()
{
    Close();
}

bool DvoDemux::Open(const char* url, int type)
{
    Close();
    if (!url || !*url)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);

    AVDictionary* options = nullptr;
    if (type > MEDIA_LOCAL_AUDIO) {
        av_dict_set(&options, "buffer_size", "1024000", 0);
        av_dict_set(&options, "stimeout", "20000000", 0);
        av_dict_set(&options, "max_delay", "500000", 0);
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
    } else {
        // Only regular files: a FIFO or a device would block the caller on open.
        const QFileInfo info(QString::fromUtf8(url));
        if (!info.isFile())
            return false;
        // Raw streams (FLAC, AAC, AC-3 ...) are read in pieces of 1 KiB unless told,
        // each a packet of its own that the parser copies and joins into frames: a
        // FLAC frame took ten. Pieces of 8 KiB cost an eighth of the allocations and
        // parser calls; from 16 KiB on the parser copies more than it saves. Other
        // demuxers ignore the option.
        av_dict_set(&options, "raw_packet_size", "8192", 0);
    }
    const int opened = avformat_open_input(&m_ic, url, nullptr, &options);
    av_dict_free(&options);
    if (opened != 0) {
        m_ic = nullptr;
        return false;
    }
    avformat_find_stream_info(m_ic, nullptr);

    // An unknown duration is 0, never the huge negative "no value" marker.
    int64_t total = 0;
    if (m_ic->duration != AV_NOPTS_VALUE && m_ic->duration > 0)
        total = m_ic->duration / 1000;
    m_totalMs = total;

    m_audioStream = av_find_best_stream(m_ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    m_videoStream = av_find_best_stream(m_ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_audioStream < 0)
        m_audioStream = -1;
    if (m_videoStream < 0)
        m_videoStream = -1;
    const bool hasAudio = m_audioStream >= 0;
    const bool hasVideo = m_videoStream >= 0;

    switch (type) {
    case MEDIA_LOCAL_VIDEO:
        if (!hasVideo)
            return false;
        m_kind = hasAudio ? KIND_VIDEO_AUDIO : KIND_VIDEO_ONLY;
        break;
    case MEDIA_LOCAL_AUDIO:
        if (!hasAudio)
            return false;
        m_kind = hasVideo ? KIND_AUDIO_COVER : KIND_AUDIO_ONLY;
        m_videoStream = -1; // a picture in an audio file is its cover, not video
        break;
    case MEDIA_STREAM_VIDEO:
        if (!hasVideo)
            return false;
        m_kind = hasAudio ? KIND_STREAM_AV : KIND_STREAM_VIDEO;
        break;
    case MEDIA_STREAM_AUDIO:
        if (!hasAudio)
            return false;
        m_kind = hasVideo ? KIND_STREAM_AV : KIND_STREAM_AUDIO;
        break;
    default: break;
    }

    if (m_audioStream >= 0) {
        const AVCodecParameters* para = m_ic->streams[m_audioStream]->codecpar;
        m_sampleRate = para->sample_rate;
        m_channels = para->ch_layout.nb_channels;
    }
    if (m_videoStream >= 0) {
        const AVCodecParameters* para = m_ic->streams[m_videoStream]->codecpar;
        m_width = para->width;
        m_height = para->height;
    }
    return true;
}

void DvoDemux::CloseLocked()
{
    if (m_ic)
        avformat_close_input(&m_ic);
    m_totalMs = 0;
    m_audioStream = -1;
    m_videoStream = -1;
    m_sampleRate = 0;
    m_channels = 0;
    m_width = 0;
    m_height = 0;
    m_kind = KIND_NONE;
}

void DvoDemux::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void DvoDemux::Shutdown()
{
    Close();
}

void DvoDemux::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ic)
        avformat_flush(m_ic);
}

AVPacket* DvoDemux::Read(AVPacket* reuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ic) {
        av_packet_free(&reuse);
        return nullptr;
    }
    AVPacket* pkt = reuse;
    if (pkt)
        av_packet_unref(pkt);
    else
        pkt = av_packet_alloc();
    if (!pkt)
        return nullptr;
    if (av_read_frame(m_ic, pkt) != 0) {
        av_packet_free(&pkt);
        return nullptr;
    }
    if (pkt->stream_index < 0 || unsigned(pkt->stream_index) >= m_ic->nb_streams) {
        av_packet_free(&pkt);
        return nullptr;
    }
    const AVStream* st = m_ic->streams[pkt->stream_index];
    if (st->time_base.num <= 0 || st->time_base.den <= 0) {
        pkt->pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : 0;
        pkt->dts = pkt->dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : 0;
        pkt->duration = 0;
    } else {
        // Milliseconds from the start of the stream; a missing time stays missing.
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts -= start;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts -= start;
        av_packet_rescale_ts(pkt, st->time_base, AVRational{1, 1000});
    }
    pkt->time_base = AVRational{1, 1000};
    return pkt;
}

int DvoDemux::GetPacketType(AVPacket* pkt)
{
    if (!pkt)
        return PACKET_NONE;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pkt->stream_index == m_audioStream && m_audioStream >= 0)
        return PACKET_AUDIO;
    if (pkt->stream_index == m_videoStream && m_videoStream >= 0)
        return PACKET_VIDEO;
    return PACKET_OTHER;
}

AVCodecParameters* DvoDemux::CopyAudioPara()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ic || m_audioStream < 0)
        return nullptr;
    AVCodecParameters* para = avcodec_parameters_alloc();
    if (para && avcodec_parameters_copy(para, m_ic->streams[m_audioStream]->codecpar) < 0)
        avcodec_parameters_free(&para);
    return para;
}

AVCodecParameters* DvoDemux::CopyVideoPara()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ic || m_videoStream < 0)
        return nullptr;
    AVCodecParameters* para = avcodec_parameters_alloc();
    if (para && avcodec_parameters_copy(para, m_ic->streams[m_videoStream]->codecpar) < 0)
        avcodec_parameters_free(&para);
    return para;
}

bool DvoDemux::Seek(double fraction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ic)
        return false;
    const int kind = m_kind;
    const int index = (kind == KIND_VIDEO_ONLY || kind == KIND_STREAM_VIDEO) ? m_videoStream : m_audioStream;
    if (index < 0)
        return false;
    if (!(fraction >= 0.0)) // also catches NaN
        fraction = 0.0;
    if (fraction > 1.0)
        fraction = 1.0;
    const AVStream* st = m_ic->streams[index];
    if (st->time_base.num <= 0 || st->time_base.den <= 0)
        return false;
    // The target comes from the known total in milliseconds, placed in the
    // stream's time base after its start; the stream's own duration may be unknown.
    const int64_t targetMs = int64_t(fraction * double(m_totalMs));
    int64_t timestamp = av_rescale_q(targetMs, AVRational{1, 1000}, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE)
        timestamp += st->start_time;
    // From a little before the target, whose sound the sound thread drops: the
    // first frames read after a seek may decode to silence (an MP3 frame's data
    // can begin in the frames before it).
    const int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const auto before = [&](int64_t ms) {
        return std::max(first, timestamp - av_rescale_q(ms, AVRational{1, 1000}, st->time_base));
    };
    if (av_seek_frame(m_ic, index, before(kSeekLeadMs), AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // A demuxer that searches for the frame may find none before a target inside a
    // file's last frames (FLAC does), and the seek would play nothing of what is
    // left. Once more from a second before it.
    return av_seek_frame(m_ic, index, before(1000), AVSEEK_FLAG_BACKWARD) >= 0;
}

int64_t DvoDemux::GetTotalMs()
{
    return m_totalMs;
}

int DvoDemux::GetSampleRate()
{
    return m_sampleRate;
}

int DvoDemux::GetWidth()
{
    return m_width;
}

int DvoDemux::GetHeight()
{
    return m_height;
}

int DvoDemux::GetChannels()
{
    return m_channels;
}

int DvoDemux::GetMediaKind()
{
    return m_kind;
}

bool DvoDemux::GetAttachedPicture(uint8_t** data, int* length)
{
    if (!data || !length)
        return false;
    *data = nullptr;
    *length = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ic || m_kind != KIND_AUDIO_COVER)
        return false;
    for (unsigned i = 0; i < m_ic->nb_streams; ++i) {
        const AVStream* st = m_ic->streams[i];
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (st->attached_pic.size <= 0 || !st->attached_pic.data)
            return false;
        *data = new uint8_t[size_t(st->attached_pic.size)];
        std::memcpy(*data, st->attached_pic.data, size_t(st->attached_pic.size));
        *length = st->attached_pic.size;
        return true;
    }
    return false;
}

void DvoDemux::FreeAttachedPicture(uint8_t*& data)
{
    delete[] data;
    data = nullptr;
}

} // namespace Dvo
