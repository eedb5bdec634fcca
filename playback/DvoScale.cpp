/*
 * Turns decoded frames into BGRA pictures of the same size, either into a caller's buffer or into
 * a new frame. Frames already in BGRA are copied row by row or handed on, and others go through a
 * swscale context that PrepareLocked keeps matched to the current frame. Scale needs a successful
 * Open first. One mutex guards the context and the open flag, and both conversion methods take
 * over the frame whatever the outcome.
 */
#include "DvoScale.h"

#include <mutex>

#include <cstring>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace Dvo {

DvoScale::~DvoScale()
{
    Close();
}

int64_t DvoScale::BgraBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Widened before multiplying, since 32768 x 32768 x 4 = 4294967296 would overflow an int.
    return int64_t(width) * height * 4;
}

bool DvoScale::Open(AVCodecParameters* para, bool release)
{
    if (!para)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old context goes first, so a failed Open leaves the object closed rather than set up for
    // the previous stream.
    sws_freeContext(m_ctx);
    m_ctx = nullptr;
    m_open = false;
    const AVPixelFormat format = static_cast<AVPixelFormat>(para->format);
    if (para->width > 0 && para->height > 0) {
        if (format == m_outFormat) {
            m_open = true; // rows are copied as they are
        } else if (format >= 0) {
            m_ctx = sws_getCachedContext(nullptr, para->width, para->height, format, para->width, para->height,
                                         m_outFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
            m_open = m_ctx != nullptr;
        }
    }
    // Frees the parameters whether or not the setup worked. Only the local pointer is reset, so
    // the caller must not use its own again.
    if (release)
        avcodec_parameters_free(&para);
    return m_open;
}

void DvoScale::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sws_freeContext(m_ctx);
    m_ctx = nullptr;
    m_open = false;
}

void DvoScale::Shutdown()
{
    Close();
}

// Called with m_mutex held. A BGRA frame returns true without touching m_ctx, so callers must test
// for that format before they pass m_ctx to sws_scale.
bool DvoScale::PrepareLocked(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        return false;
    if (frame->format == m_outFormat)
        return true;
    // The frame size may differ from the stream's; the cached context follows it.
    m_ctx = sws_getCachedContext(m_ctx, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, m_outFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    return m_ctx != nullptr;
}

int DvoScale::Scale(AVFrame* frame, uint8_t* buffer, int capacity, int* width, int* height)
{
    if (!frame)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    int rows = 0;
    const int64_t bytes = BgraBytes(frame->width, frame->height);
    // As capacity is an int, this check also guarantees that the line size below fits one. A 1920
    // x 1080 picture needs 8294400 bytes.
    if (m_open && buffer && bytes > 0 && bytes <= capacity && PrepareLocked(frame)) {
        if (width)
            *width = frame->width;
        if (height)
            *height = frame->height;
        const int lineSize = frame->width * 4;
        if (frame->format == m_outFormat) {
            // Source rows may carry padding, so each starts at a multiple of linesize while the
            // output rows are packed tightly.
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(buffer + int64_t(y) * lineSize, frame->data[0] + int64_t(y) * frame->linesize[0], lineSize);
            rows = frame->height;
        } else {
            uint8_t* dst[4] = {buffer, nullptr, nullptr, nullptr};
            int dstLines[4] = {lineSize, 0, 0, 0};
            rows = sws_scale(m_ctx, frame->data, frame->linesize, 0, frame->height, dst, dstLines);
            if (rows < 0)
                rows = 0;
        }
    }
    av_frame_free(&frame);
    return rows;
}

int DvoScale::ScaleToFrame(AVFrame* frame, AVFrame** out)
{
    if (!out) {
        av_frame_free(&frame);
        return 0;
    }
    // Released before the checks below, so *out is null after each failure.
    av_frame_free(out);
    if (!frame)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (frame->format == m_outFormat) {
        *out = frame;
        // No copy is made here: ownership of the frame passes to *out, which is why it is not
        // freed.
        return frame->height;
    }
    if (!PrepareLocked(frame)) {
        av_frame_free(&frame);
        return 0;
    }
    AVFrame* bgra = av_frame_alloc();
    int result = 0;
    if (bgra) {
        bgra->format = m_outFormat;
        bgra->width = frame->width;
        bgra->height = frame->height;
        // The allocated rows may be longer than width * 4 bytes, so readers of the new frame must
        // step by its linesize.
        if (av_frame_get_buffer(bgra, 0) == 0) {
            result = sws_scale(m_ctx, frame->data, frame->linesize, 0, frame->height, bgra->data, bgra->linesize);
            bgra->pts = frame->pts;
        }
    }
    if (result > 0) {
        *out = bgra;
    } else {
        av_frame_free(&bgra);
        result = 0;
    }
    av_frame_free(&frame);
    return result;
}

} // namespace Dvo
