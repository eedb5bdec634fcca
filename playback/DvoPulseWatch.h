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
// until kRetryUs have passed, and is then asked again, so a restarted server is
// watched again.
class DvoPulseWatch
{
public:
    struct STState
    {
        bool answered = false; // the server answered in time
        bool known = false;    // a stream of this process was found
        int64_t bufferUs = 0;  // sound the server holds for the stream, not yet given to the sink
        int64_t sinkUs = 0;    // the sink's latency: what it was given plays within this
        // The processing period the stream asked of the server's graph (PipeWire's
        // "node.latency"), -1 when the server names none.
        int64_t cycleUs = -1;
    };

    DvoPulseWatch() = default;
    ~DvoPulseWatch();
    DvoPulseWatch(const DvoPulseWatch&) = delete;
    DvoPulseWatch& operator=(const DvoPulseWatch&) = delete;

    // The state of the stream of this process that holds the most (Qt names its
    // streams "QtmPulseStream-<pid>-..."); waits for the server at most `timeoutMs`.
    STState Query(int timeoutMs);
    // Starts the connection, or moves it on, without waiting: called while sound
    // plays, so that the first play-out does not begin with a connection to make
    // (on a loaded machine that took longer than a short end lasts).
    void Advance();
    // No server could be reached at the last attempt: there is nothing to ask.
    bool Unavailable() const;

    static constexpr int64_t kRetryUs = 1000000;

private:
    bool ConnectWithin(int64_t deadlineUs);
    bool IterateUntil(int64_t deadlineUs, const std::function<bool()>& done);
    void Disconnect();

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_failed = false;
    int64_t m_failedAtUs = 0;
};

// Follows one play-out (a stream with nothing more to come) through the server's
// reports and says when all of it has been heard. Times are microseconds of one
// monotonic clock, given by the caller, so that the rules can be checked without
// waiting.
//
// A report while the stream still holds sound bounds the end: what the sink holds
// plays first, then the stream's rest, so the last sample is heard by the report's
// time + sink latency + stream buffer. Once the server has handed everything to the
// sink, the end also comes by then + the sink's latency; the earlier of the two
// holds. (A sink that takes its input in large blocks, as a null sink does, renders
// silence after the last sample: its latency then overstates what is left by up to
// a whole block.)
class DvoPlayOut
{
public:
    enum class EN_Step {
        Wait,      // ask again later
        Retrigger, // the stream shows no progress: start it once more
        Done,      // all of it has been heard, or never will be
    };

    // The server keeps a sliver (about a millisecond) that it never lists as given
    // to the sink; what is left below this is not worth waiting for.
    static constexpr int64_t kHandedOverUs = 5000;
    // Less movement than this in a report is jitter, not progress.
    static constexpr int64_t kProgressUs = 5000;
    // An answer that shows no progress since one this long before: the stream is
    // not playing. It is started once more, and after as long again the play-out
    // ends. Only answers count: a query that timed out tells nothing.
    static constexpr int64_t kStallUs = 2000000;
    // Without a server to watch, the play-out ends this long after what the output
    // held when it began (a sound server holds about its buffer more).
    static constexpr int64_t kUnwatchedGraceUs = 800000;
    // A server that answers nothing at all for this long is not coming back.
    static constexpr int64_t kSilentServerUs = 10000000;

    // The play-out begins at `nowUs`, with `heldUs` of sound in the output.
    void Start(int64_t nowUs, int64_t heldUs);
    // One query's outcome, at `nowUs`, when its answer arrived or it gave up
    // waiting. `unavailable`: there is no server to ask at all. `tailUs`: silence
    // written after the last sample; the stream's buffer then counts it, and the
    // last sample has gone to the sink once the output's own count, read before
    // the query (`heldBeforeUs`), holds no more than the silence.
    EN_Step Report(int64_t nowUs, const DvoPulseWatch::STState& state, bool unavailable, int64_t tailUs = 0,
                   int64_t heldBeforeUs = 0);
    // Once the end is known, no more reports are needed: Done when it has come.
    bool EndKnown() const { return m_endUs >= 0; }
    EN_Step Check(int64_t nowUs) const;
    int64_t EndUs() const { return m_endUs; }

    // A server whose answers carry no latency at all (PipeWire's PulseAudio server
    // reports 0 for both) says nothing of what it holds. What it has not taken yet
    // is then read from the output's own count (`heldUs`, the server asks for more
    // as it takes sound), and a tail of silence follows the last sample into the
    // server: once the server has taken `graphUs` of the tail (`tailUs` written so
    // far), the last sample has passed its graph and been played.
    EN_Step ReportHeld(int64_t nowUs, int64_t heldUs, int64_t tailUs, int64_t graphUs);
    // Whether an answer is of such a server, with `outputHeldUs` still unplayed by
    // the output's own count; `wroteSound`: anything was written to the stream
    // since it started.
    static bool ReportsNoLatency(const DvoPulseWatch::STState& state, int64_t outputHeldUs, bool wroteSound);
    // How long sound takes through such a server's graph: two of the stream's
    // processing periods, within bounds; a default when the server names none.
    static int64_t GraphUs(int64_t cycleUs);
    static constexpr int64_t kDefaultGraphUs = 200000;
    static constexpr int64_t kMinGraphUs = 40000;
    static constexpr int64_t kMaxGraphUs = 400000;
    // The tail is this much longer than what it must push through.
    static constexpr int64_t kTailMarginUs = 50000;

private:
    EN_Step StallStep(int64_t nowUs);

    int64_t m_startUs = 0;
    int64_t m_heldUs = 0;
    int64_t m_endUs = -1;
    // The bound from the latest report that still showed sound in the stream.
    int64_t m_boundUs = -1;
    // The last answer that showed progress, and when it came.
    bool m_progressKnown = false;
    int64_t m_progressBufferUs = 0;
    int64_t m_progressSinkUs = 0;
    int64_t m_progressAtUs = 0;
    int64_t m_lastAnswerUs = 0;
    bool m_retriggered = false;
};

// Follows an output while it plays, with sound waiting to go into it, and says
// when it has taken none for too long: it is not playing although it should (a
// stream the server keeps corked or waiting for its pre-buffer). Such an output
// is started once more, and again each time as long passes without it taking
// anything, so the player never stays "playing" with nothing heard. Times as in
// DvoPlayOut.
class DvoOutputStall
{
public:
    static constexpr int64_t kStallUs = DvoPlayOut::kStallUs;

    // From `nowUs` on, the output is known to be starting afresh (opened,
    // cleared, resumed, started once more).
    void Reset(int64_t nowUs) { m_sinceUs = nowUs; }
    // One pass of moving sound on, at `nowUs`: `tookSound`, the output took some;
    // `soundWaits`, sound is still waiting for it afterwards. True: start it once more.
    bool Report(int64_t nowUs, bool tookSound, bool soundWaits);

private:
    int64_t m_sinceUs = 0; // the last time the output was known to be fine
};

} // namespace Dvo
