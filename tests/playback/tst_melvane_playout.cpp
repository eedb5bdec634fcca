// The end of a cover on a sound server of its own: a PulseAudio daemon started
// for this test with a null sink at its default latency, where no other client
// (no recorder) lowers the latency. The player must report the end only once the
// server has played everything, and must always get there.
#include "CMelvane.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ProcessExit.h"

namespace {

// A private PulseAudio daemon; every process started with Environment() uses it.
class CPrivateSoundServer
{
public:
    bool Start()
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
                        QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=playout")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            if (QFileInfo::exists(m_socket) && Pactl({QStringLiteral("info")}).contains("playout"))
                return true;
            if (m_daemon.waitForFinished(100))
                return false;
        }
        return false;
    }
    ~CPrivateSoundServer()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(10000);
        }
    }
    QString Address() const { return QStringLiteral("unix:") + m_socket; }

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

    // Microseconds of sound the server still holds in the buffers of this
    // process's streams, not yet given to the sink; -1 when no stream is listed.
    // (The sink's own latency is listed beside it, but that is the sink's: it is
    // reported whether or not the stream has anything in it.)
    qint64 UnplayedUs() const
    {
        const QString pid = QString::number(QCoreApplication::applicationPid());
        qint64 buffer = 0;
        qint64 total = -1;
        for (const QString& raw : QString::fromUtf8(Pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}))
                                      .split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1String("Sink Input #"))) {
                buffer = 0;
            } else if (line.startsWith(QLatin1String("Buffer Latency:"))) {
                buffer = line.section(QLatin1Char(' '), 2, 2).toDouble();
            } else if (line == QStringLiteral("application.process.id = \"%1\"").arg(pid)) {
                total = qMax<qint64>(0, total) + buffer;
            }
        }
        return total;
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_daemon;
};

} // namespace

class TestMelvanePlayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theEndComesOnceTheServerPlayedItAll_data();
    void theEndComesOnceTheServerPlayedItAll();
    void aSeekIntoTheLastMomentStillEnds();
    void cleanupTestCase();

private:
    CPrivateSoundServer m_server;
    CMelvane* m_player = nullptr;
};

void TestMelvanePlayout::initTestCase()
{
    QVERIFY2(m_server.Start(), "the private PulseAudio daemon did not start");
    // Before anything in this process talks to a sound server.
    qputenv("PULSE_SERVER", m_server.Address().toUtf8());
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
    QTest::newRow("whole 0.3 s file") << "short-300ms.mp3" << qint64(-1) << qint64(300);
}

void TestMelvanePlayout::theEndComesOnceTheServerPlayedItAll()
{
    QFETCH(QString, file);
    QFETCH(qint64, seekMs);
    QFETCH(qint64, soundMs);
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
    // Nothing was left in the server for the pause to drop.
    const qint64 unplayedUs = m_server.UnplayedUs();
    QVERIFY2(unplayedUs >= 0 && unplayedUs <= 30000,
             qPrintable(QStringLiteral("%1 us still unplayed at the end").arg(unplayedUs)));
    // The position is the end of what was played.
    QVERIFY2(qAbs(m_player->GetCurPlayTime() - total) <= 100,
             qPrintable(QStringLiteral("%1 of %2 ms").arg(m_player->GetCurPlayTime()).arg(total)));
    m_player->CloseFile();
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
        // A stream left below the server's pre-buffer would never end. One that
        // plays ends once the server played it: after the sound left, and after
        // the sink's latency, which at its default approaches a second on its own
        // and grows on a loaded machine; a bound far above that tells the two apart.
        const qint64 elapsed = sinceSeek.elapsed();
        const QString what = QStringLiteral("round %1: finished %2 ms after a seek to %3 of %4 ms")
                                 .arg(round)
                                 .arg(elapsed)
                                 .arg(target)
                                 .arg(total);
        QVERIFY2(elapsed < 5000, qPrintable(what));
        QVERIFY2(elapsed >= total - target - 30, qPrintable(what));
        // Ended because it was heard, not given up: the server holds nothing more.
        const qint64 unplayedUs = m_server.UnplayedUs();
        QVERIFY2(unplayedUs >= 0 && unplayedUs <= 30000,
                 qPrintable(what + QStringLiteral(", %1 us still unplayed").arg(unplayedUs)));
    }
    m_player->CloseFile();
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
