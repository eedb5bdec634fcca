/*
 * Feeds packets to a libavcodec context and hands out the decoded frames. A mutex covers each use
 * of the context, so a close or a clear cannot fall into a running decode call. After Open, the
 * caller alternates sending a packet with calling Recv until it gives null; SendFlush then brings
 * out the last frames, and Clear makes the decoder accept packets again.
 */
#include "DvoDecode.h"

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Dvo {

DvoDecode::~DvoDecode()
{
    Close();
}

bool DvoDecode::Open(AVCodecParameters* para, int threads)
{
    // A null `para` leaves an open decoder as it was; a failure further down leaves none open.
    if (!para)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    const AVCodec* codec = avcodec_find_decoder(para->codec_id);
    if (!codec) {
        avcodec_parameters_free(&para);
        return false;
    }
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx) {
        avcodec_parameters_free(&para);
        return false;
    }
    const int copied = avcodec_parameters_to_context(m_ctx, para);
    avcodec_parameters_free(&para);
    // The demuxer hands packets with times in milliseconds.
    m_ctx->pkt_timebase = AVRational{1, 1000};
    // Must be set before avcodec_open2, which creates the threads.
    m_ctx->thread_count = threads;
    if (copied < 0 || avcodec_open2(m_ctx, nullptr, nullptr) != 0) {
        avcodec_free_context(&m_ctx);
        return false;
    }
    return true;
}

void DvoDecode::CloseLocked()
{
    if (m_ctx)
        avcodec_free_context(&m_ctx);
    m_pts = 0;
}

void DvoDecode::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void DvoDecode::Shutdown()
{
    Close();
}

// Drops the frames held back inside the decoder and also ends draining, so packets are taken again
// after a SendFlush. m_pts stays.
void DvoDecode::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

bool DvoDecode::Send(AVPacket* pkt)
{
    const bool ok = SendKeeping(pkt);
    av_packet_free(&pkt);
    return ok;
}

bool DvoDecode::SendKeeping(AVPacket* pkt)
{
    if (!pkt)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // libavcodec takes a packet without data as the end of the stream, so an empty one is refused
    // here instead of starting to drain.
    return pkt->size > 0 && pkt->data && m_ctx && avcodec_send_packet(m_ctx, pkt) == 0;
}

bool DvoDecode::SendFlush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ctx)
        return false;
    // A second flush is refused by libavcodec, which gives false; DvoAudioThread::run takes that
    // as the sign to play out the sink.
    return avcodec_send_packet(m_ctx, nullptr) == 0;
}

AVFrame* DvoDecode::Recv()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ctx)
        return nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    // Null covers three cases alike: more input needed, fully drained, or a decoding error.
    if (avcodec_receive_frame(m_ctx, frame) != 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    // A frame without a time stamp leaves the last known time as it is.
    const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    // The best-effort time goes into m_pts only; the frame's own pts stays unset for the caller to
    // deal with.
    if (pts != AV_NOPTS_VALUE)
        m_pts = pts;
    return frame;
}

int64_t DvoDecode::GetPts()
{
    return m_pts;
}

void DvoDecode::SetPts(int64_t pts)
{
    m_pts = pts;
}

bool DvoDecode::IsOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ctx != nullptr;
}

} // namespace Dvo
