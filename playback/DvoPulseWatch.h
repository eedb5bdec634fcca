#pragma once

#include <cstdint>
#include <functional>

struct pa_context;
struct pa_mainloop;

namespace Dvo {

// Asks the PulseAudio server how much of this process's output streams it still
// holds. QAudioOutput hides its stream, and neither its free bytes nor its
// processed time see what the server keeps: the end of a play-out is read here.
//
// Runs on the calling thread only: its own small main loop is iterated during a
// query, with a deadline, so nothing runs or polls between queries. Connects on
// the first query; a server that refuses the connection gives "unknown" at once
// from then on.
class DvoPulseWatch
{
public:
    struct STState
    {
        bool answered = false;    // the server answered in time
        bool known = false;       // a stream of this process was found
        int64_t bufferUs = 0;     // sound the server holds for the stream, not yet given to the sink
        int64_t sinkUs = 0;       // the sink's latency: what it was given plays within this
    };

    DvoPulseWatch() = default;
    ~DvoPulseWatch();
    DvoPulseWatch(const DvoPulseWatch&) = delete;
    DvoPulseWatch& operator=(const DvoPulseWatch&) = delete;

    // The state of the stream of this process that holds the most (Qt names its
    // streams "QtmPulseStream-<pid>-..."); waits for the server at most `timeoutMs`.
    STState Query(int timeoutMs);
    // No server could be reached at all: there is nothing to ask.
    bool Unavailable() const;

private:
    bool ConnectWithin(int64_t deadlineUs);
    bool IterateUntil(int64_t deadlineUs, const std::function<bool()>& done);
    void Disconnect();

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_failed = false;
};

} // namespace Dvo
