// The engine's threads on real files with a simulated sink: media kinds, every
// fixture and every damaged file, the end of a file, seeking, pausing, and
// staying responsive when the sink stops taking data.
#include "CFakeAudioDevice.h"
#include "CMelvane.h"
#include "CTestMedia.h"
#include "DvoAudioThread.h"
#include "DvoDecodeThread.h"
#include "DvoDemux.h"
#include "DvoDemuxThread.h"
#include "DvoVideoThread.h"
#include "QmlDvoVideoDevice.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

// Waits for what must happen (a sound's end, bytes written, an answer): a safety net that only
// a hang reaches, never a bound on the machine's speed.
static constexpr int kWaitMs = 30000;

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

struct STEngine
{
    explicit STEngine(double speed = 1.0, int capacityMs = 250, bool prebuffer = false)
        : audio(new CFakeAudioDevice(speed, capacityMs, prebuffer))
        , video(new QmlDvoVideoDevice)
        , demux(new Dvo::DvoDemuxThread(video.get(), audio.get()))
    {}
    ~STEngine()
    {
        demux.reset(); // threads first, then the sinks
    }
    bool Open(const QString& path, int type = Dvo::DvoDemux::MEDIA_LOCAL_AUDIO)
    {
        return demux->Open(path.toUtf8().constData(), type);
    }
    std::unique_ptr<CFakeAudioDevice> audio;
    std::unique_ptr<QmlDvoVideoDevice> video;
    std::unique_ptr<Dvo::DvoDemuxThread> demux;
};

// At the end of play: what was written is played, all but what a seek dropped before
// `droppedAtSeek` was read; nothing is dropped afterwards. Empty when so, else what is
// missing.
QString MissingAtTheEnd(CFakeAudioDevice& sink, qint64 droppedAtSeek)
{
    const qint64 written = sink.BytesWritten();
    const qint64 played = sink.BytesPlayed();
    const qint64 dropped = sink.BytesDropped();
    const qint64 rate = sink.SampleRate() * sink.Channels() * 2;
    if (written > 0 && dropped == droppedAtSeek && played + dropped + rate / 1000 >= written)
        return QString();
    return QStringLiteral("%1 of %2 bytes played, %3 dropped by the seek, %4 after it")
        .arg(played)
        .arg(written)
        .arg(droppedAtSeek)
        .arg(dropped - droppedAtSeek);
}

// A real decode thread, held once right after a pop that found its queue empty
// until the test lets it go on: the reader's packets and its end mark then arrive in
// that gap, as they may on a loaded machine when the thread is preempted there.
template <class Thread>
class CHeldAfterEmptyPop : public Thread
{
public:
    ~CHeldAfterEmptyPop() override
    {
        Release();
        this->Exit();
    }
    AVPacket* Pop(uint64_t* epoch, AVPacket* spent) override
    {
        AVPacket* pkt = Thread::Pop(epoch, spent);
        if (!pkt && m_armed.exchange(false)) {
            std::unique_lock<std::mutex> lock(m_holdMutex);
            m_held = true;
            m_holdCond.notify_all();
            m_holdCond.wait(lock, [this] { return m_released; });
        }
        return pkt;
    }
    // Holds the next pop that finds the queue empty.
    void Arm()
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_held = false;
        m_released = false;
        m_armed = true;
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_holdMutex);
        return m_holdCond.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return m_held; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_released = true;
        m_holdCond.notify_all();
    }

private:
    std::atomic<bool> m_armed{true};
    std::mutex m_holdMutex;
    std::condition_variable m_holdCond;
    bool m_held = false;
    bool m_released = false;
};

// As the demux thread reads: every packet of `type` into `thread`'s queue (the
// others are dropped), then the end mark. The packets queued, or -1 when the queue
// would not take them all.
int QueueWholeFile(Dvo::DvoDemux& demux, Dvo::DvoDecodeThread& thread, int type)
{
    int queued = 0;
    while (AVPacket* pkt = demux.Read()) {
        if (demux.GetPacketType(pkt) != type) {
            av_packet_free(&pkt);
            continue;
        }
        if (thread.TryPush(pkt) != Dvo::DvoDecodeThread::PUSH_QUEUED) {
            av_packet_free(&pkt);
            return -1;
        }
        ++queued;
    }
    thread.SetEnd();
    return queued;
}

} // namespace

class TestMelvaneEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mediaKinds_data();
    void mediaKinds();
    void coverPictureIsHandedOut();
    void everyFixtureOpensOrFailsCleanly_data();
    void everyFixtureOpensOrFailsCleanly();
    void packetsQueuedAfterAnEmptyPopAreHeard_data();
    void packetsQueuedAfterAnEmptyPopAreHeard();
    void picturesQueuedAfterAnEmptyPopAreShown();
    void aClearTakesTheOldEndMarkWithIt();
    void failedOpenLeavesState();
    void emptyUrlChangesNothing();
    void endOfMediaAfterTheDrain();
    void endOfMediaOnceTheSinkPlayedItAll_data();
    void endOfMediaOnceTheSinkPlayedItAll();
    void endOfMediaWhenTheSinkGrantsLessThanItsPreBuffer_data();
    void endOfMediaWhenTheSinkGrantsLessThanItsPreBuffer();
    void damagedTimesKeepThePositionInRange_data();
    void damagedTimesKeepThePositionInRange();
    void ffmpegWritesNothingToStandardError();
    void closingLeavesTheSinkToClose();
    void seekDropsTheOldTail_data();
    void seekDropsTheOldTail();
    void seekWhileIdleChangesNothing();
    void pauseHoldsAndResumeContinues();
    void aFailedOutputPausesWhereTheSoundStopped();
    void videoOnlyFilePlaysItsPictures();
    void theReaderSleepsWhileAVideoPlays();
    void stalledSinkNeverBlocksCallers();

private:
    QTemporaryDir m_dir;
    QString m_ramp;
    QString m_long;
};

void TestMelvaneEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ramp = m_dir.filePath(QStringLiteral("ramp.wav"));
    QVERIFY(CTestMedia::WriteTimeRampWav(m_ramp, 8000, 2, 30));
    // Mono 8 kHz WAV packets hold 256 ms: 400 s is more than a full queue.
    m_long = m_dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(CTestMedia::WriteTimeRampWav(m_long, 8000, 1, 400));
}

void TestMelvaneEngine::mediaKinds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("kind");
    QTest::newRow("mp3 as audio") << "song.mp3" << 1 << true << int(Dvo::DvoDemux::KIND_AUDIO_ONLY);
    QTest::newRow("mp3 with cover") << "song-cover.mp3" << 1 << true << int(Dvo::DvoDemux::KIND_AUDIO_COVER);
    QTest::newRow("no audio stream as audio")
        << "damaged/no-audio-stream.mkv" << 1 << false << int(Dvo::DvoDemux::KIND_NONE);
    QTest::newRow("no audio stream as video")
        << "damaged/no-audio-stream.mkv" << 0 << true << int(Dvo::DvoDemux::KIND_VIDEO_ONLY);
    QTest::newRow("mp3 as video") << "song.mp3" << 0 << false << int(Dvo::DvoDemux::KIND_NONE);
}

void TestMelvaneEngine::mediaKinds()
{
    QFETCH(QString, file);
    QFETCH(int, type);
    QFETCH(bool, opens);
    QFETCH(int, kind);
    Dvo::DvoDemux demux;
    const QByteArray url = CTestMedia::Fixture(file).toUtf8();
    QCOMPARE(demux.Open(url.constData(), type), opens);
    if (opens)
        QCOMPARE(demux.GetMediaKind(), kind);
    demux.Close();
    QCOMPARE(demux.GetMediaKind(), int(Dvo::DvoDemux::KIND_NONE));
    QCOMPARE(demux.GetTotalMs(), qint64(0));
}

void TestMelvaneEngine::coverPictureIsHandedOut()
{
    Dvo::DvoDemux demux;
    QVERIFY(demux.Open(CTestMedia::Fixture(QStringLiteral("song-cover.mp3")).toUtf8().constData(), 1));
    uint8_t* data = nullptr;
    int length = 0;
    QVERIFY(demux.GetAttachedPicture(&data, &length));
    const QImage image = QImage::fromData(data, length);
    demux.FreeAttachedPicture(data);
    QVERIFY(!data);
    QCOMPARE(image.size(), QSize(64, 64));
    // Its packets are not audio and not video.
    int other = 0;
    while (AVPacket* pkt = demux.Read()) {
        if (demux.GetPacketType(pkt) == Dvo::DvoDemux::PACKET_OTHER)
            ++other;
        QVERIFY(demux.GetPacketType(pkt) != Dvo::DvoDemux::PACKET_VIDEO);
        av_packet_free(&pkt);
    }
    QCOMPARE(other, 1);
    QCOMPARE(demux.GetPacketType(nullptr), int(Dvo::DvoDemux::PACKET_NONE));

    Dvo::DvoDemux plain;
    QVERIFY(plain.Open(CTestMedia::Fixture(QStringLiteral("song.mp3")).toUtf8().constData(), 1));
    QVERIFY(!plain.GetAttachedPicture(&data, &length));
}

void TestMelvaneEngine::everyFixtureOpensOrFailsCleanly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("opens"); // 1 must open, 0 must fail, -1 either
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("totalMs");
    QTest::newRow("wav") << "song.wav" << 1 << 8000 << 2 << 1500;
    QTest::newRow("mp3") << "song.mp3" << 1 << 44100 << 2 << 2037;
    QTest::newRow("mp3 with cover") << "song-cover.mp3" << 1 << 44100 << 2 << 2037;
    QTest::newRow("flac") << "song.flac" << 1 << 22050 << 2 << 2000;
    QTest::newRow("ogg") << "song.ogg" << 1 << 44100 << 2 << 2000;
    QTest::newRow("m4a") << "song.m4a" << 1 << 44100 << 2 << 2000;
    QTest::newRow("wma") << "song.wma" << 1 << 44100 << 2 << 2042;
    QTest::newRow("mono wav") << "mono.wav" << 1 << 8000 << 1 << 2000;
    QTest::newRow("truncated mp3") << "damaged/truncated.mp3" << 1 << 44100 << 2 << -1;
    QTest::newRow("random bytes") << "damaged/random.mp3" << -1 << 0 << 0 << -1;
    QTest::newRow("empty file") << "damaged/empty.mp3" << 0 << 0 << 0 << -1;
    QTest::newRow("no audio stream") << "damaged/no-audio-stream.mkv" << 0 << 0 << 0 << -1;
    QTest::newRow("missing file") << "damaged/does-not-exist.mp3" << 0 << 0 << 0 << -1;
    QTest::newRow("a folder") << "damaged" << 0 << 0 << 0 << -1;
}

void TestMelvaneEngine::everyFixtureOpensOrFailsCleanly()
{
    QFETCH(QString, file);
    QFETCH(int, opens);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, totalMs);
    STEngine engine(40.0);
    const bool ok = engine.Open(CTestMedia::Fixture(file));
    if (opens >= 0)
        QCOMPARE(int(ok), opens);
    if (!ok) {
        QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_IDLE));
        QCOMPARE(engine.demux->GetTotalMs(), qint64(0));
        return;
    }
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PLAYING));
    if (rate > 0) {
        QCOMPARE(engine.audio->SampleRate(), rate);
        QCOMPARE(engine.audio->Channels(), channels);
    }
    if (totalMs >= 0)
        QVERIFY(qAbs(engine.demux->GetTotalMs() - totalMs) <= 2);
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    if (rate > 0)
        QVERIFY(engine.audio->BytesWritten() > 0);
}

void TestMelvaneEngine::packetsQueuedAfterAnEmptyPopAreHeard_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("soundMs"); // at least this much is decoded and written
    QTest::newRow("truncated mp3") << "damaged/truncated.mp3" << 1000;
    QTest::newRow("mp3") << "song.mp3" << 2000;
    QTest::newRow("flac") << "song.flac" << 1900;
    QTest::newRow("wav") << "song.wav" << 1400;
}

void TestMelvaneEngine::packetsQueuedAfterAnEmptyPopAreHeard()
{
    // The reader queues the whole file and marks its end while the audio thread sits
    // between a pop that found nothing and its look at the end mark: the end must
    // still come only after every packet was decoded and written. The test reads the
    // file as the demux thread does; the whole engine plays each file in
    // everyFixtureOpensOrFailsCleanly.
    QFETCH(QString, file);
    QFETCH(int, soundMs);
    CFakeAudioDevice sink(40.0);
    CHeldAfterEmptyPop<Dvo::DvoAudioThread> audio;
    audio.SetAudioDevice(&sink);
    audio.start();
    Dvo::DvoDemux demux;
    QVERIFY(demux.Open(CTestMedia::Fixture(file).toUtf8().constData(), Dvo::DvoDemux::MEDIA_LOCAL_AUDIO));
    audio.SetTotalMs(demux.GetTotalMs());
    QVERIFY(audio.Open(demux.CopyAudioPara(), demux.GetSampleRate(), demux.GetChannels()));
    QVERIFY(audio.WaitUntilHeld());
    const int queued = QueueWholeFile(demux, audio, Dvo::DvoDemux::PACKET_AUDIO);
    QVERIFY(queued > 0);
    audio.Release();
    QTRY_COMPARE_WITH_TIMEOUT(audio.GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    const qint64 bytesPerMs = qint64(sink.SampleRate()) * sink.Channels() * 2 / 1000;
    QVERIFY2(sink.BytesWritten() >= soundMs * bytesPerMs,
             qPrintable(QStringLiteral("%1 bytes written of %2 packets").arg(sink.BytesWritten()).arg(queued)));
}

void TestMelvaneEngine::aClearTakesTheOldEndMarkWithIt()
{
    // A seek the demuxer cannot make still clears the queues and has the file read
    // on from where it stands; the end mark of the packets cleared must not stand
    // for the packets read after them.
    CFakeAudioDevice sink(40.0);
    CHeldAfterEmptyPop<Dvo::DvoAudioThread> audio;
    audio.SetAudioDevice(&sink);
    audio.start();
    Dvo::DvoDemux demux;
    QVERIFY(demux.Open(CTestMedia::Fixture(QStringLiteral("song.mp3")).toUtf8().constData(),
                       Dvo::DvoDemux::MEDIA_LOCAL_AUDIO));
    audio.SetTotalMs(demux.GetTotalMs());
    QVERIFY(audio.Open(demux.CopyAudioPara(), demux.GetSampleRate(), demux.GetChannels()));
    QVERIFY(audio.WaitUntilHeld());
    QVERIFY(QueueWholeFile(demux, audio, Dvo::DvoDemux::PACKET_AUDIO) > 0);
    audio.Release();
    QTRY_COMPARE_WITH_TIMEOUT(audio.GetState(), int(CMelvane::EN_FINISHED), kWaitMs);

    // The pipeline's clear, and the resume after it.
    audio.SetPause(true);
    audio.Clear();
    const qint64 before = sink.BytesWritten();
    audio.Arm();
    audio.SetPause(false);
    QVERIFY(audio.WaitUntilHeld());
    QVERIFY(demux.Seek(0.0));
    QVERIFY(QueueWholeFile(demux, audio, Dvo::DvoDemux::PACKET_AUDIO) > 0);
    audio.Release();
    QTRY_COMPARE_WITH_TIMEOUT(audio.GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    const qint64 bytesPerMs = qint64(sink.SampleRate()) * sink.Channels() * 2 / 1000;
    QVERIFY2(sink.BytesWritten() - before >= 2000 * bytesPerMs,
             qPrintable(QStringLiteral("%1 bytes written after the clear").arg(sink.BytesWritten() - before)));
}

void TestMelvaneEngine::picturesQueuedAfterAnEmptyPopAreShown()
{
    // The same gap in the video thread of a file without sound: the end comes after
    // its last picture (at 800 ms) was shown.
    QmlDvoVideoDevice screen;
    CHeldAfterEmptyPop<Dvo::DvoVideoThread> video;
    video.SetVideoDevice(&screen);
    video.SetSync(false);
    video.start();
    Dvo::DvoDemux demux;
    QVERIFY(demux.Open(CTestMedia::Fixture(QStringLiteral("damaged/no-audio-stream.mkv")).toUtf8().constData(),
                       Dvo::DvoDemux::MEDIA_LOCAL_VIDEO));
    QVERIFY(video.Open(demux.CopyVideoPara(), demux.GetWidth(), demux.GetHeight()));
    QVERIFY(video.WaitUntilHeld());
    QCOMPARE(QueueWholeFile(demux, video, Dvo::DvoDemux::PACKET_VIDEO), 5);
    video.Release();
    QTRY_COMPARE_WITH_TIMEOUT(video.GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    QCOMPARE(video.GetPts(), int64_t(800));
    QCOMPARE(screen.GetImage().size(), QSize(64, 48));
}

void TestMelvaneEngine::failedOpenLeavesState()
{
    STEngine engine(20.0);
    QVERIFY(!engine.Open(CTestMedia::Fixture(QStringLiteral("damaged/no-audio-stream.mkv"))));
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_IDLE)); // nothing had been open
    QVERIFY(engine.Open(CTestMedia::Fixture(QStringLiteral("song.mp3"))));
    QVERIFY(!engine.Open(CTestMedia::Fixture(QStringLiteral("damaged/no-audio-stream.mkv"))));
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PAUSED)); // paused by the attempt
}

void TestMelvaneEngine::emptyUrlChangesNothing()
{
    STEngine engine(1.0);
    QVERIFY(engine.Open(CTestMedia::Fixture(QStringLiteral("song.mp3"))));
    QVERIFY(!engine.demux->Open("", 1));
    QVERIFY(!engine.demux->Open(nullptr, 1));
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PLAYING));
}

void TestMelvaneEngine::endOfMediaAfterTheDrain()
{
    STEngine engine(4.0);
    QVERIFY(engine.Open(CTestMedia::Fixture(QStringLiteral("song.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    // Finished means every decoded sample was handed over, the decoder's tail
    // included: about 2.04 s of 44.1 kHz stereo.
    const qint64 expected = qint64(2.0 * 44100) * 4;
    QVERIFY2(engine.audio->BytesWritten() >= expected, qPrintable(QString::number(engine.audio->BytesWritten())));
    // The sink played it all, so the position is the end.
    QCOMPARE(engine.demux->GetPts(), engine.demux->GetTotalMs());
}

void TestMelvaneEngine::endOfMediaOnceTheSinkPlayedItAll_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("prebuffer");
    QTest::addColumn<double>("seek");
    QTest::addColumn<int>("serverMs");
    QTest::newRow("3 s") << "tone-3s.mp3" << 4.0 << false << -1.0 << 0;
    QTest::newRow("3 s, pre-buffering sink") << "tone-3s.mp3" << 4.0 << true << -1.0 << 0;
    QTest::newRow("0.3 s, pre-buffering sink") << "short-300ms.mp3" << 1.0 << true << -1.0 << 0;
    QTest::newRow("last 0.3 s after a seek, pre-buffering sink") << "tone-3s.mp3" << 1.0 << true << 0.9 << 0;
    // A sound server that holds well over a second more than the engine sees (a
    // null sink at its default latency does, and a loaded machine adds to it):
    // the end waits for the sink's word, whatever it takes.
    QTest::newRow("0.3 s, server holds 2 s more") << "short-300ms.mp3" << 1.0 << true << -1.0 << 2000;
    QTest::newRow("3 s, server holds 2 s more") << "tone-3s.mp3" << 4.0 << false << -1.0 << 2000;
}

void TestMelvaneEngine::endOfMediaOnceTheSinkPlayedItAll()
{
    QFETCH(QString, file);
    QFETCH(double, speed);
    QFETCH(bool, prebuffer);
    QFETCH(double, seek);
    QFETCH(int, serverMs);
    // The sink holds half a second, like the real output; one that pre-buffers
    // starts only when full or flushed.
    STEngine engine(speed, 500, prebuffer);
    engine.audio->SetServerLatencyMs(serverMs);
    QVERIFY(engine.Open(CTestMedia::Fixture(file)));
    if (seek >= 0.0)
        engine.demux->Seek(seek);
    // What was written before the seek and not played yet is dropped with it.
    const qint64 droppedAtSeek = engine.audio->BytesDropped();
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    // Whoever answers the end by pausing or closing must not cut anything off.
    const QString missing = MissingAtTheEnd(*engine.audio, droppedAtSeek);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(engine.demux->GetPts(), engine.demux->GetTotalMs());
}

void TestMelvaneEngine::endOfMediaWhenTheSinkGrantsLessThanItsPreBuffer_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("seek");
    QTest::newRow("0.3 s file") << "short-300ms.mp3" << -1.0;
    QTest::newRow("last 0.15 s after a seek") << "tone-3s.mp3" << 0.95;
    QTest::newRow("last 0.03 s after a seek") << "tone-3s.mp3" << 0.99;
}

void TestMelvaneEngine::endOfMediaWhenTheSinkGrantsLessThanItsPreBuffer()
{
    QFETCH(QString, file);
    QFETCH(double, seek);
    // Starts only once it holds 500 ms, but grants room only up to 450 ms: padding
    // the end with silence can never start it.
    STEngine engine(1.0, 500, true);
    engine.audio->LimitRoomMs(450);
    QVERIFY(engine.Open(CTestMedia::Fixture(file)));
    if (seek >= 0.0)
        engine.demux->Seek(seek);
    const qint64 droppedAtSeek = engine.audio->BytesDropped();
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    const QString missing = MissingAtTheEnd(*engine.audio, droppedAtSeek);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void TestMelvaneEngine::damagedTimesKeepThePositionInRange_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("seek");
    QTest::addColumn<int>("maxMs"); // -1: the media's length
    QTest::addColumn<int>("endMs"); // the last position played
    // Frame times jump by 900 s after 1 s: the container believes them, or its
    // length says 2 s.
    QTest::newRow("jump of 900 s") << "damaged/pts-jump.mka" << -1.0 << 2300 << 2037;
    QTest::newRow("jump of 900 s past the length") << "damaged/pts-jump-bad-length.mka" << -1.0 << -1 << 2037;
    QTest::newRow("jump of 900 s past the length, seek to 97 %")
        << "damaged/pts-jump-bad-length.mka" << 0.97 << -1 << 2037;
    QTest::newRow("jump of 900 s past the length, seek to 30 %")
        << "damaged/pts-jump-bad-length.mka" << 0.3 << -1 << 2037;
    // A flipped bit in the sample time table: 2 s stated, 1.5 s of sound.
    QTest::newRow("m4a time table") << "damaged/stts-bitflip.m4a" << -1.0 << -1 << 1500;
    // Cut short: 2.04 s stated, 1.12 s of sound. Nothing follows a seek past the
    // sound: the target stays the position.
    QTest::newRow("truncated") << "damaged/truncated.mp3" << -1.0 << -1 << 1120;
    QTest::newRow("truncated, seek to 97 %") << "damaged/truncated.mp3" << 0.97 << -1 << 1976;
}

void TestMelvaneEngine::damagedTimesKeepThePositionInRange()
{
    QFETCH(QString, file);
    QFETCH(double, seek);
    QFETCH(int, maxMs);
    QFETCH(int, endMs);
    STEngine engine(4.0);
    QVERIFY(engine.Open(CTestMedia::Fixture(file)));
    const qint64 total = engine.demux->GetTotalMs();
    QVERIFY(total > 0);
    const qint64 limit = maxMs < 0 ? total : qMin<qint64>(maxMs, total);
    if (seek >= 0.0)
        engine.demux->Seek(seek);
    qint64 lowest = 0;
    qint64 highest = 0;
    auto finished = [&] {
        const qint64 position = engine.demux->GetPts();
        lowest = qMin(lowest, position);
        highest = qMax(highest, position);
        return engine.demux->GetState() == CMelvane::EN_FINISHED;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), kWaitMs);
    QVERIFY2(lowest >= 0 && highest <= limit,
             qPrintable(QStringLiteral("position %1..%2 ms on %3 ms").arg(lowest).arg(highest).arg(total)));
    // The end is where playing stopped, not the length the file states.
    QVERIFY2(qAbs(engine.demux->GetPts() - endMs) <= 100,
             qPrintable(QStringLiteral("ended at %1 ms, not about %2 ms").arg(engine.demux->GetPts()).arg(endMs)));
}

void TestMelvaneEngine::ffmpegWritesNothingToStandardError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray logPath = dir.filePath(QStringLiteral("stderr.txt")).toLocal8Bit();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int log = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(saved >= 0 && log >= 0);
    dup2(log, STDERR_FILENO);
    close(log);
    bool finishedAll = true;
    for (const char* name : {"damaged/random.mp3", "damaged/truncated.mp3", "damaged/stts-bitflip.m4a",
                             "damaged/pts-jump-bad-length.mka", "damaged/no-audio-stream.mkv"}) {
        STEngine engine(40.0);
        if (engine.Open(CTestMedia::Fixture(QLatin1String(name)))) {
            QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetState() == CMelvane::EN_FINISHED, kWaitMs);
            finishedAll = finishedAll && engine.demux->GetState() == CMelvane::EN_FINISHED;
        }
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QVERIFY(finishedAll);
    QFile written(QString::fromLocal8Bit(logPath));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    QVERIFY2(text.isEmpty(), text.left(400).constData());
}

void TestMelvaneEngine::closingLeavesTheSinkToClose()
{
    STEngine engine(1.0);
    QVERIFY(engine.Open(CTestMedia::Fixture(QStringLiteral("song.mp3"))));
    QTRY_VERIFY_WITH_TIMEOUT(engine.audio->BytesWritten() > 0, kWaitMs);
    const int clears = engine.audio->Clears();
    // Closing the sink drops its sound; a clear before it would restart it in vain.
    engine.demux->Close();
    QCOMPARE(engine.audio->Clears(), clears);
}

void TestMelvaneEngine::seekDropsTheOldTail_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<double>("fraction");
    QTest::newRow("forward while playing") << false << 0.7;
    QTest::newRow("backward while playing") << false << 0.1;
    QTest::newRow("while paused") << true << 0.5;
}

void TestMelvaneEngine::seekDropsTheOldTail()
{
    QFETCH(bool, paused);
    QFETCH(double, fraction);
    STEngine engine(1.0);
    QVERIFY(engine.Open(m_ramp));
    QCOMPARE(engine.demux->GetTotalMs(), qint64(30000));
    if (fraction < 0.3) {
        // Start late so a backward seek goes back in time.
        engine.demux->Seek(0.5);
    }
    QTRY_VERIFY_WITH_TIMEOUT(engine.audio->BytesWritten() > 8000 * 4, kWaitMs);
    if (paused) {
        engine.demux->SetPause(true);
        QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PAUSED));
    }
    const qint64 target = qint64(fraction * 30000);
    engine.demux->Seek(fraction);
    engine.audio->SetMarker(1);
    // At once: the position is the target, or just past it when playing went on.
    QVERIFY2(engine.demux->GetPts() >= target && engine.demux->GetPts() < target + 150,
             qPrintable(QString::number(engine.demux->GetPts())));
    QCOMPARE(engine.demux->GetState(), int(paused ? CMelvane::EN_PAUSED : CMelvane::EN_PLAYING));
    if (paused)
        engine.demux->SetPause(false);
    const qint64 before = engine.audio->BytesWritten();
    QTRY_VERIFY_WITH_TIMEOUT(engine.audio->BytesWritten() > before + 8000 * 4, kWaitMs);
    for (const CFakeAudioDevice::STWrite& write : engine.audio->Writes()) {
        if (write.marker != 1)
            continue;
        QVERIFY2(write.minLeft >= target,
                 qPrintable(QStringLiteral("sample of %1 ms after a seek to %2 ms").arg(write.minLeft).arg(target)));
    }
    // The clock runs on from the target and does not count dropped sound.
    const qint64 position = engine.demux->GetPts();
    QVERIFY2(position >= target && position < target + 1500, qPrintable(QString::number(position)));
}

void TestMelvaneEngine::seekWhileIdleChangesNothing()
{
    STEngine engine(1.0);
    engine.demux->Seek(0.5);
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_IDLE));
    QCOMPARE(engine.demux->GetPts(), qint64(0));
    engine.demux->SetPause(true);
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_IDLE));
}

void TestMelvaneEngine::pauseHoldsAndResumeContinues()
{
    STEngine engine(1.0);
    QVERIFY(engine.Open(m_ramp));
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > 300, kWaitMs);
    engine.demux->SetPause(true);
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PAUSED));
    QVERIFY(engine.audio->IsPaused());
    const qint64 written = engine.audio->BytesWritten();
    const qint64 position = engine.demux->GetPts();
    // Only time shows that nothing moves while paused.
    QTest::qWait(300);
    QCOMPARE(engine.audio->BytesWritten(), written);
    QCOMPARE(engine.demux->GetPts(), position);
    engine.demux->SetPause(false);
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PLAYING));
    QVERIFY(!engine.audio->IsPaused());
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > position + 200, kWaitMs);
    // Nothing was skipped: every write continues where the previous one ended.
    int16_t last = -1;
    for (const CFakeAudioDevice::STWrite& write : engine.audio->Writes()) {
        QVERIFY(write.minLeft >= last);
        QVERIFY(write.minLeft - last <= 1);
        last = write.maxLeft;
    }
}

void TestMelvaneEngine::aFailedOutputPausesWhereTheSoundStopped()
{
    STEngine engine(1.0);
    QVERIFY(engine.Open(m_ramp));
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > 300, kWaitMs);
    // The sound server went away: an error, not the end.
    engine.audio->SetFailed(true);
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_PAUSED), kWaitMs);
    QVERIFY(engine.audio->IsPaused());
    const qint64 position = engine.demux->GetPts();
    QVERIFY2(position > 300 && position < engine.demux->GetTotalMs(), qPrintable(QString::number(position)));
    // A resume while the output still fails pauses again.
    engine.demux->SetPause(false);
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_PAUSED), kWaitMs);
    // Once it works again, a resume plays on from there.
    engine.audio->SetFailed(false);
    engine.demux->SetPause(false);
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > position + 200, kWaitMs);
    QCOMPARE(engine.demux->GetState(), int(CMelvane::EN_PLAYING));
}

void TestMelvaneEngine::videoOnlyFilePlaysItsPictures()
{
    STEngine engine(1.0);
    QVERIFY(engine.Open(CTestMedia::Fixture(QStringLiteral("damaged/no-audio-stream.mkv")), 0));
    QCOMPARE(engine.demux->GetMediaKind(), int(Dvo::DvoDemux::KIND_VIDEO_ONLY));
    QCOMPARE(engine.video->GetWidth(), 64);
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    QCOMPARE(engine.video->GetImage().size(), QSize(64, 48));
}

void TestMelvaneEngine::theReaderSleepsWhileAVideoPlays()
{
    // Pictures in step with the sound: the video thread reads the audio clock by
    // itself, so the reader wakes for packets, controls and ends only; and a
    // picture waits for its time without polling the clock.
    STEngine engine(1.0);
    QVERIFY(engine.Open(CTestMedia::Fixture(QStringLiteral("video-3s.mkv")), Dvo::DvoDemux::MEDIA_LOCAL_VIDEO));
    QCOMPARE(engine.demux->GetMediaKind(), int(Dvo::DvoDemux::KIND_VIDEO_AUDIO));
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > 300, kWaitMs);
    // The whole file fits in the queues, so it has all been read by now: over a
    // second of playing, a reader on a timer would wake some fifty times.
    const int64_t before = engine.demux->GetReaderLoopPasses();
    const int64_t videoBefore = engine.demux->GetVideoLoopPasses();
    QTest::qWait(1000);
    const int64_t passes = engine.demux->GetReaderLoopPasses() - before;
    QVERIFY2(passes <= 2, qPrintable(QString::number(passes)));
    // Ten pictures a second, each waiting up to 100 ms for the sound's clock, which
    // moves in steps of 52 ms (an audio frame): a few looks at the clock each. A
    // thread that looked every few milliseconds would wake hundreds of times.
    const int64_t videoPasses = engine.demux->GetVideoLoopPasses() - videoBefore;
    QVERIFY2(videoPasses > 0 && videoPasses <= 60, qPrintable(QString::number(videoPasses)));
    // The pictures follow the sound to the end, the last ones included.
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), kWaitMs);
    QVERIFY2(engine.demux->GetPts() >= 2900, qPrintable(QString::number(engine.demux->GetPts())));
    QCOMPARE(engine.video->GetImage().size(), QSize(64, 48));
}

void TestMelvaneEngine::stalledSinkNeverBlocksCallers()
{
    // The sink takes one second of sound and then nothing; the queue fills up.
    // The file's packets are 4 KiB; the stalled decoder takes a few.
    constexpr int64_t kPacketBytes = 4096;
    constexpr int64_t kFullQueue = Dvo::DvoAudioThread::kMaxQueuedBytes - 8 * kPacketBytes;
    auto engine = std::make_unique<STEngine>(1.0);
    engine->audio->StallAfter(16000);
    QVERIFY(engine->Open(m_long));
    QTRY_VERIFY_WITH_TIMEOUT(engine->audio->BytesWritten() >= 16000, kWaitMs);
    // The demux thread reads up to the queue limit, and then waits for the queue
    // to fall to its low-water mark (the stalled decoder took a few packets). The
    // limit is the bytes here (64 packets of 4 KiB), not the 1000 packets: the
    // queue holds seconds of sound, not minutes.
    QTRY_VERIFY2_WITH_TIMEOUT(engine->demux->GetQueuedBytes() >= kFullQueue,
                              qPrintable(QStringLiteral("%1 bytes in %2 packets")
                                             .arg(engine->demux->GetQueuedBytes())
                                             .arg(engine->demux->GetQueuedPackets())),
                              kWaitMs);
    QVERIFY2(engine->demux->GetQueuedBytes() <= Dvo::DvoAudioThread::kMaxQueuedBytes,
             qPrintable(QString::number(engine->demux->GetQueuedBytes())));
    QVERIFY2(engine->demux->GetQueuedPackets() < Dvo::DvoDecodeThread::kMaxPackets / 4,
             qPrintable(QString::number(engine->demux->GetQueuedPackets())));

    QElapsedTimer timer;
    timer.start();
    engine->demux->SetPause(true);
    engine->demux->SetPause(false);
    engine->demux->Seek(0.25);
    engine->demux->Close();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    QVERIFY(engine->Open(m_long));
    QTRY_VERIFY_WITH_TIMEOUT(engine->demux->GetQueuedBytes() >= kFullQueue, kWaitMs);
    timer.restart();
    engine.reset();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_MAIN(TestMelvaneEngine)
#include "tst_melvane_engine.moc"
