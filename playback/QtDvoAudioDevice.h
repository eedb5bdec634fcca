#pragma once

#include "DvoAudioDevice.h"
#include "DvoSpectrum.h"

#include <QJsonArray>
#include <mutex>
#include <QObject>

#include <atomic>

class QAudioOutput;
class QIODevice;

// The real audio output: a QAudioOutput in push mode. Every block long enough is
// also analysed into a left and a right spectrum.
class QtDvoAudioDevice : public QObject, public Dvo::DvoAudioDevice
{
    Q_OBJECT
public:
    // Sound the output may hold ahead of the speaker. Small enough that a seek or
    // the end of a file is heard promptly, large enough to ride out scheduling.
    static constexpr int kBufferMs = 500;

    explicit QtDvoAudioDevice(QObject* parent = nullptr);
    ~QtDvoAudioDevice() override;

    bool Open(int sampleRate, int channels) override;
    void Close() override;
    void Shutdown() override;
    void Clear() override;
    int64_t GetNoPlayMs() override;
    int GetFree() override;
    bool Write(const char* data, int length) override;
    void SetPause(bool pause) override;
    int64_t Flush() override;

    // How often the output was started, restarts included.
    int Starts();

    // The spectrum costs an FFT and two queued signals per block; it is only
    // computed while someone listens.
    void SetSpectrumEnabled(bool enabled);

    // Unplayed bytes as milliseconds for the given format; 0 when the format is empty.
    static int64_t NoPlayMs(int64_t unplayedBytes, int sampleSizeBits, int sampleRate, int channels);

signals:
    void newLeftSpectrum(QJsonArray arr);
    void newRightSpectrum(QJsonArray arr);

private:
    void ClearLocked();
    void ShutdownLocked();

    QAudioOutput* m_output = nullptr;
    QIODevice* m_push = nullptr;
    std::mutex m_mutex;
    int m_sampleRate = 44100;
    int m_sampleSize = 16;
    int m_channels = 2;
    bool m_paused = false;
    int m_starts = 0;
    std::atomic<bool> m_spectrumEnabled{true};
    Dvo::DvoSpectrum m_spectrum;
};
