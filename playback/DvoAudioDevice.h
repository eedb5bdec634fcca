#pragma once

#include <cstdint>

namespace Dvo {

// The audio output as the engine sees it: a buffer that accepts interleaved
// signed 16-bit PCM and plays it in real time.
class DvoAudioDevice
{
public:
    virtual ~DvoAudioDevice() = default;

    virtual bool Open(int sampleRate, int channels) = 0;
    virtual void Close() = 0;
    virtual void Shutdown() = 0;
    // Drops everything written and not yet played.
    virtual void Clear() = 0;
    // Milliseconds of written sound still waiting to be played.
    virtual int64_t GetNoPlayMs() = 0;
    // Bytes that a write can take now.
    virtual int GetFree() = 0;
    virtual bool Write(const char* data, int length) = 0;
    // Nothing more follows what was written: starts playing it even when the output
    // would wait for more first (a sound server starts a stream only once its
    // pre-buffer is full), and watches for the end of the play-out.
    virtual void Drain() = 0;
    // After Drain: true once the output has played everything written, the sound
    // server's own buffers included, so that a pause or a close cuts nothing; also
    // once it is plain that the output will not play the rest, so the end comes.
    virtual bool IsDrained() = 0;
    virtual void SetPause(bool pause) = 0;
    // The output can play nothing more (its sound server went away): whatever is
    // written is dropped and the end never comes. A resume, a clear or an open
    // tries the server that is there then.
    virtual bool IsFailed() { return false; }
};

} // namespace Dvo
