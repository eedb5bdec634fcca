#include "DvoPulseWatch.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>

#include <QByteArray>
#include <QList>
#include <QCoreApplication>

#include <algorithm>
#include <functional>

namespace Dvo {

namespace {

int64_t NowUs()
{
    return int64_t(pa_rtclock_now());
}

struct STQuery
{
    QByteArray prefix;
    DvoPulseWatch::STState state;
    bool done = false;
};

void OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
{
    auto* query = static_cast<STQuery*>(userdata);
    if (eol != 0 || !info) {
        query->done = true;
        return;
    }
    if (!info->name || !QByteArray(info->name).startsWith(query->prefix))
        return;
    const int64_t buffer = int64_t(info->buffer_usec);
    if (!query->state.known || buffer > query->state.bufferUs) {
        query->state.known = true;
        query->state.bufferUs = buffer;
        query->state.sinkUs = int64_t(info->sink_usec);
        query->state.cycleUs = -1;
        // "frames/rate", as PipeWire names the period a stream asks for.
        const char* latency = info->proplist ? pa_proplist_gets(info->proplist, "node.latency") : nullptr;
        if (latency) {
            const QList<QByteArray> parts = QByteArray(latency).split('/');
            bool framesOk = false;
            bool rateOk = false;
            const qint64 frames = parts.size() == 2 ? parts[0].toLongLong(&framesOk) : 0;
            const qint64 rate = parts.size() == 2 ? parts[1].toLongLong(&rateOk) : 0;
            if (framesOk && rateOk && frames > 0 && rate > 0 && frames < rate * 10)
                query->state.cycleUs = frames * 1000000 / rate;
        }
    }
}

} // namespace

DvoPulseWatch::~DvoPulseWatch()
{
    Disconnect();
}

void DvoPulseWatch::Disconnect()
{
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop) {
        pa_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

bool DvoPulseWatch::IterateUntil(int64_t deadlineUs, const std::function<bool()>& done)
{
    while (!done()) {
        const int64_t left = deadlineUs - NowUs();
        if (left <= 0)
            return false;
        if (pa_mainloop_prepare(m_loop, int(std::min<int64_t>(left, 1000000))) < 0 || pa_mainloop_poll(m_loop) < 0
            || pa_mainloop_dispatch(m_loop) < 0)
            return false;
    }
    return true;
}

bool DvoPulseWatch::ConnectWithin(int64_t deadlineUs)
{
    if (m_failed && NowUs() - m_failedAtUs < kRetryUs)
        return false;
    m_failed = false;
    if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        Disconnect(); // lost (the server restarted): connect again
    if (!m_context) {
        m_loop = pa_mainloop_new();
        if (!m_loop) {
            m_failed = true;
            m_failedAtUs = NowUs();
            return false;
        }
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Melvane play-out");
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            Disconnect();
            m_failed = true;
            m_failedAtUs = NowUs();
            return false;
        }
    }
    // A connection still being made when an earlier query ran out of time goes on
    // from where it was: on a loaded machine it may take longer than one query may.
    IterateUntil(deadlineUs, [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY)
        return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
        Disconnect();
        m_failed = true; // refused: there is no server to ask for a while
        m_failedAtUs = NowUs();
    }
    return false;
}

void DvoPulseWatch::Advance()
{
    if (m_failed && NowUs() - m_failedAtUs < kRetryUs)
        return;
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return;
    // A deadline already passed: the connection is made or checked, not waited for.
    ConnectWithin(NowUs());
    if (!m_loop || !m_context)
        return;
    // What has arrived is handled; the rest of the handshake goes on in later calls.
    for (int i = 0; i < 8 && pa_context_get_state(m_context) != PA_CONTEXT_READY; ++i) {
        if (pa_mainloop_iterate(m_loop, 0, nullptr) <= 0)
            break;
    }
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
        Disconnect();
        m_failed = true;
        m_failedAtUs = NowUs();
    }
}

bool DvoPulseWatch::Unavailable() const
{
    return m_failed;
}

DvoPulseWatch::STState DvoPulseWatch::Query(int timeoutMs)
{
    const int64_t deadline = NowUs() + int64_t(timeoutMs) * 1000;
    if (!ConnectWithin(deadline))
        return {};
    STQuery query;
    query.prefix = "QtmPulseStream-" + QByteArray::number(QCoreApplication::applicationPid()) + '-';
    pa_operation* operation = pa_context_get_sink_input_info_list(m_context, OnSinkInput, &query);
    if (!operation) {
        Disconnect();
        return {};
    }
    const bool finished = IterateUntil(deadline, [&query] { return query.done; });
    if (!finished) {
        // The callback must not run later with the query gone; a late answer is
        // dropped by the connection, which stays for the next query.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return {};
    }
    pa_operation_unref(operation);
    query.state.answered = true;
    return query.state;
}

void DvoPlayOut::Start(int64_t nowUs, int64_t heldUs)
{
    *this = DvoPlayOut();
    m_startUs = nowUs;
    m_heldUs = std::max<int64_t>(0, heldUs);
    m_progressAtUs = nowUs;
    m_lastAnswerUs = nowUs;
}

DvoPlayOut::EN_Step DvoPlayOut::Check(int64_t nowUs) const
{
    return EndKnown() && nowUs >= m_endUs ? EN_Step::Done : EN_Step::Wait;
}

DvoPlayOut::EN_Step DvoPlayOut::Report(int64_t nowUs, const DvoPulseWatch::STState& state, bool unavailable,
                                       int64_t tailUs, int64_t heldBeforeUs)
{
    if (EndKnown())
        return Check(nowUs);
    if (!state.known) {
        if (state.answered || unavailable) {
            // No server to ask, or this stream is not on it: what the output held
            // and a server's usual share have had their time.
            m_lastAnswerUs = nowUs;
            return nowUs - m_startUs >= m_heldUs + kUnwatchedGraceUs ? EN_Step::Done : EN_Step::Wait;
        }
        // No answer in time: nothing was learnt, so the wait is no sign of a stall
        // (a starved machine answers late while the server still plays). Only a
        // server that stays silent for very long is given up.
        return nowUs - m_lastAnswerUs >= kSilentServerUs ? EN_Step::Done : EN_Step::Wait;
    }
    m_lastAnswerUs = nowUs;
    if (!m_progressKnown || state.bufferUs < m_progressBufferUs || state.sinkUs + kProgressUs < m_progressSinkUs) {
        m_progressKnown = true;
        m_progressBufferUs = state.bufferUs;
        m_progressSinkUs = state.sinkUs;
        m_progressAtUs = nowUs;
    }
    if (tailUs > 0) {
        // The stream's buffer also counts the silence, and may not yet count all
        // that was written. The output's own count is never below what the server
        // holds (the server asks for more only once it has taken it): the sound
        // left is read there, as of before the query.
        const int64_t byLatency = nowUs + std::max<int64_t>(0, state.sinkUs);
        if (heldBeforeUs > tailUs) {
            // Each such report bounds the end; the count lags behind the server's
            // takes, so a later one may bound it less tightly.
            const int64_t bound = byLatency + heldBeforeUs - tailUs;
            m_boundUs = m_boundUs >= 0 ? std::min(m_boundUs, bound) : bound;
            return StallStep(nowUs);
        }
        m_endUs = m_boundUs >= 0 ? std::min(m_boundUs, byLatency) : byLatency;
        return Check(nowUs);
    }
    if (state.bufferUs <= kHandedOverUs) {
        const int64_t byLatency = nowUs + std::max<int64_t>(0, state.sinkUs);
        m_endUs = m_boundUs >= 0 ? std::min(m_boundUs, byLatency) : byLatency;
        return Check(nowUs);
    }
    m_boundUs = nowUs + std::max<int64_t>(0, state.sinkUs) + state.bufferUs;
    return StallStep(nowUs);
}

bool DvoPlayOut::ReportsNoLatency(const DvoPulseWatch::STState& state, int64_t outputHeldUs, bool wroteSound)
{
    if (!state.known || state.bufferUs != 0 || state.sinkUs != 0)
        return false;
    // A PulseAudio server always reports a playing sink's latency, and what a
    // stream holds that the output counts as unplayed.
    if (outputHeldUs > 2 * kHandedOverUs)
        return true;
    // A server that names the stream's processing period (PipeWire) plays what it
    // took only once it has passed through its graph: a few milliseconds left, or
    // none left in the output, are still to be heard.
    return state.cycleUs > 0 && (outputHeldUs > 0 || wroteSound);
}

int64_t DvoPlayOut::GraphUs(int64_t cycleUs)
{
    if (cycleUs <= 0)
        return kDefaultGraphUs;
    return std::clamp<int64_t>(2 * cycleUs, kMinGraphUs, kMaxGraphUs);
}

DvoPlayOut::EN_Step DvoPlayOut::ReportHeld(int64_t nowUs, int64_t heldUs, int64_t tailUs, int64_t graphUs)
{
    if (EndKnown())
        return Check(nowUs);
    m_lastAnswerUs = nowUs;
    if (!m_progressKnown || heldUs + kProgressUs < m_progressBufferUs) {
        m_progressKnown = true;
        m_progressBufferUs = heldUs;
        m_progressSinkUs = 0;
        m_progressAtUs = nowUs;
    }
    // What is left is tail only, and enough of the tail has gone after the last sample.
    if (tailUs >= graphUs && heldUs <= tailUs - graphUs) {
        m_endUs = nowUs;
        return Check(nowUs);
    }
    return StallStep(nowUs);
}

DvoPlayOut::EN_Step DvoPlayOut::StallStep(int64_t nowUs)
{
    // A stall is an answer that shows no progress since one long before.
    if (nowUs - m_progressAtUs < kStallUs)
        return EN_Step::Wait;
    if (m_retriggered)
        return EN_Step::Done;
    // The stream may wait for a start that never came: started once more. Bounds
    // seen before the new start no longer hold.
    m_retriggered = true;
    m_progressAtUs = nowUs;
    m_boundUs = -1;
    return EN_Step::Retrigger;
}

bool DvoOutputStall::Report(int64_t nowUs, bool tookSound, bool soundWaits)
{
    // Nothing waiting for it, or it took some: it plays, or has nothing to play.
    if (tookSound || !soundWaits) {
        m_sinceUs = nowUs;
        return false;
    }
    if (nowUs - m_sinceUs < kStallUs)
        return false;
    m_sinceUs = nowUs;
    return true;
}

} // namespace Dvo
