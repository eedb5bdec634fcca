// The real audio output (PulseAudio) driven by the engine's threads: it starts
// once per open, survives calls from several threads, and shuts down cleanly.
#include "CMelvane.h"
#include "CTestMedia.h"
#include "DvoDemuxThread.h"
#include "QmlDvoVideoDevice.h"
#include "QtDvoAudioDevice.h"

#include "QuickExitTestMain.h"

#include <QAudioDeviceInfo>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

struct STRealEngine
{
    STRealEngine()
        : audio(std::make_unique<QtDvoAudioDevice>())
        , video(std::make_unique<QmlDvoVideoDevice>())
        , demux(std::make_unique<Dvo::DvoDemuxThread>(video.get(), audio.get()))
    {}
    ~STRealEngine() { demux.reset(); } // threads first, then the sinks
    bool Open(const QString& file) { return demux->Open(CTestMedia::Fixture(file).toUtf8().constData(), 1); }
    std::unique_ptr<QtDvoAudioDevice> audio;
    std::unique_ptr<QmlDvoVideoDevice> video;
    std::unique_ptr<Dvo::DvoDemuxThread> demux;
};

} // namespace

class TestMelvaneOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closingStartsNothing();
    void spectraArriveWhilePlaying();
    void seekAndPauseFromTheGuiWhileTheAudioThreadWrites();
    void nothingWakesWhileIdleOrPaused();
};

void TestMelvaneOutput::initTestCase()
{
    QVERIFY2(!QAudioDeviceInfo::defaultOutputDevice().isNull(),
             "no audio output device; start one with tools/audio-null-sink");
}

void TestMelvaneOutput::closingStartsNothing()
{
    STRealEngine engine;
    QVERIFY(engine.Open(QStringLiteral("tone-3s.mp3")));
    QCOMPARE(engine.audio->Starts(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > 100, 10000);
    // Stopping the output drops its sound; a restart before would be wasted.
    engine.demux->Close();
    QCOMPARE(engine.audio->Starts(), 1);
    QCOMPARE(engine.audio->GetFree(), 0);
}

void TestMelvaneOutput::spectraArriveWhilePlaying()
{
    STRealEngine engine;
    // Counted where they are sent, on the sink thread.
    std::atomic<int> spectra{0};
    std::atomic<int> windows{0};
    connect(
        engine.audio.get(), &QtDvoAudioDevice::newLeftSpectrum, this,
        [&](const QJsonArray& arr) {
            windows = arr.size();
            ++spectra;
        },
        Qt::DirectConnection);
    QVERIFY(engine.Open(QStringLiteral("song.mp3")));
    QTRY_VERIFY_WITH_TIMEOUT(spectra > 3, 10000);
    QCOMPARE(windows.load(), int(Dvo::DvoSpectrum::kWindows));
    engine.demux.reset(); // no more spectra once the lambda's variables go
}

void TestMelvaneOutput::seekAndPauseFromTheGuiWhileTheAudioThreadWrites()
{
    STRealEngine engine;
    QVERIFY(engine.Open(QStringLiteral("tone-3s.mp3")));
    for (int round = 0; round < 6; ++round) {
        const double fraction = (round % 3) * 0.3;
        engine.demux->Seek(fraction);
        engine.demux->SetPause(round % 2 == 1);
        engine.demux->SetPause(false);
        const qint64 target = qint64(fraction * double(engine.demux->GetTotalMs()));
        QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > target + 100, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), 15000);
    QCOMPARE(engine.demux->GetPts(), engine.demux->GetTotalMs());
}

namespace {

// Wake-ups of every engine thread, the sink's included.
int64_t Wakeups(STRealEngine& engine)
{
    return engine.demux->GetLoopPasses() + engine.audio->SinkWakeups();
}

// Wake-ups over one second, once whatever the last call set off has settled.
int64_t WakeupsOverASecond(STRealEngine& engine)
{
    QTest::qWait(300);
    const int64_t before = Wakeups(engine);
    QTest::qWait(1000);
    return Wakeups(engine) - before;
}

} // namespace

void TestMelvaneOutput::nothingWakesWhileIdleOrPaused()
{
    STRealEngine engine;
    // A player that has played nothing yet runs no thread at all.
    QVERIFY(!engine.demux->isRunning());
    QVERIFY(!engine.audio->SinkRunning());
    QVERIFY(!engine.demux->IsVideoThreadRunning());
    QCOMPARE(WakeupsOverASecond(engine), int64_t(0));

    QVERIFY(engine.Open(QStringLiteral("tone-3s.mp3")));
    QTRY_VERIFY_WITH_TIMEOUT(engine.demux->GetPts() > 200, 10000);
    // Sound only: no thread waits for pictures.
    QVERIFY(!engine.demux->IsVideoThreadRunning());
    engine.demux->SetPause(true);
    QCOMPARE(WakeupsOverASecond(engine), int64_t(0));

    // Played to its end, the output is left with nothing to do.
    engine.demux->SetPause(false);
    QTRY_COMPARE_WITH_TIMEOUT(engine.demux->GetState(), int(CMelvane::EN_FINISHED), 15000);
    QCOMPARE(WakeupsOverASecond(engine), int64_t(0));

    // Closed: nothing open any more.
    engine.demux->Close();
    QCOMPARE(WakeupsOverASecond(engine), int64_t(0));
}

CANTORA_QUICK_EXIT_TEST_MAIN(TestMelvaneOutput, QGuiApplication)
#include "tst_melvane_output.moc"
