// Pure parts of the playback engine: spectrum, sink clock arithmetic, the play-out
// judged from the sound server's reports, the guard that starts a playing output
// that takes no sound, the sample and picture converters on synthetic frames, the
// colour table, the video sink and the decode threads' packet queue.
#include "DvoDecodeThread.h"
#include "DvoPulseWatch.h"
#include "DvoResample.h"
#include "DvoScale.h"
#include "DvoSpectrum.h"
#include "QmlDvoVideoDevice.h"
#include "QtDvoAudioDevice.h"
#include "VideoControl.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace {

std::vector<int16_t> Interleaved(int frames, int channels, const std::function<double(int, int)>& sample)
{
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(sample(i, c) * 32767.0));
    return pcm;
}

AVCodecParameters* AudioPara(int rate, int channels, AVSampleFormat format)
{
    AVCodecParameters* para = avcodec_parameters_alloc();
    para->codec_type = AVMEDIA_TYPE_AUDIO;
    para->sample_rate = rate;
    para->format = format;
    av_channel_layout_default(&para->ch_layout, channels);
    return para;
}

AVFrame* AudioFrame(int rate, int channels, AVSampleFormat format, int samples)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->sample_rate = rate;
    frame->nb_samples = samples;
    av_channel_layout_default(&frame->ch_layout, channels);
    if (av_frame_get_buffer(frame, 0) < 0)
        av_frame_free(&frame);
    return frame;
}

// One drain tick as the sink sees it: at `ms`, the server's answer (or none).
struct STTick
{
    enum EN_Kind {
        Known,     // the server lists the stream
        TimedOut,  // no answer within the query's time
        NotListed, // answered, but no stream of this process on it
        NoServer,  // no server could be reached at all
    };
    int ms = 0;
    EN_Kind kind = Known;
    int bufferMs = 0;
    int sinkMs = 0;
    int heldMs = 0; // the output's own count before the query (with a tail of silence)
};
using Ticks = QVector<STTick>;
// What the output still holds (sound and tail) and the tail written, each tick.
using HeldTicks = QVector<QPair<int, int>>;

// `count` ticks from `fromMs` every `stepMs`, all alike.
Ticks Repeat(int fromMs, int stepMs, int count, STTick::EN_Kind kind, int bufferMs = 0, int sinkMs = 0, int heldMs = 0)
{
    Ticks ticks;
    for (int i = 0; i < count; ++i)
        ticks.append({fromMs + i * stepMs, kind, bufferMs, sinkMs, heldMs});
    return ticks;
}

// One pass of the sink's pump over a playing output, every 100 ms from `fromMs`
// to before `toMs`: whether the output took sound (every `tookEvery`-th pass, 0:
// never) and whether sound waited for it.
struct STPass
{
    int ms = 0;
    bool took = false;
    bool waits = true;
};
using Passes = QVector<STPass>;

Passes Pump(int fromMs, int toMs, int tookEvery, bool waits = true)
{
    Passes passes;
    for (int ms = fromMs, i = 0; ms < toMs; ms += 100, ++i)
        passes.append({ms, tookEvery > 0 && i % tookEvery == 0, waits});
    return passes;
}

// A decode thread's queue alone, open and never started: the test pops its packets.
class CQueueProbe : public Dvo::DvoDecodeThread
{
public:
    CQueueProbe(int maxPackets, int64_t maxBytes)
    {
        m_maxList = maxPackets;
        m_lowWater = maxPackets / 2;
        m_maxBytes = maxBytes;
        m_isOpen = true;
    }
};

// Feeds a queue as the demux thread does: push until full, then wait for room.
class CQueueReader
{
public:
    CQueueReader(CQueueProbe& queue, int packets, int packetBytes)
        : m_queue(queue)
        , m_thread([this, packets, packetBytes] { Run(packets, packetBytes); })
    {}
    ~CQueueReader()
    {
        m_stop = true;
        m_queue.Kick();
        m_thread.join();
    }
    int Pushed() const { return m_pushed; }

private:
    void Run(int packets, int packetBytes)
    {
        AVPacket* pending = nullptr;
        while (!m_stop && m_pushed < packets) {
            if (!pending) {
                pending = av_packet_alloc();
                av_new_packet(pending, packetBytes);
            }
            uint64_t epoch = 0;
            if (m_queue.TryPush(pending, &epoch) == Dvo::DvoDecodeThread::PUSH_FULL) {
                m_queue.WaitForRoom(epoch);
                continue;
            }
            pending = nullptr;
            ++m_pushed;
        }
        av_packet_free(&pending);
    }

    CQueueProbe& m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pushed{0};
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(Ticks)
Q_DECLARE_METATYPE(Passes)
Q_DECLARE_METATYPE(HeldTicks)

class TestMelvaneUnits : public QObject
{
    Q_OBJECT
private slots:
    void spectrumOfSilenceIsZero();
    void spectrumFindsTonesOnTheirBins();
    void spectrumOfMonoReadsEverySample();
    void spectrumNeedsAFullBlock();
    void spectrumWindowFloors_data();
    void spectrumWindowFloors();
    void noPlayMs_data();
    void noPlayMs();
    void playOutFollowsTheServer_data();
    void playOutFollowsTheServer();
    void playOutWithoutLatencyReports_data();
    void playOutWithoutLatencyReports();
    void serversWithoutLatencyReportsAreKnown();
    void theLastMomentOnAServerWithoutLatencyReports_data();
    void theLastMomentOnAServerWithoutLatencyReports();
    void anOutputThatTakesNothingIsStartedAgain_data();
    void anOutputThatTakesNothingIsStartedAgain();
    void resampleConvertsPlanarFloat_data();
    void resampleConvertsPlanarFloat();
    void resampleNeverWritesPastTheBuffer();
    void resampleFollowsAFormatChange();
    void resampleConsumesFramesWithoutBuffer();
    void scaleConvertsToBgra();
    void scaleRefusesPicturesLargerThanTheBuffer();
    void colourTable();
    void videoSinkKeepsLastPicture();
    void queueWakesTheReaderOnceLow_data();
    void queueWakesTheReaderOnceLow();
    void decodedPacketsGoBackToTheReader();
};

void TestMelvaneUnits::spectrumOfSilenceIsZero()
{
    Dvo::DvoSpectrum spectrum;
    const auto pcm = Interleaved(256, 2, [](int, int) { return 0.0; });
    const char* data = reinterpret_cast<const char*>(pcm.data());
    const int length = int(pcm.size() * 2);
    for (int channel = 0; channel < 2; ++channel) {
        const QVector<double> values = spectrum.Compute(
            data, length, 2, channel, channel ? Dvo::DvoSpectrum::kRightFloor : Dvo::DvoSpectrum::kLeftFloor);
        QCOMPARE(values.size(), 129);
        for (double v : values)
            QCOMPARE(v, 0.0);
    }
}

void TestMelvaneUnits::spectrumFindsTonesOnTheirBins()
{
    // Two tones on bins 40 (loud) and 44 (quieter) of the left channel: a window
    // holding both keeps the quieter one (the loudest magnitude is dropped), a
    // window holding neither is empty. The right channel carries a DC offset
    // only, which the mean removal cancels.
    const double loud = 0.5, quiet = 0.1;
    const auto pcm = Interleaved(256, 2, [&](int i, int c) {
        if (c == 1)
            return 0.25;
        return loud * std::sin(2 * M_PI * 40 * i / 256.0) + quiet * std::sin(2 * M_PI * 44 * i / 256.0);
    });
    Dvo::DvoSpectrum spectrum;
    const char* data = reinterpret_cast<const char*>(pcm.data());
    const QVector<double> left = spectrum.Compute(data, int(pcm.size() * 2), 2, 0, Dvo::DvoSpectrum::kLeftFloor);
    const double quietMagnitude = quiet * 256 / 2;
    for (int k = 33; k <= 40; ++k)
        QVERIFY2(std::abs(left[k] - quietMagnitude / 10) < 0.05, qPrintable(QString::number(left[k])));
    QVERIFY(std::abs(left[10]) < 0.01);
    QVERIFY(std::abs(left[100]) < 0.01);
    const QVector<double> right = spectrum.Compute(data, int(pcm.size() * 2), 2, 1, Dvo::DvoSpectrum::kRightFloor);
    for (double v : right)
        QVERIFY(std::abs(v) < 0.01);
}

void TestMelvaneUnits::spectrumOfMonoReadsEverySample()
{
    // In mono the samples are 2 bytes apart; reading them as stereo would halve
    // the frequency and move the tones.
    const auto pcm = Interleaved(256, 1, [](int i, int) {
        return 0.5 * std::sin(2 * M_PI * 64 * i / 256.0) + 0.1 * std::sin(2 * M_PI * 68 * i / 256.0);
    });
    Dvo::DvoSpectrum spectrum;
    const QVector<double> left =
        spectrum.Compute(reinterpret_cast<const char*>(pcm.data()), 512, 1, 0, Dvo::DvoSpectrum::kLeftFloor);
    QCOMPARE(left.size(), 129);
    QVERIFY(left[60] > 1.0);
    QVERIFY(std::abs(left[30]) < 0.01);
    QVERIFY(spectrum.Compute(reinterpret_cast<const char*>(pcm.data()), 512, 1, 1, 10.0).isEmpty());
}

void TestMelvaneUnits::spectrumNeedsAFullBlock()
{
    QVERIFY(Dvo::DvoSpectrum::IsLongEnough(2 * 512, 2));
    QVERIFY(!Dvo::DvoSpectrum::IsLongEnough(2 * 512 - 1, 2));
    QVERIFY(Dvo::DvoSpectrum::IsLongEnough(512, 1));
    std::vector<char> shortBlock(1000, 0);
    Dvo::DvoSpectrum spectrum;
    QVERIFY(spectrum.Compute(shortBlock.data(), int(shortBlock.size()), 2, 0, 1.0).isEmpty());
}

void TestMelvaneUnits::spectrumWindowFloors_data()
{
    QTest::addColumn<double>("magnitude");
    QTest::addColumn<double>("floor");
    QTest::addColumn<double>("expected");
    // 12 equal magnitudes m: sum 12 m, minus the maximum m, minus min(m, floor).
    QTest::newRow("left, all above 1.0") << 2.0 << 1.0 << (24.0 - 2.0 - 1.0) / 10;
    QTest::newRow("right, all below 10.0") << 2.0 << 10.0 << (24.0 - 2.0 - 2.0) / 10;
    QTest::newRow("left, all below 1.0") << 0.5 << 1.0 << (6.0 - 0.5 - 0.5) / 10;
    QTest::newRow("right, all above 10.0") << 20.0 << 10.0 << (240.0 - 20.0 - 10.0) / 10;
}

void TestMelvaneUnits::spectrumWindowFloors()
{
    QFETCH(double, magnitude);
    QFETCH(double, floor);
    QFETCH(double, expected);
    std::vector<double> magnitudes(256, magnitude);
    const QVector<double> values = Dvo::DvoSpectrum::Windows(magnitudes.data(), floor);
    QCOMPARE(values.size(), 129);
    for (double v : values)
        QVERIFY(qFuzzyCompare(v, expected));
}

void TestMelvaneUnits::noPlayMs_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("half a second of CD audio") << qint64(88200) << 44100 << 2 << qint64(500);
    QTest::newRow("mono") << qint64(88200) << 44100 << 1 << qint64(1000);
    QTest::newRow("truncated, not rounded") << qint64(4607) << 44100 << 2 << qint64(26);
    QTest::newRow("nothing held") << qint64(0) << 44100 << 2 << qint64(0);
    QTest::newRow("negative held counts as nothing") << qint64(-400) << 44100 << 2 << qint64(0);
    QTest::newRow("empty format") << qint64(88200) << 0 << 2 << qint64(0);
}

void TestMelvaneUnits::noPlayMs()
{
    QFETCH(qint64, bytes);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(qint64, ms);
    QCOMPARE(QtDvoAudioDevice::NoPlayMs(bytes, 16, rate, channels), ms);
}

void TestMelvaneUnits::playOutFollowsTheServer_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<Ticks>("ticks");
    QTest::addColumn<int>("retriggerMs"); // -1: never
    QTest::addColumn<int>("doneMs");      // -1: not within the ticks
    QTest::addColumn<int>("tailMs");      // silence written after the last sample
    using K = STTick;

    // A sink with nothing ahead of the stream's sound plays it at once; the sink's
    // latency after the handover counts only when nothing bounded the end before.
    QTest::newRow("handed over at the first answer: the sink's latency")
        << 0 << (Ticks{{0, K::Known, 0, 450}} + Repeat(20, 20, 30, K::Known)) << -1 << 460 << 0;
    // The null sink takes 100 ms of sound into a fresh 450 ms block 120 ms later,
    // and plays the rest of the block as silence: the end is 220 ms, not 590 ms.
    QTest::newRow("sound still in the stream bounds the end")
        << 0
        << (Ticks{{0, K::Known, 100, 120}, {60, K::Known, 100, 60}, {140, K::Known, 1, 450}}
            + Repeat(160, 20, 30, K::Known))
        << -1 << 220 << 0;
    // A block rendered without the stream's sound (it had not started yet) moves
    // the end on: the latest bound holds, not the smallest.
    QTest::newRow("the latest bound before the handover holds")
        << 0
        << (Ticks{{0, K::Known, 100, 20}, {40, K::Known, 100, 440}, {480, K::Known, 1, 450}}
            + Repeat(500, 20, 10, K::Known))
        << -1 << 580 << 0;
    // A starved machine: the queries time out for seconds while the server plays on;
    // the next answer shows progress, so nothing was stalled.
    QTest::newRow("timed-out queries are no stall")
        << 0
        << (Ticks{{0, K::Known, 300, 400}} + Repeat(220, 220, 25, K::TimedOut)
            + Ticks{{5720, K::Known, 200, 10}, {5740, K::Known, 1, 450}} + Repeat(5760, 20, 20, K::Known))
        << -1 << 5940 << 0;
    // A stream that plays nothing: answers without progress, timeouts between them.
    QTest::newRow("a stuck stream still ends, timeouts or not")
        << 0
        << (Ticks{{0, K::Known, 100, 0}} + Repeat(220, 220, 4, K::TimedOut)
            + Ticks{{1000, K::Known, 100, 0}, {2100, K::Known, 100, 0}} + Repeat(2320, 220, 4, K::TimedOut)
            + Ticks{{3200, K::Known, 100, 0}, {4080, K::Known, 100, 0}, {4100, K::Known, 100, 0}})
        << 2100 << 4100 << 0;
    // Started again, it plays: bounds from before the start do not hold.
    QTest::newRow("a retriggered stream that then plays")
        << 0
        << (Repeat(0, 100, 21, K::Known, 100, 0) + Ticks{{2200, K::Known, 100, 300}, {2600, K::Known, 1, 450}}
            + Repeat(2620, 20, 10, K::Known))
        << 2000 << 2600 << 0;
    QTest::newRow("a server that never answers") << 0 << Repeat(220, 220, 50, K::TimedOut) << -1 << 10120 << 0;
    QTest::newRow("the stream is not on the server") << 300 << Repeat(0, 20, 80, K::NotListed) << -1 << 1100 << 0;
    QTest::newRow("no server at all") << 300 << Repeat(0, 20, 80, K::NoServer) << -1 << 1100 << 0;
    // Silence after the last sample: the stream's buffer counts it, and may lag
    // behind what was written; the output's own count tells the sound left. 450 ms
    // held of which 300 ms silence behind 400 ms in the sink: heard by 550 ms,
    // however late the count shows the handover.
    QTest::newRow("silence after the end: the tightest bound holds")
        << 0
        << (Ticks{{0, K::Known, 450, 400, 450}, {20, K::Known, 450, 380, 450}, {400, K::Known, 0, 460, 450}}
            + Repeat(420, 20, 20, K::Known, 0, 440, 200))
        << -1 << 560 << 300;
    QTest::newRow("silence after the end: a buffer without it is no handover")
        << 0 << (Repeat(0, 20, 28, K::Known, 0, 400, 450) + Repeat(560, 20, 10, K::Known, 0, 440, 100)) << -1 << 560
        << 300;
}

void TestMelvaneUnits::playOutFollowsTheServer()
{
    QFETCH(int, heldMs);
    QFETCH(Ticks, ticks);
    QFETCH(int, retriggerMs);
    QFETCH(int, doneMs);
    QFETCH(int, tailMs);
    Dvo::DvoPlayOut playOut;
    playOut.Start(0, int64_t(heldMs) * 1000);
    int retriggeredAt = -1;
    int doneAt = -1;
    for (const STTick& tick : ticks) {
        const int64_t nowUs = int64_t(tick.ms) * 1000;
        Dvo::DvoPulseWatch::STState state;
        state.answered = tick.kind == STTick::Known || tick.kind == STTick::NotListed;
        state.known = tick.kind == STTick::Known;
        state.bufferUs = int64_t(tick.bufferMs) * 1000;
        state.sinkUs = int64_t(tick.sinkMs) * 1000;
        // As the sink does: once the end is known, only the time is watched.
        const Dvo::DvoPlayOut::EN_Step step = playOut.EndKnown()
                                                  ? playOut.Check(nowUs)
                                                  : playOut.Report(nowUs, state, tick.kind == STTick::NoServer,
                                                                   int64_t(tailMs) * 1000, int64_t(tick.heldMs) * 1000);
        if (step == Dvo::DvoPlayOut::EN_Step::Retrigger) {
            QCOMPARE(retriggeredAt, -1); // once only
            retriggeredAt = tick.ms;
        } else if (step == Dvo::DvoPlayOut::EN_Step::Done) {
            doneAt = tick.ms;
            break;
        }
    }
    QCOMPARE(retriggeredAt, retriggerMs);
    QCOMPARE(doneAt, doneMs);
}

void TestMelvaneUnits::playOutWithoutLatencyReports_data()
{
    // Every 20 ms, what the output's own count says the server has not taken
    // (sound and tail of silence), and the tail written so far.
    QTest::addColumn<HeldTicks>("heldAndTailMs");
    QTest::addColumn<int>("retriggerMs");
    QTest::addColumn<int>("doneMs");
    const auto taking = [](int heldMs, int tailMs, int count, int stepMs) {
        HeldTicks ticks;
        for (int i = 0; i < count; ++i)
            ticks.append({qMax(0, heldMs - i * stepMs), tailMs});
        return ticks;
    };
    // 450 ms of sound and a 250 ms tail: the last sample passed a 200 ms graph once
    // no more than 50 ms of the tail are left: the first tick after 650 ms.
    QTest::newRow("the server takes sound and tail") << taking(700, 250, 100, 20) << -1 << 660;
    // A tail shorter than the graph pushes nothing through: the stall rule ends it.
    QTest::newRow("a tail too short to tell") << taking(300, 100, 400, 20) << 2300 << 4300;
    QTest::newRow("a stream that takes nothing") << taking(700, 250, 400, 0) << 2000 << 4000;
}

void TestMelvaneUnits::playOutWithoutLatencyReports()
{
    QFETCH(HeldTicks, heldAndTailMs);
    QFETCH(int, retriggerMs);
    QFETCH(int, doneMs);
    Dvo::DvoPlayOut playOut;
    playOut.Start(0, int64_t(heldAndTailMs.value(0).first) * 1000);
    int retriggeredAt = -1;
    int doneAt = -1;
    for (int i = 0; i < heldAndTailMs.size(); ++i) {
        const int ms = i * 20;
        const int64_t nowUs = int64_t(ms) * 1000;
        const Dvo::DvoPlayOut::EN_Step step = playOut.EndKnown()
                                                  ? playOut.Check(nowUs)
                                                  : playOut.ReportHeld(nowUs, int64_t(heldAndTailMs[i].first) * 1000,
                                                                       int64_t(heldAndTailMs[i].second) * 1000, 200000);
        if (step == Dvo::DvoPlayOut::EN_Step::Retrigger) {
            QCOMPARE(retriggeredAt, -1);
            retriggeredAt = ms;
        } else if (step == Dvo::DvoPlayOut::EN_Step::Done) {
            doneAt = ms;
            break;
        }
    }
    QCOMPARE(retriggeredAt, retriggerMs);
    QCOMPARE(doneAt, doneMs);
}

void TestMelvaneUnits::serversWithoutLatencyReportsAreKnown()
{
    Dvo::DvoPulseWatch::STState pipeWire;
    pipeWire.answered = pipeWire.known = true;
    QVERIFY(Dvo::DvoPlayOut::ReportsNoLatency(pipeWire, 400000, true));
    // Nothing left by the output's own count: nothing to tell either way.
    QVERIFY(!Dvo::DvoPlayOut::ReportsNoLatency(pipeWire, 0, true));
    Dvo::DvoPulseWatch::STState pulseAudio = pipeWire;
    pulseAudio.bufferUs = 380000;
    pulseAudio.sinkUs = 25000;
    QVERIFY(!Dvo::DvoPlayOut::ReportsNoLatency(pulseAudio, 400000, true));
    // Handed to the sink, still in its latency.
    pulseAudio.bufferUs = 0;
    QVERIFY(!Dvo::DvoPlayOut::ReportsNoLatency(pulseAudio, 400000, true));
    Dvo::DvoPulseWatch::STState notListed;
    notListed.answered = true;
    QVERIFY(!Dvo::DvoPlayOut::ReportsNoLatency(notListed, 400000, true));

    // Two of the stream's periods, within bounds.
    QCOMPARE(Dvo::DvoPlayOut::GraphUs(-1), Dvo::DvoPlayOut::kDefaultGraphUs);
    const int64_t period = 8192 * int64_t(1000000) / 44100;
    QCOMPARE(Dvo::DvoPlayOut::GraphUs(period), 2 * period);
    QCOMPARE(Dvo::DvoPlayOut::GraphUs(5000), Dvo::DvoPlayOut::kMinGraphUs);
    QCOMPARE(Dvo::DvoPlayOut::GraphUs(1000000), Dvo::DvoPlayOut::kMaxGraphUs);
}

void TestMelvaneUnits::theLastMomentOnAServerWithoutLatencyReports_data()
{
    // An answer with no latency at all at the start of a play-out, a stream period
    // named or not (-1), what the output still counts, and whether the stream was
    // given any sound since it started: is the rest followed with a tail of silence?
    QTest::addColumn<int64_t>("cycleUs");
    QTest::addColumn<int64_t>("sinkUs");
    QTest::addColumn<int64_t>("heldUs");
    QTest::addColumn<bool>("wroteSound");
    QTest::addColumn<bool>("noLatency");
    const int64_t period = 8192 * int64_t(1000000) / 44100;
    // A seek with a few ms left: they still have to pass the server's graph.
    QTest::newRow("period named, 5 ms held") << period << int64_t(0) << int64_t(5000) << true << true;
    QTest::newRow("period named, all taken by the server") << period << int64_t(0) << int64_t(0) << true << true;
    QTest::newRow("period named, nothing written") << period << int64_t(0) << int64_t(0) << false << false;
    QTest::newRow("no period named, 5 ms held") << int64_t(-1) << int64_t(0) << int64_t(5000) << true << false;
    QTest::newRow("a sink latency, 5 ms held") << period << int64_t(25000) << int64_t(5000) << true << false;
}

void TestMelvaneUnits::theLastMomentOnAServerWithoutLatencyReports()
{
    QFETCH(int64_t, cycleUs);
    QFETCH(int64_t, sinkUs);
    QFETCH(int64_t, heldUs);
    QFETCH(bool, wroteSound);
    QFETCH(bool, noLatency);
    Dvo::DvoPulseWatch::STState state;
    state.answered = state.known = true;
    state.cycleUs = cycleUs;
    state.sinkUs = sinkUs;
    QCOMPARE(Dvo::DvoPlayOut::ReportsNoLatency(state, heldUs, wroteSound), noLatency);
}

void TestMelvaneUnits::anOutputThatTakesNothingIsStartedAgain_data()
{
    QTest::addColumn<Passes>("passes");
    QTest::addColumn<QVector<int>>("restartsMs");

    QTest::newRow("a playing output is left alone") << Pump(0, 10000, 1) << QVector<int>{};
    // The null sink takes its input in blocks of about half a second.
    QTest::newRow("room freed in blocks is no stall") << Pump(0, 10000, 5) << QVector<int>{};
    // Nothing to play (the input is slow, or ended): the output is not judged.
    QTest::newRow("nothing waiting is no stall") << Pump(0, 10000, 0, false) << QVector<int>{};
    // A stream the server keeps corked (the back end lost its suspended state) or
    // short of its pre-buffer: started once more after two seconds, and again
    // every two seconds for as long as it stays so.
    QTest::newRow("a stream that never plays") << Pump(0, 6500, 0) << QVector<int>{2000, 4000, 6000};
    QTest::newRow("a stream that stops taking sound") << (Pump(0, 1000, 1) + Pump(1000, 3500, 0)) << QVector<int>{2900};
    QTest::newRow("a stream that plays once started again")
        << (Pump(0, 2100, 0) + Pump(2100, 8000, 2)) << QVector<int>{2000};
}

void TestMelvaneUnits::anOutputThatTakesNothingIsStartedAgain()
{
    QFETCH(Passes, passes);
    QFETCH(QVector<int>, restartsMs);
    Dvo::DvoOutputStall stall;
    stall.Reset(0);
    QVector<int> restarts;
    for (const STPass& pass : passes) {
        if (stall.Report(int64_t(pass.ms) * 1000, pass.took, pass.waits)) {
            restarts.append(pass.ms);
            stall.Reset(int64_t(pass.ms) * 1000); // as the sink does once it started it
        }
    }
    QCOMPARE(restarts, restartsMs);
}

void TestMelvaneUnits::resampleConvertsPlanarFloat_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("mono") << 1;
    QTest::newRow("stereo") << 2;
    QTest::newRow("5.1") << 6;
}

void TestMelvaneUnits::resampleConvertsPlanarFloat()
{
    QFETCH(int, channels);
    Dvo::DvoResample resample;
    QVERIFY(resample.Open(AudioPara(44100, channels, AV_SAMPLE_FMT_FLTP), true));
    AVFrame* frame = AudioFrame(44100, channels, AV_SAMPLE_FMT_FLTP, 1152);
    QVERIFY(frame);
    for (int c = 0; c < channels; ++c) {
        float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
        for (int i = 0; i < 1152; ++i)
            plane[i] = c == 0 ? 0.5f : -0.25f;
    }
    std::vector<int16_t> out(1152 * size_t(channels) + 64, 0);
    const int bytes = resample.Resample(frame, reinterpret_cast<uint8_t*>(out.data()), int(out.size() * 2));
    QCOMPARE(bytes, 1152 * channels * 2);
    QVERIFY(std::abs(out[100 * size_t(channels)] - 16384) <= 1);
    if (channels > 1)
        QVERIFY(std::abs(out[100 * size_t(channels) + 1] + 8192) <= 1);
}

void TestMelvaneUnits::resampleNeverWritesPastTheBuffer()
{
    Dvo::DvoResample resample;
    QVERIFY(resample.Open(AudioPara(48000, 2, AV_SAMPLE_FMT_S16), true));
    AVFrame* frame = AudioFrame(48000, 2, AV_SAMPLE_FMT_S16, 4096);
    QVERIFY(frame);
    QVERIFY(resample.OutputBytesFor(frame) >= 4096 * 4);
    // A guard zone after the buffer must stay untouched.
    std::vector<uint8_t> memory(1000 + 256, 0xAB);
    const int bytes = resample.Resample(frame, memory.data(), 1000);
    QVERIFY(bytes > 0);
    QVERIFY(bytes <= 1000);
    for (size_t i = 1000; i < memory.size(); ++i)
        QCOMPARE(memory[i], uint8_t(0xAB));
}

void TestMelvaneUnits::resampleFollowsAFormatChange()
{
    Dvo::DvoResample resample;
    QVERIFY(resample.Open(AudioPara(44100, 2, AV_SAMPLE_FMT_S16), true));
    // A mono float frame in a stream announced as stereo 16-bit.
    AVFrame* frame = AudioFrame(44100, 1, AV_SAMPLE_FMT_FLT, 512);
    QVERIFY(frame);
    float* samples = reinterpret_cast<float*>(frame->data[0]);
    for (int i = 0; i < 512; ++i)
        samples[i] = 0.5f;
    std::vector<int16_t> out(4096, 0);
    const int bytes = resample.Resample(frame, reinterpret_cast<uint8_t*>(out.data()), int(out.size() * 2));
    QCOMPARE(bytes, 512 * 2 * 2);
    QVERIFY(out[200] > 8000); // read as float, not as garbage 16-bit pairs
    QCOMPARE(resample.GetOutChannels(), 2);
}

void TestMelvaneUnits::resampleConsumesFramesWithoutBuffer()
{
    Dvo::DvoResample resample;
    QVERIFY(!resample.Open(nullptr));
    QCOMPARE(resample.Resample(nullptr, nullptr, 0), 0);
    QVERIFY(resample.Open(AudioPara(44100, 2, AV_SAMPLE_FMT_S16), true));
    QCOMPARE(resample.Resample(AudioFrame(44100, 2, AV_SAMPLE_FMT_S16, 64), nullptr, 0), 0); // leak-checked by ASan
}

void TestMelvaneUnits::scaleConvertsToBgra()
{
    AVCodecParameters* para = avcodec_parameters_alloc();
    para->codec_type = AVMEDIA_TYPE_VIDEO;
    para->width = 32;
    para->height = 16;
    para->format = AV_PIX_FMT_YUV420P;
    Dvo::DvoScale scale;
    QVERIFY(scale.Open(para, true));

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 32;
    frame->height = 16;
    QCOMPARE(av_frame_get_buffer(frame, 0), 0);
    // Mid grey.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 8 : 16); ++y)
            memset(frame->data[p] + y * frame->linesize[p], 128, p ? 16 : 32);
    std::vector<uint8_t> bgra(32 * 16 * 4, 0);
    int width = 0, height = 0;
    QCOMPARE(scale.Scale(frame, bgra.data(), int(bgra.size()), &width, &height), 16);
    QCOMPARE(width, 32);
    QCOMPARE(height, 16);
    QVERIFY(std::abs(int(bgra[0]) - 130) < 10);
    QCOMPARE(bgra[3], uint8_t(255));
}

void TestMelvaneUnits::scaleRefusesPicturesLargerThanTheBuffer()
{
    AVCodecParameters* para = avcodec_parameters_alloc();
    para->codec_type = AVMEDIA_TYPE_VIDEO;
    para->width = 64;
    para->height = 64;
    para->format = AV_PIX_FMT_BGRA;
    Dvo::DvoScale scale;
    QVERIFY(scale.Open(para, true));
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = 64;
    frame->height = 64;
    QCOMPARE(av_frame_get_buffer(frame, 0), 0);
    std::vector<uint8_t> memory(64 * 64 * 4, 0x11);
    int width = 0, height = 0;
    // A frame bigger than the buffer is skipped, not written past its end.
    QCOMPARE(scale.Scale(frame, memory.data(), 64 * 64 * 4 - 1, &width, &height), 0);
    QCOMPARE(memory.back(), uint8_t(0x11));
}

void TestMelvaneUnits::colourTable()
{
    const QJsonArray colors = VideoControl::ColorTable();
    QCOMPARE(colors.size(), 256);
    QCOMPARE(colors.first().toString(), QStringLiteral("#ff0029"));
    QCOMPARE(colors.at(1).toString(), QStringLiteral("#fe0129"));
    QCOMPARE(colors.at(128).toString(), QStringLiteral("#7f8029"));
    QCOMPARE(colors.last().toString(), QStringLiteral("#00ff29"));
}

void TestMelvaneUnits::videoSinkKeepsLastPicture()
{
    QmlDvoVideoDevice sink;
    QSignalSpy refresh(&sink, &QmlDvoVideoDevice::callQmlRefeshImg);
    QVERIFY(sink.requestPixmap(QString(), nullptr, QSize()).isNull());
    QCOMPARE(sink.GetWidth(), 500);
    QCOMPARE(sink.GetHeight(), 500);

    QVERIFY(sink.Init(1280, 720));
    QCOMPARE(sink.GetWidth(), 1280);
    std::vector<uint8_t> bgra(4 * 3 * 4, 0);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = 255; // blue
        bgra[i + 3] = 255;
    }
    sink.Repaint(reinterpret_cast<const char*>(bgra.data()), 4, 3);
    std::fill(bgra.begin(), bgra.end(), 0); // the sink must have copied the frame
    QCOMPARE(refresh.count(), 1);
    sink.Close();
    QCOMPARE(sink.GetWidth(), 500);
    const QImage picture = sink.GetImage();
    QCOMPARE(picture.size(), QSize(4, 3));
    QCOMPARE(picture.pixel(1, 1), qRgba(0, 0, 255, 255));
    QCOMPARE(sink.requestPixmap(QString(), nullptr, QSize()).size(), QSize(4, 3));
}

void TestMelvaneUnits::queueWakesTheReaderOnceLow_data()
{
    QTest::addColumn<int>("packetBytes");
    QTest::addColumn<int>("maxPackets");
    QTest::addColumn<qint64>("maxBytes");
    // Small packets fill the count first (a video's queue, or sound of a low bit rate);
    // large ones the bytes (an audio queue of FLAC or PCM packets).
    QTest::newRow("full by count") << 16 << 10 << std::numeric_limits<qint64>::max();
    QTest::newRow("full by bytes") << 1000 << 1000 << qint64(4000);
}

void TestMelvaneUnits::queueWakesTheReaderOnceLow()
{
    QFETCH(int, packetBytes);
    QFETCH(int, maxPackets);
    QFETCH(qint64, maxBytes);
    constexpr int kPackets = 100;
    CQueueProbe queue(maxPackets, maxBytes);
    CQueueReader reader(queue, kPackets, packetBytes);
    // The reader fills the queue and waits; each time the decoder has taken it down to
    // its low-water mark the reader must be woken, or it waits for ever.
    int popped = 0;
    int64_t mostBytes = 0;
    int mostPackets = 0;
    const auto drain = [&] {
        mostBytes = std::max(mostBytes, queue.GetQueuedBytes());
        mostPackets = std::max(mostPackets, queue.GetQueuedCount());
        while (AVPacket* pkt = queue.Pop()) {
            av_packet_free(&pkt);
            ++popped;
        }
        return popped == kPackets;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(drain(), qPrintable(QStringLiteral("%1 of %2 packets came").arg(popped).arg(kPackets)),
                              10000);
    QCOMPARE(reader.Pushed(), kPackets);
    QVERIFY2(mostPackets <= maxPackets, qPrintable(QString::number(mostPackets)));
    QVERIFY2(mostBytes - packetBytes < maxBytes, qPrintable(QString::number(mostBytes)));
}

void TestMelvaneUnits::decodedPacketsGoBackToTheReader()
{
    // The decoder hands each packet back with the next pop; the reader takes them with
    // its next push, data and all, to free them where they were allocated. A reader
    // that takes nothing back (paused, or at the end) leaves at most kMaxSpent held.
    constexpr int kPackets = int(Dvo::DvoDecodeThread::kMaxSpent) + 10;
    CQueueProbe queue(1000, std::numeric_limits<int64_t>::max());
    std::vector<AVPacket*> pushed;
    for (int i = 0; i < kPackets; ++i) {
        AVPacket* pkt = av_packet_alloc();
        QVERIFY(av_new_packet(pkt, 100) == 0);
        QCOMPARE(queue.TryPush(pkt), Dvo::DvoDecodeThread::PUSH_QUEUED);
        pushed.push_back(pkt);
    }
    AVPacket* spent = nullptr;
    for (int i = 0; i < kPackets; ++i) {
        spent = queue.Pop(nullptr, spent);
        QCOMPARE(spent, pushed[size_t(i)]);
    }
    QVERIFY(!queue.Pop(nullptr, spent));

    std::vector<AVPacket*> back;
    AVPacket* next = av_packet_alloc();
    QVERIFY(av_new_packet(next, 100) == 0);
    QCOMPARE(queue.TryPush(next, nullptr, &back), Dvo::DvoDecodeThread::PUSH_QUEUED);
    QCOMPARE(back.size(), Dvo::DvoDecodeThread::kMaxSpent);
    for (size_t i = 0; i < back.size(); ++i) {
        QCOMPARE(back[i], pushed[i]);
        QCOMPARE(back[i]->size, 100); // the data comes back with it, not freed on the decoder
    }
    queue.TakeSpent(&back);
    QCOMPARE(back.size(), Dvo::DvoDecodeThread::kMaxSpent);
    for (AVPacket* pkt : back)
        av_packet_free(&pkt);

    // Packets held for the reader go with a clear, as queued ones do (the leak check sees it).
    spent = queue.Pop(nullptr, nullptr);
    QCOMPARE(spent, next);
    QVERIFY(!queue.Pop(nullptr, spent));
    queue.Clear();
    back.clear();
    queue.TakeSpent(&back);
    QVERIFY(back.empty());
}

QTEST_MAIN(TestMelvaneUnits)
#include "tst_melvane_units.moc"
