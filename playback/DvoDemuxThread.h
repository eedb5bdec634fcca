#pragma once

#include "DvoPlayState.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVPacket;

namespace Dvo {

class DvoAudioDevice;
class DvoAudioThread;
class DvoDemux;
class DvoVideoDevice;
class DvoVideoThread;

// Owns the demuxer and both decode threads, holds the play state and the
// position of the pipeline, and in its own loop hands packets to the decoders.
//
// Lock order: this thread's mutex first, then those of the demuxer and of the
// decode threads. The loop never waits while holding the mutex: a packet that
// does not fit a full queue is kept and offered again, so no caller waits on a
// decoder that stopped taking packets.
class DvoDemuxThread : public QThread
{
    Q_OBJECT
public:
    DvoDemuxThread(DvoVideoDevice* videoDevice, DvoAudioDevice* audioDevice, QObject* parent = nullptr);
    ~DvoDemuxThread() override;

    virtual void SetVideoDevice(DvoVideoDevice* device);
    virtual void SetAudioDevice(DvoAudioDevice* device);
    virtual bool Open(const char* url, int type);
    virtual void Close();
    virtual void Exit();
    virtual void Clear();
    virtual void SetPause(bool pause);
    virtual void Seek(double fraction);
    virtual int GetState();
    virtual int64_t GetPts();
    virtual int64_t GetTotalMs();
    virtual bool GetAttachedPicture(uint8_t** data, int* length);
    virtual void FreeAttachedPicture(uint8_t*& data);
    virtual void Start();

    int GetMediaKind();
    // Packets waiting in the decode threads' queues.
    int GetQueuedPackets();
    // The bytes of those packets.
    int64_t GetQueuedBytes();
    // Passes of the three engine loops so far (each wake-up), for tests and measurements.
    int64_t GetLoopPasses();
    // Passes of this thread's own loop, the reader's.
    int64_t GetReaderLoopPasses();
    // Passes of the video thread's loop.
    int64_t GetVideoLoopPasses();
    bool IsVideoThreadRunning();

protected:
    void run() override;

private:
    void StartLocked();
    void ClearLocked();
    void CloseLocked();
    void SetPauseLocked(bool pause);
    void DropPendingLocked();
    // Takes back what the decoder handed back after a push, emptied here.
    void KeepSpareLocked(size_t from);

    // In destruction order from the bottom: the decode threads end before the
    // demuxer they were fed from goes (Exit orders it so explicitly as well).
    std::unique_ptr<DvoDemux> m_demux;
    std::unique_ptr<DvoVideoThread> m_video;
    std::unique_ptr<DvoAudioThread> m_audio;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_isExit{false};
    std::atomic<int> m_state{kIdle};
    std::atomic<int64_t> m_pts{0};
    std::atomic<int64_t> m_totalMs{0};
    // The position is the audio thread's clock (audio open and deciding).
    std::atomic<bool> m_audioClock{false};
    int64_t m_loopPasses = 0; // under m_mutex
    uint64_t m_control = 0;   // under m_mutex; bumped by every pause, resume, clear and close

    // A packet read but not yet taken by its full queue.
    AVPacket* m_pending = nullptr;
    // Emptied packets the sound decoder handed back, refilled by the next reads: packet
    // memory is allocated and freed on this thread only.
    std::vector<AVPacket*> m_spare;
    // The demuxer returned nothing more; reading resumes after a seek or an open.
    bool m_inputEnded = false;

    std::mutex m_runMutex;
    bool m_runEnded = false;
};

} // namespace Dvo
