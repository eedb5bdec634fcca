// The end of a cover on a sound server of its own, with a null sink at its default
// latency, where no other client lowers the latency (the recorder keeps the
// server's default): a PulseAudio daemon, or a PipeWire session with its PulseAudio
// server when MELVANE_TEST_SOUND_SERVER is "pipewire". The player must report the
// end only once the server has played everything, must always get there, and must
// survive the server going away.
// With MELVANE_TEST_SOUND_SERVER "pulseaudio-norewinds" the daemon's null sink never
// takes back what it mixed, so that its monitor hears all of it (see
// aSeekIntoTheLastMomentIsHeardWhole).
#include "CMelvane.h"
#include "CMonitorRecording.h"
#include "DvoPulseWatch.h"
#include "QtDvoAudioDevice.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "platform/ProcessExit.h"

namespace {

// A sound server of this test's own; every process started with PULSE_SERVER at
// Address() uses it. Stop() and Start() again restart it on the same socket.
class CPrivateSoundServer
{
public:
    virtual ~CPrivateSoundServer() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual QString Address() const = 0;
    virtual QString SinkName() const = 0;

    QByteArray Pactl(const QStringList& args) const
    {
        QProcess pactl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), Address());
        pactl.setProcessEnvironment(env);
        pactl.start(QStringLiteral("pactl"), args);
        if (!pactl.waitForFinished(10000))
            return QByteArray();
        return pactl.readAllStandardOutput();
    }
    // Answers on its socket with its sink in place.
    bool Answers() const
    {
        return Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
            .contains(SinkName().toUtf8());
    }
};

// A private PulseAudio daemon with a null sink, which may be told never to take back
// what it mixed.
class CPrivatePulseAudio : public CPrivateSoundServer
{
public:
    explicit CPrivatePulseAudio(bool noRewinds = false)
        : m_noRewinds(noRewinds)
    {}
    bool Start() override
    {
        if (!m_dir.isValid())
            return false;
        const QString root = m_dir.path();
        QDir().mkpath(root + QStringLiteral("/runtime"));
        QDir().mkpath(root + QStringLiteral("/state"));
        m_socket = root + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                        QStringLiteral("--log-target=file:%1/log").arg(root), QStringLiteral("--log-level=info"),
                        QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=%1").arg(m_socket),
                        QStringLiteral("-L"),
                        QStringLiteral("module-null-sink sink_name=%1%2")
                            .arg(SinkName(), m_noRewinds ? QStringLiteral(" norewinds=1") : QString())});
        if (!m_daemon.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            if (QFileInfo::exists(m_socket) && Answers())
                return true;
            if (m_daemon.waitForFinished(100))
                return false;
        }
        return false;
    }
    void Stop() override
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(10000);
        }
        QFile::remove(m_socket);
    }
    ~CPrivatePulseAudio() override { Stop(); }
    QString Address() const override { return QStringLiteral("unix:") + m_socket; }
    QString SinkName() const override { return QStringLiteral("playout"); }

private:
    bool m_noRewinds = false;
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_daemon;
};

// A private PipeWire session with its PulseAudio server and a null sink, as
// tools/pipewire-null-sink starts it.
class CPrivatePipeWire : public CPrivateSoundServer
{
public:
    bool Start() override
    {
        if (!m_dir.isValid())
            return false;
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(Tool(), {QStringLiteral("start"), m_dir.path()});
        if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return false;
        const QByteArray out = tool.readAllStandardOutput().trimmed();
        if (!out.startsWith("PULSE_SERVER="))
            return false;
        m_address = QString::fromUtf8(out.mid(int(qstrlen("PULSE_SERVER="))));
        return Answers();
    }
    void Stop() override
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(Tool(), {QStringLiteral("stop"), m_dir.path()});
        tool.waitForFinished(60000);
    }
    ~CPrivatePipeWire() override { Stop(); }
    QString Address() const override { return m_address; }
    QString SinkName() const override { return QStringLiteral("cantora_null"); }

private:
    static QString Tool() { return QStringLiteral(CANTORA_SOURCE_DIR "/tools/pipewire-null-sink"); }
    QTemporaryDir m_dir;
    QString m_address;
};

// Which server this run plays on: MELVANE_TEST_SOUND_SERVER names it ("pipewire";
// PulseAudio otherwise).
// A mono 16-bit PCM file: `silentMs` of silence, then `loudMs` of a loud tone that
// is loud from its first sample on.
// With `hiss`, the quiet part holds noise of that height, far below what a recording
// counts as sound, so that an encoder makes frames of a song's size of it.
bool WriteSilenceThenTone(const QString& path, int silentMs, int loudMs, int hiss = 0)
{
    constexpr int kRate = 44100;
    const int silent = kRate / 1000 * silentMs;
    const int loud = kRate / 1000 * loudMs;
    QByteArray pcm(2 * (silent + loud), '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    QRandomGenerator noise(36);
    for (int i = 0; hiss > 0 && i < silent; ++i)
        samples[i] = qint16(int(noise.bounded(2 * hiss + 1)) - hiss);
    for (int i = 0; i < loud; ++i) {
        // A square wave: every sample at full height, the first included.
        samples[silent + i] = qint16((i / 50) % 2 == 0 ? 16000 : -16000);
    }
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), pcm.size());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

std::unique_ptr<CPrivateSoundServer> MakeServer()
{
    if (qgetenv("MELVANE_TEST_SOUND_SERVER") == "pipewire")
        return std::make_unique<CPrivatePipeWire>();
    return std::make_unique<CPrivatePulseAudio>(qgetenv("MELVANE_TEST_SOUND_SERVER") == "pulseaudio-norewinds");
}

} // namespace

class TestMelvanePlayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theEndComesOnceTheServerPlayedItAll_data();
    void theEndComesOnceTheServerPlayedItAll();
    void aSeekIntoTheLastMomentStillEnds();
    void aServerRestartIsAnErrorNotACrash();
    void pauseAndResumeInTheLastSecond();
    void aSeekIsHeardFromWhereItLands();
    void aSeekIntoTheLastMomentIsHeardWhole_data();
    void aSeekIntoTheLastMomentIsHeardWhole();
    void cleanupTestCase();
    // A file left playing by a row that failed would sound in the recordings of the rows after it.
    void cleanup() { m_player->CloseFile(); }

private:
    std::unique_ptr<CPrivateSoundServer> m_server = MakeServer();
    CMelvane* m_player = nullptr;
};

void TestMelvanePlayout::initTestCase()
{
    QVERIFY2(m_server->Start(), "the private sound server did not start");
    // Before anything in this process talks to a sound server.
    qputenv("PULSE_SERVER", m_server->Address().toUtf8());
    m_player = CMelvane::GetInstance();
}

void TestMelvanePlayout::cleanupTestCase()
{
    delete m_player;
    m_player = nullptr;
}

void TestMelvanePlayout::theEndComesOnceTheServerPlayedItAll_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("seekMs"); // -1: played from its start
    // What is heard, from the decoded samples: the container's length also counts the
    // encoder's 25 ms lead-in, which the decoder drops.
    QTest::addColumn<qint64>("soundMs");
    // PCM for the seek: in an MP3 the demuxer places a seek by an estimate, up to a few
    // frames away from the time asked for, and the sound left is that much shorter.
    QTest::newRow("seek 2 s before the end") << "tone-3s.wav" << qint64(1000) << qint64(2000);
    QTest::newRow("whole 3 s file") << "tone-3s.mp3" << qint64(-1) << qint64(3000);
    QTest::newRow("whole 3 s PCM file") << "tone-3s.wav" << qint64(-1) << qint64(3000);
    QTest::newRow("whole 0.3 s file") << "short-300ms.mp3" << qint64(-1) << qint64(300);
}

void TestMelvanePlayout::theEndComesOnceTheServerPlayedItAll()
{
    QFETCH(QString, file);
    QFETCH(qint64, seekMs);
    QFETCH(qint64, soundMs);
    // All that the sink plays, from before any sound: nothing else plays on this
    // server. At the server's default, the recorder leaves the sink's latency as it is.
    CMonitorRecording recording;
    QVERIFY2(recording.StartSource(m_server->SinkName() + QStringLiteral(".monitor")),
             "parec could not record the sink");
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > 0, 30000);
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/") + file, true);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(m_player->Play());
    const qint64 total = m_player->GetFileTime();
    QVERIFY(total > 0);
    if (seekMs >= 0) {
        // From before the call: the seek resumes playing before it returns.
        sinceStart.restart();
        QVERIFY(m_player->Seek(seekMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, soundMs + 10000);
    const qint64 elapsed = sinceStart.elapsed();
    // The history row answers the end by pausing at once.
    m_player->SetPause(true);
    // No sound can have been played out before it was started.
    QVERIFY2(elapsed >= soundMs - 30,
             qPrintable(QStringLiteral("finished %1 ms after the start of %2 ms of sound").arg(elapsed).arg(soundMs)));
    // The position is the end of what was played.
    QVERIFY2(qAbs(m_player->GetCurPlayTime() - total) <= 100,
             qPrintable(QStringLiteral("%1 of %2 ms").arg(m_player->GetCurPlayTime()).arg(total)));
    // Whatever comes next may close the file at once. Closing drops what the sink
    // still holds of the stream and has not played, and that never reaches the
    // recording: all of the sound must have been played by the end. Recorded on
    // until whatever was on its way has surely arrived.
    m_player->CloseFile();
    const qint64 atEnd = recording.RecordedMs();
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > atEnd + 1000, 30000);
    // A file played from its start is heard whole. (With a seek, the sound before
    // it is heard too, for as long as it took.)
    if (seekMs < 0) {
        const qint64 heard = recording.LoudMs();
        QVERIFY2(heard >= soundMs - 60 && heard <= soundMs + 200,
                 qPrintable(QStringLiteral("%1 ms heard of %2 ms").arg(heard).arg(soundMs)));
    }
}

void TestMelvanePlayout::aSeekIntoTheLastMomentStillEnds()
{
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/song.wav"), true);
    QVERIFY(m_player->Play());
    const qint64 total = m_player->GetFileTime();
    QVERIFY(total > 1000);
    for (int round = 0; round < 20; ++round) {
        const qint64 target = total - 150 + qint64(QRandomGenerator::global()->bounded(150));
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        QVERIFY(m_player->Seek(target));
        if (m_player->GetPlayState() != CMelvane::EN_PLAYING)
            m_player->SetPause(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 10000);
        // A stream left below the server's pre-buffer would never end, and one the
        // player gave up on ends only after a stall of its watch's period without
        // progress. One that plays ends once the server played it: after what its
        // sink still held and the sound left, a few hundred milliseconds on an idle
        // machine. Any end before a stall period has passed is not a give-up, however
        // long a loaded machine kept the player's threads waiting.
        const qint64 elapsed = sinceSeek.elapsed();
        const QString what = QStringLiteral("round %1: finished %2 ms after a seek to %3 of %4 ms")
                                 .arg(round)
                                 .arg(elapsed)
                                 .arg(target)
                                 .arg(total);
        QVERIFY2(elapsed < Dvo::DvoPlayOut::kStallUs / 1000, qPrintable(what));
        QVERIFY2(elapsed >= total - target - 30, qPrintable(what));
    }
    m_player->CloseFile();
}

void TestMelvanePlayout::aServerRestartIsAnErrorNotACrash()
{
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/tone-20s.mp3"), true);
    QVERIFY(m_player->Play());
    const qint64 total = m_player->GetFileTime();
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurPlayTime() >= 1000, 30000);
    // The server goes away mid-play and a new one takes its socket, as an upgrade or
    // a restart of the user's session does.
    m_server->Stop();
    QVERIFY2(m_server->Start(), "the sound server did not start again");
    // An error, not the end: paused where the sound stopped, as after a close.
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_PAUSED, 30000);
    const qint64 at = m_player->GetCurPlayTime();
    QVERIFY2(at >= 900 && at < total, qPrintable(QStringLiteral("%1 of %2 ms").arg(at).arg(total)));
    // Closing touches nothing of the failed output.
    m_player->CloseFile();
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PAUSED);

    // The next file plays on the server that is there now, and is heard whole.
    CMonitorRecording recording;
    QVERIFY2(recording.StartSource(m_server->SinkName() + QStringLiteral(".monitor")),
             "parec could not record the sink");
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > 0, 30000);
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/tone-3s.wav"), true);
    QVERIFY(m_player->Play());
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 30000);
    m_player->CloseFile();
    const qint64 atEnd = recording.RecordedMs();
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > atEnd + 1000, 30000);
    const qint64 heard = recording.LoudMs();
    QVERIFY2(heard >= 3000 - 60 && heard <= 3000 + 200,
             qPrintable(QStringLiteral("%1 ms heard of 3000 ms").arg(heard)));
}

void TestMelvanePlayout::pauseAndResumeInTheLastSecond()
{
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/tone-3s.wav"), true);
    QVERIFY(m_player->Play());
    const qint64 total = m_player->GetFileTime();
    QVERIFY(total > 1000);
    QRandomGenerator* random = QRandomGenerator::global();
    for (int round = 0; round < 30; ++round) {
        QVERIFY(m_player->Seek(total - 800));
        if (m_player->GetPlayState() != CMelvane::EN_PLAYING)
            m_player->SetPause(false);
        // Pauses of sound being played: before the first sound after the seek, the
        // end waits for the seek's own start (the sink may keep the new stream waiting
        // for what it mixed ahead), which the bound below is not about.
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_player->GetCurPlayTime() > total - 800 || m_player->GetPlayState() != CMelvane::EN_PLAYING,
            qPrintable(QStringLiteral("round %1: still playing at %2 ms of %3 ms, 10 s after the seek")
                           .arg(round)
                           .arg(m_player->GetCurPlayTime())
                           .arg(total)),
            10000);
        // One to three pauses, each at a moment of its own in the last second.
        const int flips = 1 + int(random->bounded(3));
        for (int flip = 0; flip < flips; ++flip) {
            const qint64 at = qMin(total - 100, m_player->GetCurPlayTime() + qint64(random->bounded(150)));
            QTRY_VERIFY_WITH_TIMEOUT(
                m_player->GetCurPlayTime() >= at || m_player->GetPlayState() != CMelvane::EN_PLAYING, 10000);
            if (m_player->GetPlayState() != CMelvane::EN_PLAYING)
                break;
            m_player->SetPause(true);
            m_player->SetPause(false);
        }
        const qint64 left = total - m_player->GetCurPlayTime();
        QElapsedTimer sinceResume;
        sinceResume.start();
        QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 10000);
        // After what was left of the sound, the output's own buffer and a little
        // more; a stream left waiting for its pre-buffer would end only when its
        // stall is noticed, seconds later.
        const qint64 elapsed = sinceResume.elapsed();
        QVERIFY2(elapsed <= left + QtDvoAudioDevice::kBufferMs + 200,
                 qPrintable(QStringLiteral("round %1: the end came %2 ms after the last resume, with %3 ms left")
                                .arg(round)
                                .arg(elapsed)
                                .arg(left)));
    }
}

void TestMelvanePlayout::aSeekIsHeardFromWhereItLands()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("silence-then-tone.wav"));
    QVERIFY(WriteSilenceThenTone(file, 1000, 2000));
    CMonitorRecording recording;
    QVERIFY2(recording.StartSource(m_server->SinkName() + QStringLiteral(".monitor")),
             "parec could not record the sink");
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > 0, 30000);
    m_player->SetCurFile(file, true);
    QVERIFY(m_player->Play());
    // Onto the first loud sample: from there on every sample is loud.
    QVERIFY(m_player->Seek(qint64(1000)));
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 30000);
    m_player->CloseFile();
    const qint64 atEnd = recording.RecordedMs();
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > atEnd + 1000, 30000);
    const qint64 heard = recording.LoudMs();
    QVERIFY2(heard >= 2000 - 40 && heard <= 2000 + 200,
             qPrintable(QStringLiteral("%1 ms heard of 2000 ms").arg(heard)));
}

void TestMelvanePlayout::aSeekIntoTheLastMomentIsHeardWhole_data()
{
    QTest::addColumn<QString>("codec"); // ffmpeg's encoder; empty: the PCM file itself
    QTest::addColumn<int>("quietMs");
    // The first seek leaves this much; each next one this much less.
    QTest::addColumn<int>("firstLeftMs");
    QTest::addColumn<int>("stepMs");
    QTest::newRow("PCM") << QString() << 20000 << 145 << 20;
    // A lossless file keeps every sample where it was, so what is left after a seek
    // is known to the sample; its frames hold about 100 ms each, and the last frames
    // of the file are where a demuxer that searches for a frame may find none.
    QTest::newRow("FLAC") << QStringLiteral("flac") << 20000 << 145 << 20;
    // A few milliseconds are still sound to play out, also where the server reports
    // no latency and the output counts almost nothing unplayed.
    QTest::newRow("PCM, 9 to 2 ms left") << QString() << 20000 << 9 << 1;
}

void TestMelvanePlayout::aSeekIntoTheLastMomentIsHeardWhole()
{
    // Not on the PulseAudio daemon's null sink, whose monitor cannot hear it: a seek's
    // new stream joins a sink that already mixed its next 460 ms and handed them to its
    // monitor (a null sink's monitor passes on what it mixes at once); the server takes
    // that block back to let the new stream in and mixes it again, sound included, and
    // the monitor drops the second mixing (its log: "Rewound 88232 bytes", the stream
    // emptied in the same millisecond, the end 460 ms later). A device plays the block
    // as mixed the second time. The null sink of the "pulseaudio-norewinds" run never
    // takes anything back, so there all of it is heard. MELVANE_TEST_KNOWN_OPEN=1 runs
    // it on the null sink that does.
    const QByteArray server = qgetenv("MELVANE_TEST_SOUND_SERVER");
    if (server != "pipewire" && server != "pulseaudio-norewinds" && qgetenv("MELVANE_TEST_KNOWN_OPEN") != "1")
        QSKIP("the null sink's monitor drops sound mixed into a block the sink took back; runs on PipeWire "
              "and on a null sink without rewinds (MELVANE_TEST_SOUND_SERVER=pulseaudio-norewinds)");
    QFETCH(QString, codec);
    QFETCH(int, quietMs);
    QFETCH(int, firstLeftMs);
    QFETCH(int, stepMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Quiet, then loud for longer than the part sought into: every sample from the
    // seek point on is loud.
    QString file = dir.filePath(QStringLiteral("quiet-then-tone.wav"));
    QVERIFY(WriteSilenceThenTone(file, quietMs, 300, 60));
    if (!codec.isEmpty()) {
        const QString encoded = dir.filePath(QStringLiteral("quiet-then-tone.flac"));
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-i"), file, QStringLiteral("-ac"), QStringLiteral("2"),
                      QStringLiteral("-c:a"), codec, encoded});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QVERIFY(ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0);
        file = encoded;
    }
    CMonitorRecording recording;
    QVERIFY2(recording.StartSource(m_server->SinkName() + QStringLiteral(".monitor")),
             "parec could not record the sink");
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > 0, 30000);
    m_player->SetCurFile(file, true);
    QVERIFY(m_player->Play());
    const qint64 total = m_player->GetFileTime();
    QVERIFY(total > 1000);
    // The first seek the moment after Play, then seek after seek, each the moment the
    // one before has ended, as a user clicking near the end does: whatever an end
    // declared too early left unplayed would be dropped by the next seek and go
    // missing from the recording.
    qint64 left = 0;
    QStringList heardBy;
    for (int round = 0; round < 8; ++round) {
        const qint64 target = total - firstLeftMs + stepMs * round;
        QVERIFY(m_player->Seek(target));
        if (m_player->GetPlayState() != CMelvane::EN_PLAYING)
            m_player->SetPause(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 10000);
        left += total - target;
        // For the message: the recording lags behind, so this is roughly by round.
        heardBy << QString::number(recording.LoudMs());
    }
    m_player->CloseFile();
    const qint64 atEnd = recording.RecordedMs();
    QTRY_VERIFY_WITH_TIMEOUT(recording.RecordedMs() > atEnd + 1000, 30000);
    // A 10 ms window that holds any of the tone counts whole: up to 20 ms more a
    // round, and at least one window for each round, however little it left.
    const qint64 heard = recording.LoudMs();
    const qint64 least = qMax<qint64>(left - 40, 8 * 10);
    QVERIFY2(heard >= least && heard <= left + 200,
             qPrintable(QStringLiteral("%1 ms heard of the %2 ms left after 8 seeks (by each end: %3)")
                            .arg(heard)
                            .arg(left)
                            .arg(heardBy.join(QStringLiteral(", ")))));
}

int main(int argc, char** argv)
{
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        TestMelvanePlayout test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // The audio engine's own teardown at exit can abort on a late server event.
    Platform::EndProcess(rc);
}
#include "tst_melvane_playout.moc"
