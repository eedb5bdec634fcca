// Plays a fixture to the end through the real audio output (PulseAudio), with
// the library linked the way the program links it.
#include "CMelvane.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "platform/ProcessExit.h"

// Waits for what must happen (a sound's end, bytes written, an answer): a safety net that only
// a hang reaches, never a bound on the machine's speed.
static constexpr int kWaitMs = 30000;

namespace {

// Records what one of this process's output streams plays, as 16 kHz mono.
// Only that stream: other programs may play into the same server meanwhile.
class CMonitorRecording
{
public:
    static constexpr int kRate = 16000;
    static constexpr int kWindowMs = 10;

    // The index of this process's newest playback stream, or -1. A stream closed
    // just before may still be listed; indices only grow.
    static int OwnStream()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!pactl.waitForFinished(10000))
            return -1;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        int index = -1;
        int newest = -1;
        for (const QString& raw : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("Sink Input #")))
                index = line.mid(12).toInt();
            else if (line == QStringLiteral("application.process.id = \"%1\"").arg(pid))
                newest = qMax(newest, index);
        }
        return newest;
    }

    bool Start(int stream)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_pcm.append(m_process.readAllStandardOutput()); });
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--monitor-stream=%1").arg(stream), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        return m_process.waitForStarted(10000);
    }
    ~CMonitorRecording()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 RecordedMs() const { return qint64(m_pcm.size()) / 2 * 1000 / kRate; }
    // Milliseconds of the recording that hold sound (10 ms windows above a floor).
    qint64 LoudMs() const
    {
        const int window = kRate * kWindowMs / 1000;
        const auto* samples = reinterpret_cast<const qint16*>(m_pcm.constData());
        const int count = m_pcm.size() / 2;
        qint64 loud = 0;
        for (int start = 0; start + window <= count; start += window) {
            double energy = 0.0;
            for (int i = start; i < start + window; ++i)
                energy += double(samples[i]) * samples[i];
            if (std::sqrt(energy / window) > 500.0)
                loud += kWindowMs;
        }
        return loud;
    }

private:
    QProcess m_process;
    QByteArray m_pcm;
};

} // namespace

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
    QVERIFY2(recording.Start(stream), "parec could not record the output stream");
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

