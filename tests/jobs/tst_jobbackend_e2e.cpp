// The job back end against the real stand-in program: a driver uploads a real song and gets a
// playable MP3 in the cover folder; the stand-in's switches bring every other outcome.
#include "AnalyticsRecorder.h"
#include "CDataBuriedPointManager.h"
#include "CHandleOBJect.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "TempAppFolder.h"
#include "TestPaths.h"
#include "StandInProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Generous: transcoding on a loaded machine; only a hang reaches it.
constexpr int kWaitMs = 60000;
// The watch of the one row about an unanswered request; every other row keeps the product's
// own watch, so an upload, a transcode and a download on a loaded machine are never cut short.
constexpr int kSilentWatchMs = 3000;

// What ffprobe makes of a file: "<format> <duration in seconds>", empty when it cannot read it.
QString Probe(const QString& path)
{
    // Prints the bare values one per line, without section wrappers or key names, so that the
    // output can be split by position.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=format_name,duration"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    // waitForFinished() also returns false when ffprobe could not be started, so a machine without
    // it gets the same empty answer as an unreadable file.
    if (!probe.waitForFinished(kWaitMs) || probe.exitCode() != 0)
        return QString();
    // simplified() turns the line break between the two values into one space and drops the last
    // one: "mp3\n12.5\n" becomes "mp3 12.5", the form the caller splits.
    return QString::fromUtf8(probe.readAllStandardOutput()).simplified();
}

// Analytics stay in the process: the test talks to nothing but the stand-in.
STTaskParam Param(const QString& fixture)
{
    STTaskParam param;
    param.filePath = TestPaths::FixturePath(fixture);
    // The plus sign is deliberate input: query decoding can turn a bare one into a space, so the
    // address goes through the requests with a character that needs care.
    param.email = QStringLiteral("ann+covers@example.com");
    param.singerId = 7;
    return param;
}

} // namespace

class TestJobBackEnd : public QObject
{
    Q_OBJECT

    CAnalyticsRecorder m_analytics;

private slots:
    // The recorder is a member of the test object and is handed over as a plain pointer, so
    // cleanupTestCase() takes it out again before the object goes. Registering the enums lets
    // signal arguments of these types be stored and read back as values.
    void initTestCase()
    {
        CDataBuriedPointManager::SetClient(&m_analytics);
        qRegisterMetaType<ENTaskType>("ENTaskType");
        qRegisterMetaType<ENTaskError>("ENTaskError");
    }

    void cleanupTestCase() { CDataBuriedPointManager::SetClient(nullptr); }

    // Runs before each data row, so a comparison with m_analytics.sent sees the events of that row
    // alone.
    void init() { m_analytics.sent.clear(); }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        // Undoes the short watch of the "silent" row; 0 stands for the product's own setting.
        CRequestNetworkData::SetWatchMsForTesting(0);
    }

    void songBecomesAPlayableCover_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("mp3") << QString("audio/song.mp3");
        QTest::newRow("flac") << QString("audio/song.flac");
        QTest::newRow("wma") << QString("audio/song.wma");
    }

    void songBecomesAPlayableCover()
    {
        QFETCH(QString, fixture);
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        STStandInProcess standIn;
        QVERIFY(standIn.start({"--cover-delay", "100"}));
        qputenv("CANTORA_AI_ORIGIN", standIn.origin.toUtf8());

        CHandleOBJect driver;
        QSignalSpy success(&driver, &CHandleOBJect::SignalRequestSuccessful);
        QSignalSpy fail(&driver, &CHandleOBJect::SignalRequestFail);
        driver.RequestCover(Param(fixture));
        // wait() reacts to a signal that arrives while it runs; the second half accepts one that
        // was emitted before, inside RequestCover().
        QVERIFY(success.wait(kWaitMs) || !success.isEmpty());
        QCOMPARE(fail.size(), 0);
        QCOMPARE(success[0][0].value<ENTaskType>(), TASK_COVER);
        const QString path = success[0][1].toString();
        QCOMPARE(QFileInfo(path).absolutePath() + '/', folder.musicDir() + "/Welbrix Cantora/AI Cover/");
        // The real clock names the file here, so only the shape can be checked, for instance
        // "2024-05-01 13-05-09.mp3". The anchors make the pattern cover the whole name.
        QVERIFY2(QFileInfo(path).fileName().contains(
                     QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}\\.mp3$")),
                 qPrintable(path));
        const QStringList probed = Probe(path).split(' ');
        // A failed probe gives an empty string, which splits into one empty part. The size check
        // stops there, before probed[1] is read.
        QCOMPARE(probed.size(), 2);
        QCOMPARE(probed[0], QString("mp3"));
        // Text that is no number converts to 0 and fails as well, so a file with a valid header
        // but no measurable length does not pass.
        QVERIFY2(probed[1].toDouble() > 0.5, qPrintable(probed[1]));
    }

    void otherAnswersOfTheStandIn_data()
    {
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QString>("expected"); // "fail e", "queue n"
        QTest::addColumn<QStringList>("events");
        // The number after "fail" is the ENTaskError value. A refusal carries a status that ends
        // up in the event's name, here 1001; the "failing" and "silent" rows expect a failure but
        // no event.
        QTest::newRow("refused") << QStringList{"--cover-refuse"} << "fail 1" << QStringList{"Fail-1001"};
        QTest::newRow("queued") << QStringList{"--cover-queue", "2"} << "queue 2" << QStringList{};
        QTest::newRow("failing") << QStringList{"--cover-fail", "3"} << "fail 1" << QStringList{};
        QTest::newRow("silent") << QStringList{"--cover-silent"} << "fail 2" << QStringList{};
        // The empty switch list is also what makes the test body pick the README instead of a
        // song, so another row without switches would upload the README too.
        QTest::newRow("no audio") << QStringList{} << "fail 1" << QStringList{"Fail-1002"};
    }

    void otherAnswersOfTheStandIn()
    {
        QFETCH(QStringList, switches);
        QFETCH(QString, expected);
        QFETCH(QStringList, events);
        CTempAppFolder folder;
        STStandInProcess standIn;
        QVERIFY(standIn.start(QStringList{"--cover-delay", "0"} + switches));
        qputenv("CANTORA_AI_ORIGIN", standIn.origin.toUtf8());
        // Only an unanswered request needs the watch to end it; the others are answered at once.
        if (switches.contains(QStringLiteral("--cover-silent")))
            CRequestNetworkData::SetWatchMsForTesting(kSilentWatchMs);

        CHandleOBJect driver;
        // The three signals share one list, so a single comparison checks the kind of outcome, its
        // number and that no second signal came along with it.
        QStringList heard;
        connect(&driver, &CHandleOBJect::SignalRequestFail, this,
                [&](ENTaskType, ENTaskError e) { heard << QString("fail %1").arg(int(e)); });
        connect(&driver, &CHandleOBJect::SiganlQueuePos, this,
                [&](ENTaskType, int n) { heard << QString("queue %1").arg(n); });
        connect(&driver, &CHandleOBJect::SignalRequestSuccessful, this, [&] { heard << "success"; });
        // "no audio": bytes the stand-in cannot transcode.
        const QString fixture = switches.isEmpty() ? "audio/README" : "audio/song.wav";
        driver.RequestCover(Param(fixture));
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, kWaitMs);
        QCOMPARE(heard, QStringList{expected});
        QCOMPARE(m_analytics.sent, events);
        // Both forms of "no cover" pass: the folder was not created, or it was created and holds
        // nothing.
        QVERIFY(!QDir(CRequestCallBackTask::CoverFolder()).exists()
                || QDir(CRequestCallBackTask::CoverFolder()).isEmpty());
    }

    void failuresEndAfterTheirCount()
    {
        CTempAppFolder folder;
        STStandInProcess standIn;
        QVERIFY(standIn.start({"--cover-delay", "0", "--cover-fail", "1"}));
        qputenv("CANTORA_AI_ORIGIN", standIn.origin.toUtf8());
        CHandleOBJect driver;
        QSignalSpy success(&driver, &CHandleOBJect::SignalRequestSuccessful);
        QSignalSpy fail(&driver, &CHandleOBJect::SignalRequestFail);
        driver.RequestCover(Param("audio/song.ogg"));
        QTRY_COMPARE_WITH_TIMEOUT(fail.size(), 1, kWaitMs);
        driver.RequestCover(Param("audio/song.ogg"));
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, kWaitMs);
        // The fail spy has listened through both uploads, so a count still at 1 shows that the
        // second one succeeded without another failure on the way.
        QCOMPARE(fail.size(), 1);
    }

    void queueRoundTrip()
    {
        STStandInProcess standIn;
        QVERIFY(standIn.start({}));
        qputenv("CANTORA_AI_ORIGIN", standIn.origin.toUtf8());
        CHandleOBJect first;
        CHandleOBJect second;
        QSignalSpy firstQueue(&first, &CHandleOBJect::SiganlQueuePos);
        QSignalSpy secondQueue(&second, &CHandleOBJect::SiganlQueuePos);
        STTaskParam other = Param("audio/song.wav");
        // The two jobs have the same song and singer; the address is all that differs between
        // them.
        other.email = QStringLiteral("bo@example.com");
        first.RequestEnqueue(Param("audio/song.wav"));
        // The first job must be in the queue before the second is sent; otherwise either could
        // take place 0 and the position 1 expected below would be a matter of luck.
        QTRY_COMPARE_WITH_TIMEOUT(firstQueue.size(), 1, kWaitMs);
        second.RequestEnqueue(other);
        QTRY_COMPARE_WITH_TIMEOUT(secondQueue.size(), 1, kWaitMs);
        QCOMPARE(secondQueue[0][1].toInt(), 1);
        first.RequestDequeue(Param("audio/song.wav"));
        // The dequeue is followed through the pending count, since the case listens for no signal
        // of it. Asking for the position before it has ended could still give 1.
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        second.RequestQueuePosition(other);
        QTRY_COMPARE_WITH_TIMEOUT(secondQueue.size(), 2, kWaitMs);
        QCOMPARE(secondQueue[1][0].value<ENTaskType>(), TASK_QUEUE_POS);
        // One job was ahead and has left, so the second moves from 1 to 0.
        QCOMPARE(secondQueue[1][1].toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestJobBackEnd)
#include "tst_jobbackend_e2e.moc"
