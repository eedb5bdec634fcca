/*
 * Checks that a file holds audio that decodes from start to end, by running the chosen audio
 * stream through FFmpeg and stopping at the first error. The decoded sound is discarded; just a
 * sample count and a rate are kept, to reject a file that yields nothing. For MPEG audio, each
 * packet's size is also compared with the length its own header declares. Smart pointers with
 * FFmpeg deleters release everything on the many early returns.
 */
#include "MelvaneMediaCheck.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <memory>

namespace {

// FFmpeg's free functions take the address of a pointer and null it. The by-value parameter in
// these deleters provides that pointer.
struct FormatCloser
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

QString AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Returns false every time, so a caller can record the reason and leave in one statement. A null
// `why` just drops the text.
bool Fail(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

// The length an MPEG audio frame (layer I, II or III) declares in its header; 0 when the
// packet does not start with a header or the frame's length is not fixed (free format).
int MpegAudioFrameLength(const uint8_t* data, int size)
{
    if (size < 4)
        return 0;
    const quint32 header = (quint32(data[0]) << 24) | (quint32(data[1]) << 16) | (quint32(data[2]) << 8) | data[3];
    // A header starts with eleven set bits; anything else is not a frame start.
    if ((header & 0xffe00000u) != 0xffe00000u)
        return 0;
    const int version = (header >> 19) & 3;        // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const int layer = 4 - int((header >> 17) & 3); // 1, 2 or 3; 4 is reserved
    const int bitrateIndex = (header >> 12) & 15;
    const int rateIndex = (header >> 10) & 3;
    const int padding = (header >> 9) & 1;
    // Rejects the reserved and free-format codes, which also keeps the indexes within the tables
    // below and the divisor above zero.
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    // Kilobits per second, indexed by MPEG-1 or the lower-rate versions, then layer, then the
    // header's bitrate index.
    static const int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                             {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                             {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                            {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    // MPEG-2 halves the base rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 1)
        return (12 * bitrate / rate + padding) * 4;
    // These frames hold 576 samples instead of 1152, hence 576 / 8 = 72 in place of 144.
    if (layer == 3 && !mpeg1)
        return 72 * bitrate / rate + padding;
    // The division truncates before padding is added. Header bytes ff fb 90 00 mean MPEG-1 layer
    // III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417, or 418 with the padding bit
    // set.
    return 144 * bitrate / rate + padding;
}

bool IsMpegAudio(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

} // namespace

// Returns true only after the whole stream has been read and the decoder flushed, so the time
// taken grows with the file's length. `why` is written on failure and left untouched on success.
bool MelvaneCheckAudioFile(const QString& path, QString* why)
{
    // A FIFO or a device would block the open.
    if (!QFileInfo(path).isFile())
        return Fail(why, QStringLiteral("not a regular file"));
    const QByteArray url = QFile::encodeName(path);

    AVFormatContext* raw = nullptr;
    int code = avformat_open_input(&raw, url.constData(), nullptr, nullptr);
    if (code != 0)
        return Fail(why, QStringLiteral("not a media file: ") + AvError(code));
    // Wrapped only after success, because avformat_open_input frees the context itself when it
    // fails.
    std::unique_ptr<AVFormatContext, FormatCloser> input(raw);
    // Damaged data is reported, never silently dropped.
    input->error_recognition |= AV_EF_EXPLODE;
    if ((code = avformat_find_stream_info(input.get(), nullptr)) < 0)
        return Fail(why, QStringLiteral("no stream information: ") + AvError(code));

    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return Fail(why, QStringLiteral("no audio stream"));
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0)
        return Fail(why, QStringLiteral("no decoder"));
    // Must be set before avcodec_open2, so that the decoder starts out strict and reports errors
    // rather than concealing them.
    decoder->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if ((code = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        return Fail(why, QStringLiteral("no decoder: ") + AvError(code));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return Fail(why, QStringLiteral("out of memory"));

    qint64 samples = 0;
    int sampleRate = 0;
    // Takes out all frames the decoder has ready, as one packet may yield none or several. Needing
    // more input and reaching the end both count as success (0); a negative value is a real error.
    const auto drain = [&]() -> int {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return 0;
            if (received < 0)
                return received;
            // A decoder can return a frame and still flag errors in it, so a successful receive is
            // not enough.
            if (frame->decode_error_flags != 0)
                return AVERROR_INVALIDDATA;
            samples += frame->nb_samples;
            if (frame->sample_rate > 0)
                sampleRate = frame->sample_rate;
            av_frame_unref(frame.get());
        }
    };

    for (;;) {
        code = av_read_frame(input.get(), packet.get());
        // Only a true end of file leaves the loop normally; other read errors fail the check.
        if (code == AVERROR_EOF)
            break;
        if (code < 0)
            return Fail(why, QStringLiteral("read error: ") + AvError(code));
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        // The MPEG audio decoder takes a frame cut short by the end of the file without a
        // word; its header says how long it should be.
        const bool cut =
            IsMpegAudio(decoder->codec_id) && packet->size < MpegAudioFrameLength(packet->data, packet->size);
        // Worked out before the packet is unreferenced, which resets its size and flags. A
        // 300-byte packet whose header declares 417 bytes counts as cut.
        const bool corrupt = cut || (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        code = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // Tested ahead of the send result, so that damage to the packet is named as the reason
        // even when the decoder rejects it too.
        if (corrupt)
            return Fail(why, cut ? QStringLiteral("the last frame is cut short") : QStringLiteral("a damaged packet"));
        if (code < 0 && code != AVERROR(EAGAIN))
            return Fail(why, QStringLiteral("a packet that does not decode: ") + AvError(code));
        if ((code = drain()) < 0)
            return Fail(why, QStringLiteral("a packet that does not decode: ") + AvError(code));
    }
    // A null packet starts the flush: frames the decoder still holds come out in the drain below,
    // and errors in them count as well.
    avcodec_send_packet(decoder.get(), nullptr);
    if ((code = drain()) < 0)
        return Fail(why, QStringLiteral("the last packet does not decode: ") + AvError(code));
    // Catches a stream that raised no error but produced no samples, such as one without packets.
    if (samples <= 0 || sampleRate <= 0)
        return Fail(why, QStringLiteral("no audio in it"));
    return true;
}
