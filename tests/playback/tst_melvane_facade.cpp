// The exported player and its media controller, driven as the program drives
// them, with a simulated sink: signal order, the progress timer, the end of a
// file, closing, the media list and shutting down while the sink is stuck.
#include "CFakeAudioDevice.h"
#include "CMelvane.h"
#include "CTestMedia.h"
#include "VideoControl.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Waits for what must happen (a sound's end, bytes written, an answer): a safety net that only
// a hang reaches, never a bound on the machine's speed.
static constexpr int kWaitMs = 30000;

// Drives CMelvane and VideoControl through their public calls while a CFakeAudioDevice takes the
// place of the sink, and checks signals, states, times and what reaches the sink. Before each test
// a factory is installed that builds the sink at the current m_speed and keeps a pointer to it in
// m_sink, so a test sets the speed before anything opens a device. The player tests keep their
// instance in m_player, which cleanup deletes, while the VideoControl tests use a local object.
// Waits on QTRY macros let the event loop run, so timer ticks and the end of a file can arrive.
class TestMelvaneFacade : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void singleton();
    void signalOrder_data();
    void signalOrder();
    void progressWhilePlayingAndOnceMoreAtTheEnd();
    void progressResumesAfterPause();
    void seekByMilliseconds();
    void seekWithNothingOpen();
    void closeTwice();
    void playAgainRestarts();
    void destroyWhilePlayingIntoAStuckSink();
    void mediaList();
    void coverPictureReachesTheVideoSink();

private:
    // A member, not a local, because a failed QCOMPARE or QVERIFY returns from the test at once
    // and cleanup must still find the player to delete.
    CMelvane* m_player = nullptr;
    // The sink the factory made last, null until a device is asked for. It is never deleted here,
    // so tests use it only after a successful Play().
    CFakeAudioDevice* m_sink = nullptr;
    double m_speed = 1.0;
};

void TestMelvaneFacade::init()
{
    m_speed = 1.0;
    // The lambda reads m_speed when it is called, not when it is installed, so a test can still
    // change the speed after init.
    VideoControl::SetAudioDeviceFactory([this] {
        m_sink = new CFakeAudioDevice(m_speed);
        return m_sink;
    });
}

void TestMelvaneFacade::cleanup()
{
    // Deleting null does nothing, so tests that never made a player, or deleted it and reset the
    // pointer, pass through here too.
    delete m_player;
    m_player = nullptr;
    m_sink = nullptr;
    // The installed lambda captures this, so it is replaced by an empty factory before the test
    // object can go away.
    VideoControl::SetAudioDeviceFactory({});
}

// The first instance stays out of m_player: if a check fails early, owner deletes it as its child,
// and cleanup does not delete it a second time.
void TestMelvaneFacade::singleton()
{
    QObject owner;
    CMelvane* first = CMelvane::GetInstance(&owner);
    QCOMPARE(first->parent(), &owner);
    // Asking again without a parent must return the same object.
    QCOMPARE(CMelvane::GetInstance(), first);
    QCOMPARE(first->GetPlayState(), CMelvane::EN_IDLE);
    QCOMPARE(first->GetFileTime(), qint64(0));
    QVERIFY(first->GetCurFile().isEmpty());
    // A QObject leaves its parent's child list when it is deleted, so owner does not delete it
    // again at the end of the test.
    delete first;
    // A new instance may be made once the old one is gone.
    m_player = CMelvane::GetInstance();
    QVERIFY(m_player);
}

// Each row is a script of steps, the signals expected in order, and the final state. A signal is
// written as its kind, a colon and the file it carried, so "stop:" with nothing after it means an
// empty file name.
void TestMelvaneFacade::signalOrder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<CMelvane::ENPlayState>("state");
    const QString a = CTestMedia::Fixture(QStringLiteral("song.mp3"));
    const QString b = CTestMedia::Fixture(QStringLiteral("song.ogg"));
    const QString missing = CTestMedia::Fixture(QStringLiteral("no-such-file.mp3"));
    // Play() announces itself even when there is nothing to play, with an empty name.
    QTest::newRow("play with no file") << QStringList{"play"} << QStringList{"play:"} << CMelvane::EN_IDLE;
    QTest::newRow("empty path") << QStringList{"set:"} << QStringList{} << CMelvane::EN_IDLE;
    // The missing path is not kept: setting it sends a stop, but the play that follows carries an
    // empty name.
    QTest::newRow("missing file") << QStringList{"set:" + missing, "play"} << QStringList{"stop:", "play:"}
                                  << CMelvane::EN_IDLE;
    QTest::newRow("set and play") << QStringList{"set:" + a, "play"} << QStringList{"stop:", "play:" + a}
                                  << CMelvane::EN_PLAYING;
    QTest::newRow("pause and resume") << QStringList{"set:" + a, "play", "pause", "resume"}
                                      << QStringList{"stop:", "play:" + a, "stop:" + a, "play:" + a}
                                      << CMelvane::EN_PLAYING;
    // The second set stops the file being replaced, so its stop carries a, and only the next play
    // carries b.
    QTest::newRow("replace the file") << QStringList{"set:" + a, "play", "set:" + b, "play"}
                                      << QStringList{"stop:", "play:" + a, "stop:" + a, "play:" + b}
                                      << CMelvane::EN_PLAYING;
    // Closing ends in EN_PAUSED, not EN_IDLE, and adds no stop to the list.
    QTest::newRow("close sends nothing") << QStringList{"set:" + a, "play", "close"}
                                         << QStringList{"stop:", "play:" + a} << CMelvane::EN_PAUSED;
    QTest::newRow("pause when idle") << QStringList{"pause"} << QStringList{"stop:"} << CMelvane::EN_IDLE;
}

void TestMelvaneFacade::signalOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, signals_);
    QFETCH(CMelvane::ENPlayState, state);
    m_player = CMelvane::GetInstance();
    QStringList seen;
    // The list is compared straight after the steps without running the event loop, so the signals
    // must be delivered during the calls themselves.
    connect(m_player, &CMelvane::SignalPlay, this, [&seen](const QString& file) { seen << "play:" + file; });
    connect(m_player, &CMelvane::SignalStop, this, [&seen](const QString& file) { seen << "stop:" + file; });
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("set:")))
            m_player->SetCurFile(step.mid(4), true);
        else if (step == QLatin1String("play"))
            m_player->Play();
        else if (step == QLatin1String("pause"))
            m_player->SetPause(true);
        else if (step == QLatin1String("resume"))
            m_player->SetPause(false);
        else if (step == QLatin1String("close"))
            m_player->CloseFile();
    }
    QCOMPARE(seen, signals_);
    QCOMPARE(m_player->GetPlayState(), state);
}

void TestMelvaneFacade::progressWhilePlayingAndOnceMoreAtTheEnd()
{
    m_speed = 2.0;
    m_player = CMelvane::GetInstance();
    QList<int> statesAtProgress;
    QList<double> values;
    connect(m_player, &CMelvane::SignalCurPlayProgress, this, [&](double value) {
        // The state is noted together with each value, so the ticks sent while playing can be told
        // from the one sent after the end.
        values << value;
        statesAtProgress << int(m_player->GetPlayState());
    });
    QVERIFY(!m_player->Play()); // nothing to play: no timer
    QTest::qWait(250);
    QVERIFY(values.isEmpty());

    m_player->SetCurFile(CTestMedia::Fixture(QStringLiteral("song.mp3")), true);
    QVERIFY(m_player->Play());
    QTRY_COMPARE_WITH_TIMEOUT(int(m_player->GetPlayState()), int(CMelvane::EN_FINISHED), kWaitMs);
    // The state turns to finished before the closing tick is delivered, so that tick needs a wait
    // of its own.
    QTRY_COMPARE_WITH_TIMEOUT(statesAtProgress.count(int(CMelvane::EN_FINISHED)), 1, kWaitMs);
    // Only time shows that no tick follows.
    QTest::qWait(300);
    // Every 100 ms while playing (about 1 s at double speed), then exactly once
    // after playing stopped, and never again.
    QVERIFY2(values.size() >= 6, qPrintable(QString::number(values.size())));
    QCOMPARE(statesAtProgress.count(int(CMelvane::EN_FINISHED)), 1);
    QCOMPARE(statesAtProgress.last(), int(CMelvane::EN_FINISHED));
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values[i] >= values[i - 1]);
    // The last value need not be exactly 1.0, while the play time below must equal the file time
    // exactly.
    QVERIFY(values.last() > 0.7 && values.last() <= 1.0);
    QCOMPARE(m_player->GetCurPlayTime(), m_player->GetFileTime());
}

void TestMelvaneFacade::progressResumesAfterPause()
{
    m_player = CMelvane::GetInstance();
    QSignalSpy progress(m_player, &CMelvane::SignalCurPlayProgress);
    m_player->SetCurFile(CTestMedia::Fixture(QStringLiteral("song.mp3")), true);
    QVERIFY(m_player->Play());
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 2, kWaitMs);
    m_player->SetPause(true);
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PAUSED);
    QTest::qWait(250); // one last tick
    // Counted only after the wait, so the tick that may follow the pause belongs to the baseline.
    // The next 300 ms, three timer periods, must then add nothing.
    const int paused = progress.count();
    QTest::qWait(300);
    QCOMPARE(progress.count(), paused);
    m_player->SetPause(false);
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= paused + 2, kWaitMs);
}

void TestMelvaneFacade::seekByMilliseconds()
{
    m_player = CMelvane::GetInstance();
    m_player->SetCurFile(CTestMedia::Fixture(QStringLiteral("song.flac")), true);
    QVERIFY(m_player->Play());
    QCOMPARE(m_player->GetFileTime(), qint64(2000));
    // The qint64 cast picks the millisecond overload; a double would pick the other one.
    QVERIFY(m_player->Seek(qint64(1500)));
    // The clock runs on while playing, so a range is allowed here. After the paused seek below it
    // stands still and must read exactly 500.
    QVERIFY(m_player->GetCurPlayTime() >= 1500 && m_player->GetCurPlayTime() < 1650);
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PLAYING);
    m_player->SetPause(true);
    QVERIFY(m_player->Seek(qint64(500)));
    QCOMPARE(m_player->GetCurPlayTime(), qint64(500));
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PAUSED);
}

void TestMelvaneFacade::seekWithNothingOpen()
{
    m_player = CMelvane::GetInstance();
    // With nothing open both overloads report success, yet state and time stay as they were.
    QVERIFY(m_player->Seek(qint64(1000)));
    QVERIFY(m_player->Seek(0.5));
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_IDLE);
    QCOMPARE(m_player->GetCurPlayTime(), qint64(0));
}

void TestMelvaneFacade::closeTwice()
{
    m_player = CMelvane::GetInstance();
    m_player->CloseFile(); // nothing open
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_IDLE);
    m_player->SetCurFile(CTestMedia::Fixture(QStringLiteral("song.mp3")), true);
    QVERIFY(m_player->Play());
    m_player->CloseFile();
    // Unlike the close before any file was set, this one leaves EN_PAUSED, and a second close does
    // not change that.
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PAUSED);
    QVERIFY(m_player->GetCurFile().isEmpty());
    QCOMPARE(m_player->GetFileTime(), qint64(0));
    m_player->CloseFile();
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PAUSED);
    QVERIFY(!m_player->Play());
}

void TestMelvaneFacade::playAgainRestarts()
{
    // Its samples are their own time in ms, so what the sink is given shows where playing went on.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ramp = dir.filePath(QStringLiteral("ramp.wav"));
    QVERIFY(CTestMedia::WriteTimeRampWav(ramp, 8000, 2, 5));
    m_player = CMelvane::GetInstance();
    m_player->SetCurFile(ramp, true);
    QVERIFY(m_player->Play());
    // Playing must get past 400 ms first, so that a return to the start is clearly visible in the
    // clock and in the sink's writes.
    QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurPlayTime() > 400, kWaitMs);
    const qint64 before = m_player->GetCurPlayTime();
    QVERIFY(m_player->Play());
    QCOMPARE(m_player->GetPlayState(), CMelvane::EN_PLAYING);
    // The clock starts over (only a stall of the whole wait since would carry it past).
    QVERIFY2(m_player->GetCurPlayTime() < before,
             qPrintable(QStringLiteral("%1 ms after %2 ms").arg(m_player->GetCurPlayTime()).arg(before)));
    // After sound from past 400 ms, the sink is given the first 50 ms again.
    auto restarted = [this] {
        // Walks the writes in order. The opening ones also hold samples below 50, so they count
        // only after a write has reached 400: with maxLeft 40, then 420, then a write with minLeft
        // 0, the first is skipped, the second sets late and the third returns true.
        bool late = false;
        for (const CFakeAudioDevice::STWrite& write : m_sink->Writes()) {
            if (write.maxLeft >= 400)
                late = true;
            else if (late && write.minLeft < 50)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restarted(), kWaitMs);
}

void TestMelvaneFacade::destroyWhilePlayingIntoAStuckSink()
{
    m_player = CMelvane::GetInstance();
    m_player->SetCurFile(CTestMedia::Fixture(QStringLiteral("song.m4a")), true);
    QVERIFY(m_player->Play());
    // The sink must have taken sound before it is stalled, so that the stall hits a running
    // playback.
    QTRY_VERIFY_WITH_TIMEOUT(m_sink->BytesWritten() > 0, kWaitMs);
    m_sink->StallAfter(0);
    // Time for the audio thread to run into the stuck sink; nothing announces it.
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    // Pausing, resuming and deleting must all return while the sink is stuck; the limit below
    // covers the three together.
    m_player->SetPause(true);
    m_player->SetPause(false);
    delete m_player;
    m_player = nullptr;
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestMelvaneFacade::mediaList()
{
    VideoControl control;
    QSignalSpy lists(&control, &VideoControl::newMediaList);
    QSignalSpy indices(&control, &VideoControl::updateListIndex);
    QSignalSpy colors(&control, &VideoControl::newColor);
    const QString mp3 = CTestMedia::Fixture(QStringLiteral("song.mp3"));
    const QString ogg = CTestMedia::Fixture(QStringLiteral("song.ogg"));
    const QString wav = CTestMedia::Fixture(QStringLiteral("song.wav"));
    // Of these four paths only two enter the list, since the second mp3 is a duplicate and
    // gone.mp3 does not exist. With the wav added next the list holds three, and each call sends
    // one newMediaList.
    control.addNewMediaToList({mp3, ogg, mp3, CTestMedia::Fixture(QStringLiteral("gone.mp3"))}, 1);
    control.addNewMediaToList({wav}, 1);
    QCOMPARE(lists.count(), 2);
    const QJsonArray view = lists.last().first().toJsonArray();
    QCOMPARE(view.size(), 3);
    QCOMPARE(view.at(1).toObject().value("name").toString(), QStringLiteral("song.ogg"));
    QCOMPARE(view.at(1).toObject().value("type").toInt(), 1);

    // Stepping wraps around both ways; every successful open sends the colours.
    QVERIFY(control.openMedia(2));
    // From index 2 of three entries the next is 0, and stepping back from 0 gives 2 again. With
    // the first open that makes three successful opens, hence three index and three colour
    // signals.
    QVERIFY(control.nextMedia());
    QCOMPARE(control.GetCurrentIndex(), 0);
    QVERIFY(control.prevMedia());
    QCOMPARE(control.GetCurrentIndex(), 2);
    QCOMPARE(control.getNowMediaName(), QStringLiteral("song.wav"));
    QCOMPARE(indices.count(), 3);
    QCOMPARE(colors.count(), 3);
    QVERIFY(!control.openMedia(7));
    QCOMPARE(colors.count(), 3);

    // An index past the end changes nothing, so only the second call removes an entry.
    control.deleteMediaInList(9);
    control.deleteMediaInList(0);
    QCOMPARE(control.GetMediaList().size(), 2);
    // Deleting does not move the current index: it is still 2 while only 0 and 1 are left, which
    // is why playNow() fails below.
    QCOMPARE(control.GetCurrentIndex(), 2);
    QVERIFY(!control.playNow()); // the index stayed past the shortened list
    control.clearMediaList();
    QVERIFY(control.GetCurFilePath().isEmpty());
    QCOMPARE(control.getNowMediaType(), 0);
}

void TestMelvaneFacade::coverPictureReachesTheVideoSink()
{
    VideoControl control;
    QSignalSpy refresh(&control, &VideoControl::callQmlRefeshImg);
    QVERIFY(control.openMedia(CTestMedia::Fixture(QStringLiteral("song-cover.mp3")), 1));
    QCOMPARE(control.GetMediaKind(), 2);
    QCOMPARE(control.getTitlePage().size(), QSize(64, 64));
    QCOMPARE(refresh.count(), 1);
    QVERIFY(control.openMedia(CTestMedia::Fixture(QStringLiteral("song.mp3")), 1));
    // A file without a picture sends no refresh, but the earlier picture must still be cleared.
    QCOMPARE(refresh.count(), 1);
    QVERIFY(control.getTitlePage().isNull());
}

// Supplies main() with an application object, which timers and queued signals need. The .moc file
// is included because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestMelvaneFacade)
#include "tst_melvane_facade.moc"
