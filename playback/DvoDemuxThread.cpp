#include "DvoDemuxThread.h"

#include "DvoAudioThread.h"
#include "DvoDemux.h"
#include "DvoVideoThread.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace Dvo {

DvoDemuxThread::DvoDemuxThread(DvoVideoDevice* videoDevice, DvoAudioDevice* audioDevice, QObject* parent)
    : QThread(parent)
    , m_demux(std::make_unique<DvoDemux>())
    , m_video(std::make_unique<DvoVideoThread>())
    , m_audio(std::make_unique<DvoAudioThread>())
{
    // The threads start with the first open: a player that is never used costs none.
    SetVideoDevice(videoDevice);
    SetAudioDevice(audioDevice);
    // Either decoder's end is a reason to look again; the video thread reads the
    // audio clock itself. No wait of this loop needs a time-out.
    const auto finished = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake.notify_all();
    };
    m_audio->SetFinishedListener(finished);
    m_video->SetFinishedListener(finished);
    DvoAudioThread* audio = m_audio.get();
    m_video->SetClock([audio] { return audio->GetPts(); });
}

DvoDemuxThread::~DvoDemuxThread()
{
    Exit();
}

void DvoDemuxThread::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    StartLocked();
}

void DvoDemuxThread::StartLocked()
{
    if (m_isExit)
        return;
    if (m_audio && !m_audio->isRunning())
        m_audio->start(QThread::InheritPriority);
    if (!isRunning())
        start(QThread::InheritPriority);
}

void DvoDemuxThread::SetVideoDevice(DvoVideoDevice* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_video)
        m_video->SetVideoDevice(device);
}

void DvoDemuxThread::SetAudioDevice(DvoAudioDevice* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_audio)
        m_audio->SetAudioDevice(device);
}

bool DvoDemuxThread::Open(const char* url, int type)
{
    if (!url || !*url)
        return false;
    SetPause(true);
    Close();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_demux || m_isExit)
        return false;
    StartLocked();
    bool ok = m_demux->Open(url, type);
    if (!ok) {
        lock.unlock();
        Close();
        return false;
    }

    const int kind = m_demux->GetMediaKind();
    m_audio->SetTotalMs(m_demux->GetTotalMs());
    if (m_audio->Open(m_demux->CopyAudioPara(), m_demux->GetSampleRate(), m_demux->GetChannels()))
        m_audio->SetPause(false);
    else if (type == DvoDemux::MEDIA_LOCAL_AUDIO || type == DvoDemux::MEDIA_STREAM_AUDIO)
        ok = false;

    if (ok) {
        AVCodecParameters* videoPara = m_demux->CopyVideoPara();
        // The video thread exists only for media with pictures to decode.
        if (videoPara && !m_video->isRunning())
            m_video->start(QThread::InheritPriority);
        if (m_video->Open(videoPara, m_demux->GetWidth(), m_demux->GetHeight()))
            m_video->SetPause(false);
        else if (type == DvoDemux::MEDIA_LOCAL_VIDEO || type == DvoDemux::MEDIA_STREAM_VIDEO)
            ok = false;
    }
    m_video->SetSync(kind == DvoDemux::KIND_VIDEO_AUDIO);
    m_totalMs = m_demux->GetTotalMs();
    m_pts = 0;
    DropPendingLocked();
    m_inputEnded = false;
    // Any media with sound runs on the sound's clock, pictures or not.
    m_audioClock = ok && kind != DvoDemux::KIND_VIDEO_ONLY && m_audio->IsOpen();

    if (ok) {
        m_state = kPlaying;
        m_wake.notify_all();
        return true;
    }
    lock.unlock();
    Close();
    return false;
}

void DvoDemuxThread::DropPendingLocked()
{
    if (m_pending)
        av_packet_free(&m_pending);
    for (AVPacket* pkt : m_spare)
        av_packet_free(&pkt);
    m_spare.clear();
}

void DvoDemuxThread::KeepSpareLocked(size_t from)
{
    for (size_t i = from; i < m_spare.size(); ++i)
        av_packet_unref(m_spare[i]);
    while (m_spare.size() > DvoDecodeThread::kMaxSpent) {
        av_packet_free(&m_spare.back());
        m_spare.pop_back();
    }
}

void DvoDemuxThread::CloseLocked()
{
    ++m_control;
    m_wake.notify_all();
    if (m_audioClock) {
        m_pts = m_audio->GetPts(); // the position stays where playing stopped
        m_audioClock = false;
    }
    if (m_audio)
        m_audio->Close();
    if (m_video)
        m_video->Close();
    if (m_demux)
        m_demux->Close();
    DropPendingLocked();
    m_inputEnded = false;
    m_totalMs = 0;
}

void DvoDemuxThread::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void DvoDemuxThread::ClearLocked()
{
    ++m_control;
    m_wake.notify_all();
    if (m_demux)
        m_demux->Clear();
    m_pts = 0;
    DropPendingLocked();
    m_inputEnded = false;
    if (m_audio)
        m_audio->Clear();
    if (m_video)
        m_video->Clear();
}

void DvoDemuxThread::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLocked();
}

void DvoDemuxThread::SetPauseLocked(bool pause)
{
    if (!m_demux || m_demux->GetMediaKind() >= DvoDemux::KIND_STREAM_AV)
        return;
    if (m_state == kIdle && pause)
        return;
    m_state = pause ? kPaused : kPlaying;
    ++m_control;
    if (m_audio)
        m_audio->SetPause(pause);
    if (m_video)
        m_video->SetPause(pause);
    m_wake.notify_all();
}

void DvoDemuxThread::SetPause(bool pause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SetPauseLocked(pause);
}

void DvoDemuxThread::Seek(double fraction)
{
    int oldState = kPlaying;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_demux || m_demux->GetMediaKind() > DvoDemux::KIND_AUDIO_ONLY)
            return;
        oldState = m_state;
    }
    if (!(fraction >= 0.0))
        fraction = 0.0;
    if (fraction > 1.0)
        fraction = 1.0;
    SetPause(true);
    Clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_demux && m_demux->Seek(fraction)) {
            const int64_t target = int64_t(fraction * double(m_totalMs));
            m_pts = target;
            m_audio->ClearBuffer();
            m_audio->SetPts(target);
            m_video->SetPts(target);
            // Bring the picture to the target; only when something decodes
            // pictures, so no sound packet is read and lost here.
            if (m_video->IsOpen()) {
                while (!m_isExit) {
                    AVPacket* pkt = m_demux->Read();
                    if (!pkt)
                        break;
                    if (m_video->RepaintPts(pkt, target)) {
                        m_pts = target;
                        break;
                    }
                }
            }
        }
    }
    if (oldState != kIdle)
        SetPause(oldState != kPlaying);
}

int DvoDemuxThread::GetState()
{
    return m_state;
}

int64_t DvoDemuxThread::GetPts()
{
    // The audio clock is read where it runs: the loop sleeps while the queues are full.
    if (m_audioClock)
        return m_audio->GetPts();
    return m_pts;
}

int64_t DvoDemuxThread::GetLoopPasses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loopPasses + (m_audio ? m_audio->LoopPasses() : 0) + (m_video ? m_video->LoopPasses() : 0);
}

int64_t DvoDemuxThread::GetReaderLoopPasses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loopPasses;
}

int64_t DvoDemuxThread::GetVideoLoopPasses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_video ? m_video->LoopPasses() : 0;
}

bool DvoDemuxThread::IsVideoThreadRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_video && m_video->isRunning();
}

int64_t DvoDemuxThread::GetTotalMs()
{
    return m_totalMs;
}

int DvoDemuxThread::GetMediaKind()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_demux ? m_demux->GetMediaKind() : DvoDemux::KIND_NONE;
}

int DvoDemuxThread::GetQueuedPackets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return (m_audio ? m_audio->GetQueuedCount() : 0) + (m_video ? m_video->GetQueuedCount() : 0);
}

int64_t DvoDemuxThread::GetQueuedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return (m_audio ? m_audio->GetQueuedBytes() : 0) + (m_video ? m_video->GetQueuedBytes() : 0);
}

bool DvoDemuxThread::GetAttachedPicture(uint8_t** data, int* length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_demux && m_demux->GetAttachedPicture(data, length);
}

void DvoDemuxThread::FreeAttachedPicture(uint8_t*& data)
{
    delete[] data;
    data = nullptr;
}

void DvoDemuxThread::Exit()
{
    m_isExit = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_audioClock = false;
        m_wake.notify_all();
        // The loop may wait for room in a queue.
        if (m_audio)
            m_audio->Kick();
        if (m_video)
            m_video->Kick();
    }
    if (isRunning())
        wait();
    {
        std::lock_guard<std::mutex> run(m_runMutex);
        (void)m_runEnded;
    }
    // The decode threads end after the loop that feeds them, then the demuxer goes.
    DvoAudioThread* audio = nullptr;
    DvoVideoThread* video = nullptr;
    DvoDemux* demux = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        audio = m_audio.get();
        video = m_video.get();
        demux = m_demux.get();
    }
    if (!audio && !video && !demux)
        return;
    if (audio)
        audio->Exit();
    if (video)
        video->Exit();
    if (demux)
        demux->Shutdown();
    std::lock_guard<std::mutex> lock(m_mutex);
    DropPendingLocked();
    m_audio.reset();
    m_video.reset();
    m_demux.reset();
}

void DvoDemuxThread::run()
{
    while (!m_isExit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_loopPasses;
        if (m_state == kPlaying && m_audioClock && m_audio->TakeOutputFailure()) {
            // The sound server went away: an error, not the end. Paused where the
            // sound stopped, as after a close; a resume or a new open tries again.
            m_pts = m_audio->GetPts();
            SetPauseLocked(true);
            continue;
        }
        if (m_state != kPlaying || !m_demux) {
            // Nothing to read until opened or resumed: no time-out.
            m_wake.wait(lock, [this] { return m_isExit || (m_state == kPlaying && m_demux); });
            continue;
        }
        if (m_video->IsOpen())
            m_video->SetSyncPts(m_audio->GetPts());

        if (!m_pending && !m_inputEnded) {
            AVPacket* reuse = nullptr;
            if (!m_spare.empty()) {
                reuse = m_spare.back();
                m_spare.pop_back();
            }
            m_pending = m_demux->Read(reuse);
            if (!m_pending)
                m_inputEnded = true; // end of the input, or a read error
        }

        if (m_pending) {
            DvoDecodeThread* target = nullptr;
            switch (m_demux->GetPacketType(m_pending)) {
            case DvoDemux::PACKET_AUDIO: target = m_audio.get(); break;
            case DvoDemux::PACKET_VIDEO: target = m_video.get(); break;
            default: break; // cover pictures and other streams are not played
            }
            if (!target || !target->IsOpen()) {
                av_packet_free(&m_pending);
                continue;
            }
            uint64_t epoch = 0;
            const size_t spare = m_spare.size(); // what comes back with the push is emptied
            const DvoDecodeThread::ENPushResult pushed = target->TryPush(m_pending, &epoch, &m_spare);
            KeepSpareLocked(spare);
            switch (pushed) {
            case DvoDecodeThread::PUSH_QUEUED:
            case DvoDecodeThread::PUSH_DROPPED: m_pending = nullptr; continue;
            case DvoDecodeThread::PUSH_FULL: break;
            }
            // Wait for room without the mutex, so callers are never held up; the
            // queue wakes this thread only once it is down to its low-water mark.
            lock.unlock();
            target->WaitForRoom(epoch);
            continue;
        }

        // Nothing more to read: finished once the deciding decoder has drained. What it
        // decoded since the last push comes back here, rather than stay until a close.
        const size_t spare = m_spare.size();
        m_audio->TakeSpent(&m_spare);
        KeepSpareLocked(spare);
        const int kind = m_demux->GetMediaKind();
        const bool audioDecides = kind > DvoDemux::KIND_VIDEO_ONLY;
        const bool videoDecides = kind < DvoDemux::KIND_AUDIO_COVER;
        if (audioDecides && m_audio->GetState() == kFinished) {
            m_pts = m_audio->GetPts(); // the end of the sound, played
            m_state = kFinished;
        }
        if (videoDecides && m_video->GetState() == kFinished)
            m_state = kFinished;
        // Every decoder drains what it holds, the deciding one or not: the pictures
        // of a video wait for the sound's clock, which stops short of the last
        // frames while the audio decoder keeps its tail.
        m_audio->SetEnd();
        m_video->SetEnd();
        if (m_state != kPlaying)
            continue;
        // The decoders report their end through the listener; any call in
        // between (a seek pauses and resumes) is a reason to look again.
        const uint64_t control = m_control;
        m_wake.wait(lock, [&] {
            return m_isExit || m_state != kPlaying || m_control != control || m_audio->OutputFailurePending()
                   || (audioDecides && m_audio->GetState() == kFinished)
                   || (videoDecides && m_video->GetState() == kFinished);
        });
    }
    std::lock_guard<std::mutex> run(m_runMutex);
    m_runEnded = true;
}

} // namespace Dvo
