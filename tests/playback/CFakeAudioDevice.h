#pragma once

#include "DvoAudioDevice.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

// An audio sink that plays at a simulated rate (1.0 = real time) into nothing,
// remembers what it was given, and can stop taking data altogether. With
// `prebuffer` it starts playing only once its buffer is full or it is flushed,
// as a sound server does.
class CFakeAudioDevice : public Dvo::DvoAudioDevice
{
public:
    struct STWrite
    {
        int16_t minLeft = 0;
        int16_t maxLeft = 0;
        int length = 0;
        int clearsBefore = 0;
        int marker = 0;
    };

    explicit CFakeAudioDevice(double speed = 1.0, int capacityMs = 250, bool prebuffer = false);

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

    // After `bytes` more bytes the sink takes nothing and plays nothing.
    void StallAfter(int64_t bytes);
    // The sink grants room only while it holds less than `ms` of sound, as a sound
    // server whose writable size stops short of its pre-buffer: writing alone then
    // never starts a sink with a pre-buffer.
    void LimitRoomMs(int ms);
    // Sound played from the buffer first passes a sound server that holds it `ms`
    // longer, unseen by the engine (not in GetNoPlayMs) until the end is drained.
    void SetServerLatencyMs(int ms);
    // The output fails as one whose sound server went away (it takes nothing and
    // says so), or works again.
    void SetFailed(bool failed);
    // Tags the writes that follow, so a test can tell them from earlier ones.
    void SetMarker(int marker);

    // Bytes written by the engine.
    int64_t BytesWritten();
    // Bytes played so far.
    int64_t BytesPlayed();
    // Bytes that a clear or a close threw away unplayed (a seek drops the old tail).
    int64_t BytesDropped();
    int Clears();
    bool IsPaused();
    int SampleRate();
    int Channels();
    std::vector<STWrite> Writes();

private:
    void ConsumeLocked();
    void PlayOutServerLocked();
    void DropLocked();
    int64_t CapacityLocked() const;
    int64_t HeldLimitLocked() const;

    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    double m_speed;
    int m_capacityMs;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    double m_held = 0.0;
    bool m_open = false;
    bool m_paused = false;
    bool m_prebuffer = false;
    bool m_started = false;
    double m_played = 0.0;
    double m_dropped = 0.0;
    int m_sampleRate = 0;
    int m_channels = 0;
    int64_t m_written = 0;
    int64_t m_stallAt = -1;
    int m_clears = 0;
    int m_marker = 0;
    int m_roomLimitMs = -1;
    bool m_draining = false;
    int m_serverMs = 0;
    std::deque<std::pair<qint64, double>> m_inServer; // (left the buffer at, bytes)
    std::vector<STWrite> m_writes;
};
