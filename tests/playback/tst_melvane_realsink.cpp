// Plays a fixture to the end through the real audio output (PulseAudio), with
// the library linked the way the program links it.
#include "CMelvane.h"
#include "CMonitorRecording.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "platform/ProcessExit.h"

// Waits for what must happen (a sound's end, bytes written, an answer): a safety net that only
// a hang reaches, never a bound on the machine's speed.
static constexpr int kWaitMs = 30000;

class TestMelvaneRealSink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void seekAndPauseOnTheRealOutput();
    void theLastSoundIsHeard_data();
    void theLastSoundIsHeard();
    void cleanupTestCase();

private:
    CMelvane* m_player = nullptr;
};

void TestMelvaneRealSink::initTestCase()
{
    // No device is a failure here, not a reason to skip: CI starts a null sink.
    QVERIFY2(!QAudioDeviceInfo::defaultOutputDevice().isNull(),
             "no audio output device; start one with tools/audio-null-sink");
    // Making the player starts no thread: the engine's start with the first file.
    const int threads = QDir(QStringLiteral("/proc/self/task")).count();
    m_player = CMelvane::GetInstance();
    QCOMPARE(QDir(QStringLiteral("/proc/self/task")).count(), threads);
}

void TestMelvaneRealSink::cleanupTestCase()
{
    QElapsedTimer timer;
    timer.start();
    delete m_player;
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestMelvaneRealSink::playsToTheEnd_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("mp3") << "song.mp3";
    QTest::newRow("mono wav") << "mono.wav";
}

void TestMelvaneRealSink::playsToTheEnd()
{
    QFETCH(QString, file);
    const QString path = QStringLiteral(MELVANE_FIXTURES_DIR "/") + file;
    QSignalSpy progress(m_player, &CMelvane::SignalCurPlayProgress);
    m_player->SetCurFile(path, true);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(m_player->Play());
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PLAYING);
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurPlayTime() > 500, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, kWaitMs);
    // Played in real time, give or take the output's buffer.
    QVERIFY2(timer.elapsed() > 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(m_player->GetCurPlayTime() > 1300);
    QVERIFY(progress.count() >= 10);
}

void TestMelvaneRealSink::seekAndPauseOnTheRealOutput()
{
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/song.flac"), true);
    QVERIFY(m_player->Play());
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurPlayTime() > 200, kWaitMs);
    QVERIFY(m_player->Seek(qint64(1000)));
    QVERIFY(m_player->GetCurPlayTime() >= 1000 && m_player->GetCurPlayTime() < 1150);
    // Playing goes on from the target, never from before it.
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurPlayTime() > 1100, kWaitMs);
    m_player->SetPause(true);
    const qint64 paused = m_player->GetCurPlayTime();
    QVERIFY2(paused >= 1100 && paused <= 2000, qPrintable(QString::number(paused)));
    // Only time shows that nothing moves while paused.
    QTest::qWait(300);
    QCOMPARE(m_player->GetCurPlayTime(), paused);
    m_player->SetPause(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, kWaitMs);
}

void TestMelvaneRealSink::theLastSoundIsHeard_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("soundMs");
    QTest::newRow("3 s tone") << "tone-3s.mp3" << 3000;
    QTest::newRow("0.3 s tone, shorter than the output's buffer") << "short-300ms.mp3" << 300;
}

void TestMelvaneRealSink::theLastSoundIsHeard()
{
    QFETCH(QString, file);
    QFETCH(int, soundMs);
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/") + file, true);
    // Paused, and started over while paused: the output's stream is then a new one
    // that has played nothing, so the recording of it starts before any sound. (A
    // pause alone may come after the server took a short file whole into its sink,
    // which a recording attached to the stream afterwards never sees.)
    QVERIFY(m_player->Play());
    m_player->SetPause(true);
    QVERIFY(m_player->Seek(qint64(0)));
    int stream = -1;
    QTRY_VERIFY_WITH_TIMEOUT((stream = CMonitorRecording::OwnStream()) >= 0, kWaitMs);
    CMonitorRecording recording;
    QVERIFY2(recording.Start(stream, 20), "parec could not record the output stream");
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > 50, kWaitMs);
    m_player->SetPause(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, kWaitMs);
    // The history row answers the end by pausing: nothing may be left to play.
    m_player->SetPause(true);
    const qint64 position = m_player->GetCurPlayTime();
    // Record on until whatever was still on its way has surely arrived.
    const qint64 atEnd = recording.RecordedMs();
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > atEnd + 700, kWaitMs);
    const qint64 heard = recording.LoudMs();
    QVERIFY2(heard >= soundMs - 60 && heard <= soundMs + 200,
             qPrintable(QStringLiteral("%1 ms heard of %2 ms").arg(heard).arg(soundMs)));
    QCOMPARE(position, m_player->GetFileTime());
    m_player->CloseFile();
}

int main(int argc, char** argv)
{
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        TestMelvaneRealSink test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // The audio engine's own teardown at exit can abort on a late server event.
    Platform::EndProcess(rc);
}
#include "tst_melvane_realsink.moc"
