#include "QtDvoAudioDevice.h"

#include <QAudioFormat>
#include <QAudioOutput>
#include <QIODevice>

namespace {

QJsonArray ToJson(const QVector<double>& values)
{
    QJsonArray arr;
    for (double v : values)
        arr.append(v);
    return arr;
}

} // namespace

QtDvoAudioDevice::QtDvoAudioDevice(QObject* parent)
    : QObject(parent)
    , m_sink(std::make_unique<Dvo::DvoSinkThread>())
{}

QtDvoAudioDevice::~QtDvoAudioDevice()
{
    m_sink->Run([this] { ShutdownHere(); });
}

bool QtDvoAudioDevice::Open(int sampleRate, int channels)
{
    return m_sink->Call([&] { return OpenHere(sampleRate, channels); });
}

bool QtDvoAudioDevice::OpenHere(int sampleRate, int channels)
{
    ShutdownHere();
    if (sampleRate <= 0 || channels <= 0)
        return false;
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_paused = false;

    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setSampleSize(m_sampleSize);
    format.setChannelCount(channels);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);

    m_output = std::make_unique<QAudioOutput>(format);
    const int64_t bytesPerSecond = int64_t(m_sampleSize / 8) * sampleRate * channels;
    m_output->setBufferSize(int(bytesPerSecond * kBufferMs / 1000));
    m_push = m_output->start();
    ++m_starts;
    if (!m_push) {
        ShutdownHere();
        return false;
    }
    return true;
}

void QtDvoAudioDevice::Close()
{
    // Stopping the output drops what it holds; nothing needs clearing first.
    m_sink->Run([this] { ShutdownHere(); });
}

void QtDvoAudioDevice::Shutdown()
{
    m_sink->Run([this] { ShutdownHere(); });
}

void QtDvoAudioDevice::ShutdownHere()
{
    if (m_push) {
        m_push->close();
        m_push = nullptr;
    }
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
}

void QtDvoAudioDevice::Clear()
{
    m_sink->Run([this] { ClearHere(); });
}

void QtDvoAudioDevice::ClearHere()
{
    if (!m_output || !m_push)
        return;
    // Resetting the push device keeps what the output already holds, and that
    // old tail would play after a seek. Restarting the output drops it for real
    // and leaves the buffer empty, so the clock no longer counts it either.
    m_output->stop();
    m_push = m_output->start();
    ++m_starts;
    if (m_push && m_paused)
        m_output->suspend();
}

int64_t QtDvoAudioDevice::NoPlayMs(int64_t unplayedBytes, int sampleSizeBits, int sampleRate, int channels)
{
    const double bytesPerSecond = double(sampleSizeBits) / 8.0 * sampleRate * channels;
    if (bytesPerSecond <= 0.0 || unplayedBytes <= 0)
        return 0;
    return int64_t(double(unplayedBytes) * 1000.0 / bytesPerSecond);
}

int64_t QtDvoAudioDevice::GetNoPlayMs()
{
    return m_sink->Call([this] { return NoPlayMsHere(); });
}

int64_t QtDvoAudioDevice::NoPlayMsHere()
{
    if (!m_output)
        return 0;
    const int64_t unplayed = int64_t(m_output->bufferSize()) - m_output->bytesFree();
    return NoPlayMs(unplayed, m_sampleSize, m_sampleRate, m_channels);
}

int QtDvoAudioDevice::GetFree()
{
    return m_sink->Call([this] { return m_output ? m_output->bytesFree() : 0; });
}

bool QtDvoAudioDevice::Write(const char* data, int length)
{
    return m_sink->Call([&] { return WriteHere(data, length); });
}

bool QtDvoAudioDevice::WriteHere(const char* data, int length)
{
    if (!data || length <= 0 || !m_output || !m_push)
        return false;
    const qint64 written = m_push->write(data, length);
    if (written == length && m_spectrumEnabled && Dvo::DvoSpectrum::IsLongEnough(length, m_channels)) {
        emit newLeftSpectrum(ToJson(m_spectrum.Compute(data, length, m_channels, 0, Dvo::DvoSpectrum::kLeftFloor)));
        if (m_channels >= 2)
            emit newRightSpectrum(
                ToJson(m_spectrum.Compute(data, length, m_channels, 1, Dvo::DvoSpectrum::kRightFloor)));
    }
    return written == length;
}

int64_t QtDvoAudioDevice::Flush()
{
    return m_sink->Call([this] { return FlushHere(); });
}

int64_t QtDvoAudioDevice::FlushHere()
{
    if (!m_output || !m_push)
        return 0;
    // Qt offers no way to start a stream early, so the rest of the buffer is
    // filled with silence: a full buffer always starts.
    const int frameBytes = m_sampleSize / 8 * m_channels;
    int pad = m_output->bytesFree();
    pad -= frameBytes > 0 ? pad % frameBytes : 0;
    if (pad <= 0)
        return 0;
    const QByteArray silence(pad, '\0');
    const qint64 written = m_push->write(silence);
    return written > 0 ? NoPlayMs(written, m_sampleSize, m_sampleRate, m_channels) : 0;
}

int QtDvoAudioDevice::Starts()
{
    return m_sink->Call([this] { return m_starts; });
}

void QtDvoAudioDevice::SetSpectrumEnabled(bool enabled)
{
    m_spectrumEnabled = enabled;
}

void QtDvoAudioDevice::SetPause(bool pause)
{
    m_sink->Run([this, pause] {
        m_paused = pause;
        if (!m_output)
            return;
        if (pause)
            m_output->suspend();
        else
            m_output->resume();
    });
}
