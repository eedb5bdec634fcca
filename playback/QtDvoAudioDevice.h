#pragma once

#include "DvoAudioDevice.h"
#include "DvoPulseWatch.h"
#include "DvoSinkThread.h"
#include "DvoSpectrum.h"

#include <QJsonArray>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QAudioOutput;
class QIODevice;
class QTimer;

// The real audio output: a QAudioOutput in push mode. Every block long enough is
// also analysed into a left and a right spectrum.
//
// Threads: the engine calls in from the GUI thread (open, pause, clear, close) and
// from its audio thread (write, room). The QAudioOutput is not made for that: its
// back end keeps counters and state that a writing thread and a stopping thread
// would share unlocked. So the output has one owning thread, the sink thread here:
// every call runs there, waiting for its turn, and the output is created, written,
// stopped and destroyed there only. The members below the sink thread are touched
// on that thread alone.
class QtDvoAudioDevice : public QObject, public Dvo::DvoAudioDevice
{
    Q_OBJECT
public:
    // Sound the output may hold ahead of the speaker. Small enough that a seek or
    // the end of a file is heard promptly, large enough to ride out scheduling.
    static constexpr int kBufferMs = 500;
    // While playing out the end: how often the sound server is asked, and how long
    // an answer may take (Dvo::DvoPlayOut judges the answers).
    static constexpr int kDrainPollMs = 20;
    static constexpr int kWatchTimeoutMs = 200;
    // Sound the audio thread may write ahead into the ring, and how often the sink
    // thread moves it on to the output while playing: every quarter of what the
    // output holds, so it never runs dry, within these bounds (each move costs a
    // wake-up of this thread and of the sound server's).
    static constexpr int kRingMs = 250;
    static constexpr int kPumpMs = 100;
    static constexpr int kMinPumpMs = 20;
    // A stream that cannot start because the sound server is not reachable (it is
    // restarting, and Qt's client reconnects only every few seconds) is tried again
    // this often, for at most this long; then the output has failed.
    static constexpr int kStartRetryMs = 250;
    static constexpr int kStartWaitMs = 6000;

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
    void Drain() override;
    bool IsDrained() override;
    bool IsFailed() override;

    // How often the output was started, restarts included.
    int Starts();
    // Whether the sink thread runs (it starts with the first call that needs it),
    // and how often its loop woke up.
    bool SinkRunning() const { return m_sink->isRunning(); }
    int64_t SinkWakeups() const { return m_sink->Wakeups(); }

    // The spectrum costs an FFT and two queued signals per block; it is only
    // computed while someone listens.
    void SetSpectrumEnabled(bool enabled);

    // Unplayed bytes as milliseconds for the given format; 0 when the format is empty.
    static int64_t NoPlayMs(int64_t unplayedBytes, int sampleSizeBits, int sampleRate, int channels);

signals:
    void newLeftSpectrum(QJsonArray arr);
    void newRightSpectrum(QJsonArray arr);

private:
    bool OpenHere(int sampleRate, int channels);
    // Creates the output for the stored format and starts it; when the server is
    // not reachable yet, it is tried again for a while. False: it never will.
    bool StartOutputHere();
    void RetryStartHere();
    // The output went away with its server: nothing of it is touched again (Qt
    // has deleted its push device), and the engine is told.
    void FailHere();
    // Whether the output may be asked to do anything; a stream whose server went
    // away but whose client has not noticed yet is found here.
    bool AliveHere();
    void ClearHere();
    void ResetStreamHere();
    void ShutdownHere();
    bool WriteHere(const char* data, int length);
    void DrainHere();
    void OnStateChanged();
    void DrainTick();
    void TriggerHere();
    // Resumes the output after this thread suspended it.
    void ResumeHere();
    void FinishDrainHere();
    // Sound the output holds that the server has not taken yet, by its own count.
    int64_t OutputHeldUs();
    // Moves on the tail of silence that pushes the last sample through a server
    // that reports no latency.
    void WriteTailHere();
    // Writes silence into all the room the output has.
    void FillHere();
    // Silence after the last sample: at most `most` bytes, and what the output takes now.
    void WriteSilenceHere(int64_t most);
    // What the output takes now, in whole frames; -1 once the stream has failed (then failed here).
    int WholeFramesFreeHere();
    // The ring: written by the audio thread, emptied into the output on the sink thread.
    void OpenRing(bool open);
    void ClearRing();
    void PumpHere();
    void UpdateUnplayedHere();
    void UnparkHere();

    std::atomic<bool> m_spectrumEnabled{true};

    // The ring and what it knows of the output, under m_ringMutex: so the audio
    // thread asks for room, writes and reads the clock without a hop to the sink
    // thread. The sink thread is woken only when the ring stops being empty.
    std::mutex m_ringMutex;
    std::vector<char> m_ring;
    size_t m_ringRead = 0;
    size_t m_ringFill = 0;
    bool m_ringOpen = false;
    bool m_pumpArmed = false;     // the sink thread knows there is sound to move
    bool m_drainAsked = false;    // the play-out starts once the ring is empty
    int64_t m_outputUnplayed = 0; // bytes, as of the last move
    int m_ringBytesPerSecond = 0;
    std::atomic<bool> m_drainedFlag{false};
    // Sink thread only.
    std::vector<char> m_pumpBuffer;
    std::unique_ptr<QTimer> m_pumpTimer;
    // Declared before what it serves, so it ends last; the destructor releases the
    // output on it first.
    std::unique_ptr<Dvo::DvoSinkThread> m_sink;
    std::unique_ptr<QAudioOutput> m_output;
    QIODevice* m_push = nullptr; // owned by m_output
    int m_sampleRate = 44100;
    int m_sampleSize = 16;
    int m_channels = 2;
    bool m_paused = false;
    // Suspended by a pause of this sink (and so resumed by the next resume).
    bool m_suspended = false;
    bool m_failed = false;
    std::atomic<bool> m_failedFlag{false};
    std::unique_ptr<QTimer> m_startTimer;
    int64_t m_startSinceUs = 0;
    int m_starts = 0;
    // Bytes written since the stream (re)started or last ran dry: below the
    // server's pre-buffer it may not be playing yet.
    int64_t m_sinceStart = 0;
    bool m_draining = false;
    bool m_drained = false;
    // The server reports no latency: the end is heard through a tail of silence.
    bool m_noLatency = false;
    int64_t m_graphUs = 0;
    int64_t m_tailWanted = 0; // bytes
    int64_t m_tailBytes = 0;  // bytes of the tail written
    std::vector<char> m_silence;
    // Suspended by the sink itself once played out, so that its timers stop.
    bool m_parked = false;
    // Whether the output takes the sound waiting for it while it plays.
    Dvo::DvoOutputStall m_stall;
    // The play-out under way, as the server reports it.
    Dvo::DvoPlayOut m_playOut;
    std::unique_ptr<QTimer> m_drainTimer;
    Dvo::DvoPulseWatch m_watch;
    Dvo::DvoSpectrum m_spectrum;
};
