#include "QtDvoAudioDevice.h"

#include <QAudioFormat>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <chrono>
#include <cstring>

namespace {

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    // A sink thread that never started has no output to shut down.
    if (m_sink->isRunning())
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
    if (!StartOutputHere()) {
        ShutdownHere();
        return false;
    }
    const int64_t bytesPerSecond = int64_t(m_sampleSize / 8) * sampleRate * channels;
    {
        std::lock_guard<std::mutex> lock(m_ringMutex);
        const int frameBytes = m_sampleSize / 8 * channels;
        const int64_t ringBytes = bytesPerSecond * kRingMs / 1000 / frameBytes * frameBytes;
        m_ring.assign(size_t(std::max<int64_t>(frameBytes, ringBytes)), '\0');
        m_ringBytesPerSecond = int(bytesPerSecond);
    }
    ClearRing();
    OpenRing(true);
    return true;
}

bool QtDvoAudioDevice::StartOutputHere()
{
    if (m_startTimer)
        m_startTimer->stop();
    // A failed output is replaced whole: its push device is Qt's to delete.
    m_push = nullptr;
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_failed = false;
    m_failedFlag = false;

    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setSampleSize(m_sampleSize);
    format.setChannelCount(m_channels);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);

    // The back end reports its state from the sound server's thread, queued.
    qRegisterMetaType<QAudio::State>();
    qRegisterMetaType<QAudio::Error>();
    m_output = std::make_unique<QAudioOutput>(format);
    connect(m_output.get(), &QAudioOutput::stateChanged, m_output.get(), [this] { OnStateChanged(); });
    const int64_t bytesPerSecond = int64_t(m_sampleSize / 8) * m_sampleRate * m_channels;
    m_output->setBufferSize(int(bytesPerSecond * kBufferMs / 1000));
    m_push = m_output->start();
    ++m_starts;
    ResetStreamHere();
    if (m_push)
        return true; // a fresh stream plays nothing before it is written to, paused or not
    // A refused format or stream never starts. A server that is not reachable may
    // be restarting: the stream starts once it is back, within a bound.
    if (m_output->error() != QAudio::FatalError)
        return false;
    m_startSinceUs = NowUs();
    if (!m_startTimer) {
        m_startTimer = std::make_unique<QTimer>();
        m_startTimer->setInterval(kStartRetryMs);
        connect(m_startTimer.get(), &QTimer::timeout, m_startTimer.get(), [this] { RetryStartHere(); });
    }
    m_startTimer->start();
    return true;
}

void QtDvoAudioDevice::RetryStartHere()
{
    if (m_push || !m_output || m_failed) {
        m_startTimer->stop();
        return;
    }
    m_push = m_output->start();
    ++m_starts;
    if (!m_push) {
        if (m_output->error() != QAudio::FatalError || NowUs() - m_startSinceUs >= int64_t(kStartWaitMs) * 1000) {
            m_startTimer->stop();
            FailHere();
        }
        return;
    }
    m_startTimer->stop();
    // A play-out asked for while waiting starts with the stream.
    const bool draining = m_draining && !m_drained;
    ResetStreamHere();
    if (m_paused) {
        m_draining = draining; // a resume moves the ring on and starts the play-out
        return;
    }
    PumpHere();
    if (draining)
        DrainHere();
}

void QtDvoAudioDevice::FailHere()
{
    if (m_failed)
        return;
    m_failed = true;
    // Qt deleted the push device with the failed stream, or will: forgotten here,
    // and the output is only ever stopped and destroyed from now on.
    m_push = nullptr;
    if (m_pumpTimer)
        m_pumpTimer->stop();
    if (m_drainTimer)
        m_drainTimer->stop();
    if (m_startTimer)
        m_startTimer->stop();
    m_draining = false;
    m_drained = false;
    // The ring and what the output held are kept as they were: the engine's clock
    // stays where the sound stopped.
    m_failedFlag = true;
}

bool QtDvoAudioDevice::AliveHere()
{
    if (m_failed || !m_output || !m_push)
        return false;
    // Qt learns that its server went away on this thread, by a posted call; taken
    // now, so that no suspend or resume reaches a stream that has already failed.
    QCoreApplication::sendPostedEvents();
    if (m_failed || !m_output || !m_push)
        return false;
    const QAudio::State state = m_output->state();
    if (state == QAudio::StoppedState || m_output->error() == QAudio::FatalError
        || (state != QAudio::SuspendedState && m_output->bytesFree() < 0)) {
        FailHere();
        return false;
    }
    return true;
}

bool QtDvoAudioDevice::IsFailed()
{
    return m_failedFlag;
}

void QtDvoAudioDevice::OpenRing(bool open)
{
    std::lock_guard<std::mutex> lock(m_ringMutex);
    m_ringOpen = open;
}

void QtDvoAudioDevice::ClearRing()
{
    std::lock_guard<std::mutex> lock(m_ringMutex);
    m_ringRead = 0;
    m_ringFill = 0;
    m_drainAsked = false;
    m_pumpArmed = false;
    m_outputUnplayed = 0;
    m_drainedFlag = false;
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

void QtDvoAudioDevice::ResetStreamHere()
{
    m_stall.Reset(NowUs());
    m_sinceStart = 0;
    m_suspended = false;
    m_draining = false;
    m_drained = false;
    m_parked = false;
    m_noLatency = false;
    m_tailWanted = 0;
    m_tailBytes = 0;
    if (m_drainTimer)
        m_drainTimer->stop();
}

void QtDvoAudioDevice::ShutdownHere()
{
    OpenRing(false);
    ClearRing();
    ResetStreamHere();
    m_drainTimer.reset();
    m_pumpTimer.reset();
    m_startTimer.reset();
    // Stopping the output deletes its push device; one whose server went away was
    // already deleted by Qt, so it is never closed here.
    m_push = nullptr;
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_failed = false;
    m_failedFlag = false;
}

void QtDvoAudioDevice::Clear()
{
    m_sink->Run([this] { ClearHere(); });
}

void QtDvoAudioDevice::ClearHere()
{
    ClearRing();
    if (m_pumpTimer)
        m_pumpTimer->stop();
    if (!m_output)
        return;
    // Resetting the push device keeps what the output already holds, and that
    // old tail would play after a seek; Qt's PulseAudio output cannot drop it in
    // place (its reset() stops the stream). A new output drops it for real and
    // starts with an empty buffer, so the clock no longer counts it either. A
    // failed output, or one still waiting for its server, starts afresh.
    if (m_failed || !m_push || !AliveHere()) {
        if (!StartOutputHere())
            FailHere();
        return;
    }
    // The sink is never left without a stream of ours: one left without any may
    // mix a long block of silence ahead (a null sink mixes two seconds), and the
    // sound after the seek would wait behind it. The old stream is corked first,
    // so the server takes its sound back out of what the sink mixed ahead; the new
    // one joins, empty; the old one leaves before anything is written to the new.
    m_push = nullptr;
    std::unique_ptr<QAudioOutput> old = std::move(m_output);
    QObject::disconnect(old.get(), nullptr, nullptr, nullptr);
    if (!m_suspended && !m_parked)
        old->suspend();
    const bool started = StartOutputHere();
    old->stop();
    old.reset();
    if (!started) {
        FailHere();
        return;
    }
    // Not suspended even while paused: nothing is written to it until a resume,
    // and a fresh stream starts only once it holds its pre-buffer (or the end is
    // triggered), so a seek's start is not triggered empty.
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
    std::lock_guard<std::mutex> lock(m_ringMutex);
    if (!m_ringOpen || m_ringBytesPerSecond <= 0)
        return 0;
    return int64_t(m_ringFill + m_outputUnplayed) * 1000 / m_ringBytesPerSecond;
}

void QtDvoAudioDevice::UpdateUnplayedHere()
{
    if (m_failed)
        return; // what the output held when it failed stays counted
    int64_t unplayed = 0;
    // The tail of silence is not sound of the media.
    if (m_output && m_push && !m_drained && !m_parked)
        unplayed = std::max<int64_t>(0, int64_t(m_output->bufferSize()) - m_output->bytesFree() - m_tailBytes);
    std::lock_guard<std::mutex> lock(m_ringMutex);
    m_outputUnplayed = unplayed;
}

int QtDvoAudioDevice::GetFree()
{
    std::lock_guard<std::mutex> lock(m_ringMutex);
    return m_ringOpen && !m_failedFlag ? int(m_ring.size() - m_ringFill) : 0;
}

bool QtDvoAudioDevice::Write(const char* data, int length)
{
    if (!data || length <= 0)
        return false;
    std::unique_lock<std::mutex> lock(m_ringMutex);
    if (!m_ringOpen || m_failedFlag)
        return false;
    const size_t take = std::min(size_t(length), m_ring.size() - m_ringFill);
    size_t at = (m_ringRead + m_ringFill) % m_ring.size();
    const size_t first = std::min(take, m_ring.size() - at);
    std::memcpy(m_ring.data() + at, data, first);
    std::memcpy(m_ring.data(), data + first, take - first);
    m_ringFill += take;
    m_drainAsked = false;
    m_drainedFlag = false;
    const bool wake = !m_pumpArmed && take > 0;
    m_pumpArmed = m_pumpArmed || take > 0;
    lock.unlock();
    if (wake)
        m_sink->Post([this] { PumpHere(); });
    return take == size_t(length);
}

void QtDvoAudioDevice::PumpHere()
{
    if (!m_output || !m_push || m_paused || m_failed) {
        if (m_pumpTimer)
            m_pumpTimer->stop();
        return; // resuming, or the stream's start, moves the rest
    }
    bool waiting = false;
    {
        // A stream suspended once it had played out reports no room: it is
        // resumed before anything is measured.
        std::lock_guard<std::mutex> lock(m_ringMutex);
        waiting = m_ringFill > 0;
    }
    if (waiting)
        UnparkHere();
    if (!m_push)
        return;
    const int room = WholeFramesFreeHere();
    if (room < 0)
        return;
    size_t take = 0;
    {
        std::lock_guard<std::mutex> lock(m_ringMutex);
        take = std::min(size_t(std::max(0, room)), m_ringFill);
        if (take > 0) {
            if (m_pumpBuffer.size() < take)
                m_pumpBuffer.resize(m_ring.size());
            const size_t first = std::min(take, m_ring.size() - m_ringRead);
            std::memcpy(m_pumpBuffer.data(), m_ring.data() + m_ringRead, first);
            std::memcpy(m_pumpBuffer.data() + first, m_ring.data(), take - first);
            m_ringRead = (m_ringRead + take) % m_ring.size();
            m_ringFill -= take;
            // Still unplayed on its way to the output: the clock must not jump ahead
            // of what was heard before the output's count is read again below.
            m_outputUnplayed += int64_t(take);
        }
    }
    if (take > 0)
        WriteHere(m_pumpBuffer.data(), int(take));
    if (!m_push)
        return;
    UpdateUnplayedHere();
    bool empty = false;
    bool drain = false;
    {
        std::lock_guard<std::mutex> lock(m_ringMutex);
        empty = m_ringFill == 0;
        drain = empty && m_drainAsked;
        if (drain)
            m_drainAsked = false;
        if (empty)
            m_pumpArmed = false; // the next write wakes this thread again
    }
    // An output that takes nothing while it should play is started once more:
    // the sound waiting here is otherwise never heard and the player never ends.
    if (m_stall.Report(NowUs(), take > 0, !empty))
        TriggerHere();
    // The watch is ready before the end comes.
    m_watch.Advance();
    if (!m_pumpTimer) {
        m_pumpTimer = std::make_unique<QTimer>();
        const int64_t heldMs = NoPlayMs(m_output->bufferSize(), m_sampleSize, m_sampleRate, m_channels);
        m_pumpTimer->setInterval(int(std::clamp<int64_t>(heldMs / 4, kMinPumpMs, kPumpMs)));
        connect(m_pumpTimer.get(), &QTimer::timeout, m_pumpTimer.get(), [this] { PumpHere(); });
    }
    if (empty)
        m_pumpTimer->stop();
    else if (!m_pumpTimer->isActive())
        m_pumpTimer->start();
    if (drain)
        DrainHere();
}

bool QtDvoAudioDevice::WriteHere(const char* data, int length)
{
    if (!data || length <= 0 || !m_output || !m_push)
        return false;
    UnparkHere();
    const qint64 written = m_push->write(data, length);
    if (written > 0) {
        m_sinceStart += written;
        m_draining = false;
        m_drained = false;
        m_tailBytes = 0;
        m_tailWanted = 0;
        m_noLatency = false;
    }
    if (written == length && m_spectrumEnabled && Dvo::DvoSpectrum::IsLongEnough(length, m_channels)) {
        emit newLeftSpectrum(ToJson(m_spectrum.Compute(data, length, m_channels, 0, Dvo::DvoSpectrum::kLeftFloor)));
        if (m_channels >= 2)
            emit newRightSpectrum(
                ToJson(m_spectrum.Compute(data, length, m_channels, 1, Dvo::DvoSpectrum::kRightFloor)));
    }
    return written == length;
}

void QtDvoAudioDevice::Drain()
{
    {
        // Sound still in the ring goes to the output first; the move that empties
        // the ring starts the play-out.
        std::lock_guard<std::mutex> lock(m_ringMutex);
        m_drainedFlag = false;
        if (m_ringFill > 0) {
            m_drainAsked = true;
            return;
        }
    }
    m_sink->Run([this] { DrainHere(); });
}

void QtDvoAudioDevice::DrainHere()
{
    if (m_failed)
        return; // the engine hears of the failure instead
    m_draining = true;
    m_drained = !m_output;
    m_drainedFlag = m_drained;
    if (m_drained || m_paused || !m_push)
        return; // resuming, or the stream's start, starts the play-out
    // A stream that holds less than the server's pre-buffer may wait for more for
    // ever. One that never held it since it (re)started (a start, a seek) is
    // started by a trigger. One that did may have run dry since and wait again
    // unseen (the server says so only now and then, and Qt drops the report around
    // a resume): silence up to the output's whole buffer follows its last sample,
    // so it starts by itself and plays through, and no trigger corks a stream
    // that plays. Once only: a resume keeps what was written.
    if (m_sinceStart < m_output->bufferSize())
        TriggerHere();
    else if (m_tailBytes == 0)
        FillHere();
    if (!m_push)
        return;
    UpdateUnplayedHere();
    int64_t heldMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_ringMutex);
        heldMs = NoPlayMs(m_outputUnplayed, m_sampleSize, m_sampleRate, m_channels);
    }
    m_playOut.Start(NowUs(), heldMs * 1000);
    if (!m_drainTimer) {
        m_drainTimer = std::make_unique<QTimer>();
        m_drainTimer->setInterval(kDrainPollMs);
        connect(m_drainTimer.get(), &QTimer::timeout, m_drainTimer.get(), [this] { DrainTick(); });
    }
    m_drainTimer->start();
    DrainTick();
}

void QtDvoAudioDevice::TriggerHere()
{
    // Resuming a suspended stream asks the server to start it whatever it holds
    // (a trigger); nothing written is dropped. A dead stream is left alone.
    if (!AliveHere())
        return;
    m_output->suspend();
    ResumeHere();
}

void QtDvoAudioDevice::ResumeHere()
{
    if (!AliveHere())
        return;
    // The back end keeps its own idea of the stream's state, and an underrun
    // report from the server that arrives after a suspend turns "suspended" into
    // "idle" while the server keeps the stream corked: resume() then does nothing,
    // and the stream never plays again. Suspended once more, the state is right
    // again and resume() starts the stream.
    if (m_output->state() != QAudio::SuspendedState)
        m_output->suspend();
    m_output->resume();
    m_suspended = false;
    m_stall.Reset(NowUs());
}

void QtDvoAudioDevice::DrainTick()
{
    if (!m_draining || m_drained || m_paused || !m_output || !m_push || m_failed) {
        m_drainTimer->stop();
        return;
    }
    // How long the server takes is its business (a sink may hold a second and
    // more, and a loaded machine delays it further): no clock here overrules
    // what it reports. Once the end is known, only the time is watched.
    Dvo::DvoPlayOut::EN_Step step = Dvo::DvoPlayOut::EN_Step::Wait;
    if (m_playOut.EndKnown()) {
        step = m_playOut.Check(NowUs());
    } else if (m_sinceStart == 0) {
        // Nothing was written to this stream since it started (a seek's restart
        // dropped the rest): none of this player's sound is left to hear, whatever
        // latency the sink reports for what it plays meanwhile.
        step = Dvo::DvoPlayOut::EN_Step::Done;
    } else if (m_noLatency) {
        WriteTailHere();
        if (!m_push)
            return;
        step = m_playOut.ReportHeld(NowUs(), OutputHeldUs(),
                                    NoPlayMs(m_tailBytes, m_sampleSize, m_sampleRate, m_channels) * 1000, m_graphUs);
    } else {
        // Read before the query: what the server had taken by then plays within
        // the latency it reports after.
        const int64_t heldBeforeUs = OutputHeldUs();
        if (!m_push)
            return;
        const Dvo::DvoPulseWatch::STState state = m_watch.Query(kWatchTimeoutMs);
        const int64_t heldUs = OutputHeldUs();
        if (!m_push)
            return;
        if (Dvo::DvoPlayOut::ReportsNoLatency(state, heldUs, m_sinceStart > 0)) {
            // The server says nothing of what it holds (PipeWire's PulseAudio
            // server): a tail of silence of the graph's length plus a margin
            // follows the last sample, and the output's own count is followed.
            m_noLatency = true;
            m_graphUs = Dvo::DvoPlayOut::GraphUs(state.cycleUs);
            const int frameBytes = m_sampleSize / 8 * m_channels;
            const int64_t bytesPerSecond = int64_t(frameBytes) * m_sampleRate;
            m_tailWanted =
                (m_graphUs + Dvo::DvoPlayOut::kTailMarginUs) * bytesPerSecond / 1000000 / frameBytes * frameBytes;
            DrainTick();
            return;
        }
        step = m_playOut.Report(NowUs(), state, m_watch.Unavailable(),
                                NoPlayMs(m_tailBytes, m_sampleSize, m_sampleRate, m_channels) * 1000, heldBeforeUs);
    }
    switch (step) {
    case Dvo::DvoPlayOut::EN_Step::Wait: break;
    case Dvo::DvoPlayOut::EN_Step::Retrigger: TriggerHere(); break;
    case Dvo::DvoPlayOut::EN_Step::Done: FinishDrainHere(); break;
    }
}

int64_t QtDvoAudioDevice::OutputHeldUs()
{
    if (!m_output || !m_push)
        return 0;
    const int free = m_output->bytesFree();
    if (free < 0) {
        FailHere(); // the stream failed with its server before Qt noticed
        return 0;
    }
    const int64_t held = std::max<int64_t>(0, int64_t(m_output->bufferSize()) - free);
    const int64_t bytesPerSecond = int64_t(m_sampleSize / 8) * m_sampleRate * m_channels;
    return bytesPerSecond > 0 ? held * 1000000 / bytesPerSecond : 0;
}

void QtDvoAudioDevice::FillHere()
{
    WriteSilenceHere(std::numeric_limits<int64_t>::max());
}

int QtDvoAudioDevice::WholeFramesFreeHere()
{
    int room = m_output->bytesFree();
    if (room < 0) {
        // The stream failed with its server before Qt noticed.
        FailHere();
        return -1;
    }
    const int frameBytes = m_sampleSize / 8 * m_channels;
    return room - (frameBytes > 0 ? room % frameBytes : 0);
}

void QtDvoAudioDevice::WriteTailHere()
{
    WriteSilenceHere(m_tailWanted - m_tailBytes);
}

void QtDvoAudioDevice::WriteSilenceHere(int64_t most)
{
    if (!m_output || !m_push || most <= 0)
        return;
    const int room = WholeFramesFreeHere();
    const int64_t take = std::min<int64_t>(room, most);
    if (take <= 0)
        return;
    if (m_silence.size() < size_t(take))
        m_silence.assign(size_t(take), '\0');
    const qint64 written = m_push->write(m_silence.data(), take);
    if (written > 0) {
        m_tailBytes += written;
        m_sinceStart += written;
    }
}

void QtDvoAudioDevice::FinishDrainHere()
{
    m_drainTimer->stop();
    m_drained = true;
    // Nothing is left to play: suspended, the output stops its own timers.
    if (AliveHere()) {
        m_output->suspend();
        m_parked = true;
    }
    UpdateUnplayedHere();
    m_drainedFlag = true;
}

bool QtDvoAudioDevice::IsDrained()
{
    return m_drainedFlag;
}

void QtDvoAudioDevice::OnStateChanged()
{
    if (!m_output || !m_push)
        return;
    // The server went away: Qt has closed the stream and deleted its push device.
    if (m_output->error() == QAudio::FatalError || m_output->state() == QAudio::StoppedState) {
        FailHere();
        return;
    }
    // A stream that ran dry waits for a full pre-buffer again.
    if (m_output->state() != QAudio::IdleState || m_output->error() != QAudio::UnderrunError)
        return;
    m_sinceStart = 0;
}

void QtDvoAudioDevice::UnparkHere()
{
    if (!m_parked)
        return;
    m_parked = false;
    if (m_output && m_push && !m_paused)
        ResumeHere();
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
        const bool wasPaused = m_paused;
        m_paused = pause;
        if (m_failed) {
            // A resume tries the server that is there now; the ring still holds
            // what was waiting to be played.
            if (!pause && m_output) {
                if (StartOutputHere())
                    PumpHere();
                else
                    FailHere();
            }
            return;
        }
        if (!m_output || !m_push || m_parked)
            return; // a played-out stream stays suspended until written again; a
                    // stream that waits for its server starts as paused or not
        if (!AliveHere())
            return;
        if (pause) {
            // A stream that was given nothing since it started plays nothing: it
            // is left as it is, since resuming a suspended stream also triggers it,
            // and a stream triggered empty makes the server play silence ahead of
            // what comes next and drop as much of it (the start after a seek).
            if (m_sinceStart > 0) {
                m_output->suspend();
                m_suspended = true;
            }
        } else if (wasPaused && m_suspended) {
            // Resumed whatever state Qt reports now: a late underrun report turns
            // its "suspended" into "idle" while the server keeps the stream corked.
            ResumeHere();
        }
        if (pause) {
            if (m_pumpTimer)
                m_pumpTimer->stop();
        } else if (wasPaused) {
            PumpHere(); // what the ring held moves on
        }
        // A drain asked for while paused starts now.
        if (wasPaused && !pause && m_draining && !m_drained)
            DrainHere();
    });
}
