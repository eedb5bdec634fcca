// Plays a fixture to the end through the real audio output (PulseAudio), with
// the library linked the way the program links it.
#include "CMelvane.h"

#include <QAudioDeviceInfo>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "platform/ProcessExit.h"

class TestMelvaneRealSink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void seekAndPauseOnTheRealOutput();
    void cleanupTestCase();

private:
    CMelvane* m_player = nullptr;
};

void TestMelvaneRealSink::initTestCase()
{
    // No device is a failure here, not a reason to skip: CI starts a null sink.
    QVERIFY2(!QAudioDeviceInfo::defaultOutputDevice().isNull(),
             "no audio output device; start one with tools/audio-null-sink");
    m_player = CMelvane::GetInstance();
}

void TestMelvaneRealSink::cleanupTestCase()
{
    QElapsedTimer timer;
    timer.start();
    delete m_player;
    QVERIFY(timer.elapsed() < 2000);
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
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurPlayTime() > 500, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 6000);
    // Played in real time, give or take the output's buffer.
    QVERIFY2(timer.elapsed() > 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(m_player->GetCurPlayTime() > 1300);
    QVERIFY(progress.count() >= 10);
}

void TestMelvaneRealSink::seekAndPauseOnTheRealOutput()
{
    m_player->SetCurFile(QStringLiteral(MELVANE_FIXTURES_DIR "/song.flac"), true);
    QVERIFY(m_player->Play());
    QTest::qWait(300);
    QVERIFY(m_player->Seek(qint64(1000)));
    QVERIFY(m_player->GetCurPlayTime() >= 1000 && m_player->GetCurPlayTime() < 1150);
    QTest::qWait(200);
    const qint64 afterSeek = m_player->GetCurPlayTime();
    // Never before the target; ahead by at most the time waited plus what the
    // output pulls into its buffer at once (a null sink takes it all in one go).
    QVERIFY2(afterSeek >= 1000 && afterSeek < 1900, qPrintable(QString::number(afterSeek)));
    m_player->SetPause(true);
    QTest::qWait(100);
    const qint64 paused = m_player->GetCurPlayTime();
    QTest::qWait(300);
    QCOMPARE(m_player->GetCurPlayTime(), paused);
    m_player->SetPause(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->GetPlayState(), CMelvane::EN_FINISHED, 4000);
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
