/*
 * Simulates a sound output by arithmetic, without a thread: bytes move only when a call comes in
 * and ConsumeLocked works out what would have played since the last one. Written bytes wait in
 * m_held, pass through m_inServer if a server latency is set, and end in m_played; a clear, close
 * or reopen moves the rest to m_dropped. Helpers ending in Locked need m_mutex held by their
 * caller, and the mutex is not recursive, so public methods lock it once and never call each other
 * under it.
 */
#include "CFakeAudioDevice.h"

#include <algorithm>
#include <cstring>

CFakeAudioDevice::CFakeAudioDevice(double speed, int capacityMs, bool prebuffer)
    : m_speed(speed)
    , m_capacityMs(capacityMs)
    , m_prebuffer(prebuffer)
{
    m_clock.start();
}

int64_t CFakeAudioDevice::CapacityLocked() const
{
    // Two bytes per 16-bit sample: 8000 Hz stereo at 250 ms gives 8000 bytes. Zero until Open has
    // set a format.
    return int64_t(m_sampleRate) * m_channels * 2 * m_capacityMs / 1000;
}

int64_t CFakeAudioDevice::HeldLimitLocked() const
{
    if (m_roomLimitMs < 0)
        return CapacityLocked();
    return std::min<int64_t>(CapacityLocked(), int64_t(m_sampleRate) * m_channels * 2 * m_roomLimitMs / 1000);
}

void CFakeAudioDevice::ConsumeLocked()
{
    PlayOutServerLocked();
    const qint64 now = m_clock.nsecsElapsed();
    const double seconds = double(now - m_lastNs) / 1e9;
    // Moves on even when nothing plays, so time spent paused or stalled is not made up in a burst
    // afterwards.
    m_lastNs = now;
    const bool stalled = m_stallAt >= 0 && m_written >= m_stallAt;
    // Full means less than one frame of room is left, as m_held is fractional and writes need not
    // fill the buffer exactly.
    if (m_prebuffer && !m_started && m_held + m_channels * 2 > CapacityLocked())
        m_started = true;
    if (!m_open || m_paused || stalled || (m_prebuffer && !m_started))
        return;
    // For example, 10 ms at speed 4.0 in 44100 Hz stereo plays 7056 bytes, or all that is held if
    // that is less.
    const double played = std::min(m_held, seconds * m_speed * m_sampleRate * m_channels * 2);
    m_held -= played;
    if (m_serverMs > 0 && played > 0.0)
        m_inServer.push_back({now, played});
    else
        m_played += played;
}

void CFakeAudioDevice::PlayOutServerLocked()
{
    // What the server was given plays on, paused or not, once its latency passed.
    const qint64 now = m_clock.nsecsElapsed();
    // Entries are in time order, so the first one still too young ends the search. The 64-bit cast
    // matters: 3000 ms in nanoseconds overflows an int.
    while (!m_inServer.empty() && m_inServer.front().first + qint64(m_serverMs) * 1000000 <= now) {
        m_played += m_inServer.front().second;
        m_inServer.pop_front();
    }
}

void CFakeAudioDevice::DropLocked()
{
    // Settles the clock first, so sound already played by now is not counted as dropped.
    ConsumeLocked();
    m_dropped += m_held;
    for (const auto& passing : m_inServer)
        m_dropped += passing.second;
    m_held = 0.0;
    m_inServer.clear();
}

bool CFakeAudioDevice::Open(int sampleRate, int channels)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Must come before the new format is stored: the time since the last call is still converted
    // at the old rate and channels.
    DropLocked();
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_started = false;
    m_draining = false;
    m_open = sampleRate > 0 && channels > 0;
    m_paused = false;
    m_lastNs = m_clock.nsecsElapsed();
    return m_open;
}

void CFakeAudioDevice::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DropLocked();
    m_open = false;
}

void CFakeAudioDevice::Shutdown()
{
    Close();
}

void CFakeAudioDevice::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DropLocked();
    m_started = false;
    m_draining = false;
    ++m_clears;
}

int64_t CFakeAudioDevice::GetNoPlayMs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    const double bytesPerSecond = double(m_sampleRate) * m_channels * 2;
    return bytesPerSecond > 0 ? int64_t(m_held * 1000.0 / bytesPerSecond) : 0;
}

int CFakeAudioDevice::GetFree()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    if (!m_open || m_failed || (m_stallAt >= 0 && m_written >= m_stallAt))
        return 0;
    // The room limit can be lowered below what is already held, hence the floor at zero.
    return int(std::max<int64_t>(0, HeldLimitLocked() - int64_t(m_held)));
}

bool CFakeAudioDevice::Write(const char* data, int length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    if (!data || length <= 0 || !m_open || m_failed)
        return false;
    // All or nothing: a block that does not fit is refused whole and leaves no record.
    if (length > HeldLimitLocked() - int64_t(m_held))
        return false;
    m_held += length;
    // New sound cancels an earlier Drain, so IsDrained stays false until Drain is called again.
    m_draining = false;
    m_written += length;
    STWrite write;
    write.length = length;
    write.clearsBefore = m_clears;
    write.marker = m_marker;
    const int stride = m_channels * 2;
    bool first = true;
    // Looks at the first channel only: in stereo the offsets are 0, 4, 8 and so on.
    for (int offset = 0; offset + 1 < length; offset += stride) {
        int16_t left = 0;
        std::memcpy(&left, data + offset, sizeof(left));
        write.minLeft = first ? left : std::min(write.minLeft, left);
        write.maxLeft = first ? left : std::max(write.maxLeft, left);
        first = false;
    }
    m_writes.push_back(write);
    return true;
}

void CFakeAudioDevice::SetPause(bool pause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    m_paused = pause;
}

void CFakeAudioDevice::Drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    // Like a sound server asked to start a stream below its pre-buffer.
    m_draining = true;
    m_started = true;
}

bool CFakeAudioDevice::IsDrained()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    // Below one byte counts as empty, because m_held is a fraction.
    return m_draining && m_held < 1.0 && m_inServer.empty();
}

void CFakeAudioDevice::SetServerLatencyMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serverMs = ms;
}

void CFakeAudioDevice::LimitRoomMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_roomLimitMs = ms;
}

int64_t CFakeAudioDevice::BytesPlayed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConsumeLocked();
    return int64_t(m_played);
}

int64_t CFakeAudioDevice::BytesDropped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int64_t(m_dropped);
}

bool CFakeAudioDevice::IsFailed()
{
    return m_failed;
}

void CFakeAudioDevice::SetFailed(bool failed)
{
    m_failed = failed;
}

void CFakeAudioDevice::StallAfter(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts from what was written so far, so 0 stalls at once.
    m_stallAt = m_written + bytes;
}

void CFakeAudioDevice::SetMarker(int marker)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_marker = marker;
}

int64_t CFakeAudioDevice::BytesWritten()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

int CFakeAudioDevice::Clears()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clears;
}

bool CFakeAudioDevice::IsPaused()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paused;
}

int CFakeAudioDevice::SampleRate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sampleRate;
}

int CFakeAudioDevice::Channels()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channels;
}

std::vector<CFakeAudioDevice::STWrite> CFakeAudioDevice::Writes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}
