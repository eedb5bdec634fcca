/*
 * Converts decoded audio frames to interleaved samples at the rate and channel count fixed by
 * Open. Open sets the output side from the stream's parameters and builds the converter; Resample
 * then takes one frame at a time and rebuilds the converter when a frame's format, rate or layout
 * differs from the last one. A caller sizes its buffer with OutputBytesFor before handing the
 * frame to Resample, which frees it. One mutex guards all of this state, and methods ending in
 * Locked expect it to be held.
 */
#include "DvoResample.h"

#include <mutex>

#include <climits>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace Dvo {

namespace {

// A layout the converter can work with: the one given when it names its
// channels, else the default for its channel count.
void UsableLayout(AVChannelLayout* out, const AVChannelLayout& in)
{
    // The check also accepts an unspecified order with a positive channel count, so the order is
    // tested too: two unnamed channels become default stereo.
    if (av_channel_layout_check(&in) && in.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(out, &in);
    else
        av_channel_layout_default(out, in.nb_channels);
}

} // namespace

DvoResample::~DvoResample()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

bool DvoResample::Open(AVCodecParameters* para, bool release)
{
    if (!para)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    const int channels = para->ch_layout.nb_channels;
    bool ok = false;
    if (channels > 0 && para->sample_rate > 0 && para->format >= 0) {
        av_channel_layout_default(&m_outLayout, channels);
        m_outRate = para->sample_rate;
        ok = ConfigureLocked(para->ch_layout, para->format, para->sample_rate);
    }
    // Freed only after the layout and format were read above, and on failure too. The parameter is
    // a copy of the caller's pointer, which must not be used afterwards.
    if (release)
        avcodec_parameters_free(&para);
    if (!ok)
        CloseLocked();
    return ok;
}

// Replaces the input side and keeps the output side. The old converter goes first, so after a
// failure there is none, and samples it still held are lost.
bool DvoResample::ConfigureLocked(const AVChannelLayout& inLayout, int inFormat, int inRate)
{
    swr_free(&m_ctx);
    av_channel_layout_uninit(&m_inLayout);
    if (inLayout.nb_channels <= 0 || inRate <= 0 || inFormat < 0 || m_outRate <= 0)
        return false;
    AVChannelLayout usable{};
    UsableLayout(&usable, inLayout);
    const int rc = swr_alloc_set_opts2(&m_ctx, &m_outLayout, m_outFormat, m_outRate, &usable,
                                       static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
    if (rc < 0 || !m_ctx || swr_init(m_ctx) < 0) {
        av_channel_layout_uninit(&usable);
        swr_free(&m_ctx);
        return false;
    }
    // Remember what the caller gave, so a frame in the same format matches.
    av_channel_layout_copy(&m_inLayout, &inLayout);
    av_channel_layout_uninit(&usable);
    m_inFormat = inFormat;
    m_inRate = inRate;
    return true;
}

void DvoResample::CloseLocked()
{
    swr_free(&m_ctx);
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
    // With the output rate at 0, ConfigureLocked refuses until the next Open.
    m_inFormat = -1;
    m_inRate = 0;
    m_outRate = 0;
}

void DvoResample::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void DvoResample::Shutdown()
{
    Close();
}

int DvoResample::OutputBytesFor(const AVFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!frame || frame->nb_samples <= 0 || m_outLayout.nb_channels <= 0)
        return 0;
    int64_t samples = frame->nb_samples;
    if (m_ctx) {
        // Delay and rate changes can make the output longer than the input.
        const int64_t rate = frame->sample_rate > 0 ? frame->sample_rate : m_inRate;
        // The delay is counted in output samples and the division rounds up. With no delay, 1024
        // stereo samples from 44100 to 48000 Hz give 1115, plus 16 spare, times 4 bytes: 4524.
        samples = swr_get_delay(m_ctx, m_outRate)
                  + (rate > 0 ? (int64_t(frame->nb_samples) * m_outRate + rate - 1) / rate : frame->nb_samples);
    }
    const int64_t bytes = (samples + 16) * m_outLayout.nb_channels * 2;
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

int DvoResample::GetOutChannels()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outLayout.nb_channels;
}

int DvoResample::GetOutSampleRate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outRate;
}

int DvoResample::Resample(AVFrame* frame, uint8_t* buffer, int capacity)
{
    if (!frame)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int outChannels = m_outLayout.nb_channels;
    int result = 0;
    if (buffer && capacity > 0 && outChannels > 0 && frame->nb_samples > 0) {
        const int rate = frame->sample_rate > 0 ? frame->sample_rate : m_inRate;
        const bool changed =
            frame->format != m_inFormat || rate != m_inRate
            || (frame->ch_layout.nb_channels > 0 && av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0);
        bool ready = m_ctx != nullptr;
        if (changed) {
            // A separate copy is needed because ConfigureLocked clears m_inLayout before it reads
            // its argument.
            AVChannelLayout layout{};
            if (frame->ch_layout.nb_channels > 0)
                av_channel_layout_copy(&layout, &frame->ch_layout);
            else
                av_channel_layout_copy(&layout, &m_inLayout);
            ready = ConfigureLocked(layout, frame->format, rate);
            av_channel_layout_uninit(&layout);
        }
        if (ready) {
            // Room per channel at two bytes a sample, rounded down. Converted sound that does not
            // fit stays in the converter for a later call.
            const int capacitySamples = capacity / (outChannels * 2);
            uint8_t* out[1] = {buffer};
            const int converted = swr_convert(m_ctx, out, capacitySamples,
                                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            // The byte count uses the output's channel count, known before the frame goes.
            result = converted > 0 ? converted * outChannels * 2 : converted;
        }
    }
    av_frame_free(&frame);
    return result;
}

} // namespace Dvo
