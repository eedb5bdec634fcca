// A history job's state machine on its own, without a row or any other widget: the state
// table of its operations, the simulated progress and the one-hour limit, then whole runs
// through the real driver against a scripted AI service.
#include "AiServiceAnswers.h"
#include "AnalyticsRecorder.h"
#include "CAccountManager.h"
#include "CDataBuriedPointManager.h"
#include "CHandleOBJect.h"
#include "CHistoryInfoRW.h"
#include "CHistoryJob.h"
#include "CRequestNetworkData.h"
#include "LogFormat.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Upper limit in milliseconds for waits on the service, well above kWatchMs so that a request can
// time out within one wait.
constexpr int kWaitMs = 20000;
// Short enough for the time-out cases, far above any answer of the test server.
constexpr int kWatchMs = 1500;

} // namespace

// Lets a route be a column of run_data(). It has to stand outside any namespace and before the
// first use of the type.
Q_DECLARE_METATYPE(STRoute)

class TestHistoryJob : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    // Holds the song that is uploaded and the log.
    CTempAppFolder m_folder;
    // Stands in for the analytics client and keeps the names of the events in the order they were
    // sent.
    CAnalyticsRecorder m_events;
    QObject m_owner;
    // Read each time a job asks whether the host can be reached, so a case can change it after
    // Services() has been called.
    bool m_hostUp = true;
    // Counts the times a job would have shown the network box; no box is made.
    int m_boxes = 0;
    // Each case's own: retries without their pause, a quick queue pace, the local time.
    std::shared_ptr<CHistoryJob::STTiming> m_timing;

    CHistoryJob::STServices Services()
    {
        CHistoryJob::STServices services;
        services.isHostReachable = [this]() { return m_hostUp; };
        services.showNetworkBox = [this]() { ++m_boxes; };
        services.timing = m_timing;
        return services;
    }

    // Makes a record that is not in the history store. Number, node id and name advance with every
    // call, so the first one is node-1 with the name Song1, and no two records of a run share a
    // cover file.
    QSharedPointer<STHistoryInfo> Record(int state)
    {
        auto data = QSharedPointer<STHistoryInfo>::create();
        data->nodeid = QStringLiteral("node-%1").arg(++m_nodes);
        data->nodename = QStringLiteral("Song%1").arg(m_nodes);
        data->cardname = QStringLiteral("Anna");
        data->singerId = 12;
        data->filepath = m_folder.path(QStringLiteral("song.mp3"));
        data->RecordStatus = state;
        return data;
    }

    // Starts a waiting job through `driver`: true once it is live and its upload has reached
    // the service.
    bool StartLive(CHistoryJob& job, CHandleOBJect& driver)
    {
        // The job needs its driver and its record before Start().
        job.SetHandle(&driver);
        job.SetData(Record(STATUS_WAITING));
        job.Start();
        // The job has to be live as soon as Start() returns; only the upload's arrival is waited
        // for. init() has cleared the requests, so the first one is this job's.
        return job.IsLive() && m_server.waitForRequests(1, kWaitMs);
    }

    // Counts the recorded requests with exactly this path; an empty method matches any.
    int Count(const QString& path, const QByteArray& method = QByteArray()) const
    {
        int n = 0;
        for (const STRecordedRequest& request : m_server.requests())
            n += request.path == path && (method.isEmpty() || request.method == method) ? 1 : 0;
        return n;
    }

    // Not reset between cases, which keeps the names in Record() unique.
    int m_nodes = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // The driver's signals carry these types; a queued connection can only deliver types that
        // are registered.
        qRegisterMetaType<ENTaskType>("ENTaskType");
        qRegisterMetaType<ENTaskError>("ENTaskError");
        // QFile::copy() does not overwrite, so this relies on the folder being new.
        QVERIFY(QFile::copy(TestPaths::FixturePath(QStringLiteral("audio/song.mp3")),
                            m_folder.path(QStringLiteral("song.mp3"))));
        LogInit(L"history.log", m_folder.path(QStringLiteral("log")).toStdWString().c_str());
        CDataBuriedPointManager::SetClient(&m_events);
        QVERIFY(CAccountManager::GetInstance(nullptr)->SignInLocally(QStringLiteral("ann@example.com")));
        QVERIFY(CHistoryInfoRW::GetInstance(&m_owner));
    }

    // m_events belongs to the test object and is about to go, so the manager must not keep a
    // pointer to it.
    void cleanupTestCase() { CDataBuriedPointManager::SetClient(nullptr); }

    void init()
    {
        // A restart for every case, so nothing an earlier case left unanswered carries over.
        m_server.stop();
        QVERIFY(m_server.start());
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Json(R"({"message":"Success"})"));
        // Read after the start above, since the origin belongs to the running server.
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
        // A new object for each case, so the moved clock of oneHourLimit() does not reach the next
        // one.
        m_timing = std::make_shared<CHistoryJob::STTiming>();
        m_timing->autoRetryDelayMs = [](int) { return 0; };
        m_timing->queuePollMs = 50;
        // The count of automatic retries lives outside the job; a remainder from an earlier case
        // would change how many uploads the next one makes.
        ClearAutoTryAgainCount();
        m_hostUp = true;
        m_boxes = 0;
        m_events.sent.clear();
    }

    void cleanup()
    {
        // Whatever happened, no widget was ever made.
        QVERIFY(QApplication::allWidgets().isEmpty());
        // A last request, such as the dequeue of a job that just ended, may still be under way; it
        // has to finish before the next case restarts the server.
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
    }

    // The user's and the account's operations from every state, without a driver.
    void stateTable_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("retried");     // Retry() accepts it
        QTest::addColumn<int>("afterRetry");   // the state then
        QTest::addColumn<bool>("signedOut");   // FailOnSignOut() takes it
        QTest::addColumn<int>("afterSignOut"); // the state then
        // No state is accepted by both operations: Retry() takes only the two ended without a
        // cover, sign-out takes only the unfinished ones, and done is left alone by both.
        QTest::newRow("done") << int(STATUS_DONE) << false << int(STATUS_DONE) << false << int(STATUS_DONE);
        QTest::newRow("waiting") << int(STATUS_WAITING) << false << int(STATUS_WAITING) << true << int(STATUS_FAILED);
        QTest::newRow("2") << 2 << false << 2 << true << int(STATUS_FAILED);
        QTest::newRow("uploading") << int(STATUS_COVER) << false << int(STATUS_COVER) << true << int(STATUS_FAILED);
        QTest::newRow("enqueuing") << int(STATUS_ENQUEUE) << false << int(STATUS_ENQUEUE) << true << int(STATUS_FAILED);
        QTest::newRow("queued") << int(STATUS_QUEUE_POS) << false << int(STATUS_QUEUE_POS) << true
                                << int(STATUS_FAILED);
        QTest::newRow("failed") << int(STATUS_FAILED) << true << int(STATUS_WAITING) << false << int(STATUS_FAILED);
        QTest::newRow("timed out") << int(STATUS_TIMEOUT) << true << int(STATUS_WAITING) << false
                                   << int(STATUS_TIMEOUT);
    }

    void stateTable()
    {
        QFETCH(int, state);
        QFETCH(bool, retried);
        QFETCH(int, afterRetry);
        QFETCH(bool, signedOut);
        QFETCH(int, afterSignOut);
        {
            CHistoryJob job(Services());
            // Without a record the job counts as done, so both operations refuse instead of
            // reaching for data.
            QCOMPARE(job.State(), int(STATUS_DONE));
            QVERIFY(!job.Retry());
            QVERIFY(!job.FailOnSignOut());
            job.SetData(Record(state));
            QCOMPARE(job.Retry(), retried);
            QCOMPARE(job.State(), afterRetry);
        }
        {
            // A fresh job and record, because Retry() may have changed the state of the first.
            CHistoryJob job(Services());
            job.SetData(Record(state));
            QCOMPARE(job.FailOnSignOut(), signedOut);
            QCOMPARE(job.State(), afterSignOut);
            QVERIFY(!job.IsLive());
        }
        // Nothing of this reaches the service: no job went out.
        QCOMPARE(m_server.requests().size(), 0);
    }

    // One tick from a state and a progress: the simulated progress and what the bar is told.
    void tick_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<float>("before");
        QTest::addColumn<float>("after");
        QTest::addColumn<bool>("told");
        // The steps change on the way: 0.2 a tick from 0, 0.1 from 50 and 0.2 again from 88.
        QTest::newRow("uploading, start") << int(STATUS_COVER) << 0.0f << 0.2f << true;
        QTest::newRow("uploading, past half") << int(STATUS_COVER) << 50.0f << 50.1f << true;
        QTest::newRow("uploading, past 88") << int(STATUS_COVER) << 88.0f << 88.2f << true;
        // Another step would pass 100, so the value stays, yet the bar is still told. The two
        // states below, at their own limits, stay silent.
        QTest::newRow("uploading, at the end") << int(STATUS_COVER) << 99.95f << 99.95f << true;
        QTest::newRow("enqueuing") << int(STATUS_ENQUEUE) << 66.0f << 66.1f << true;
        // Enqueuing may not reach past 88, so the progress stands there until the state changes.
        QTest::newRow("enqueuing, at 88") << int(STATUS_ENQUEUE) << 88.0f << 88.0f << false;
        QTest::newRow("queued") << int(STATUS_QUEUE_POS) << 70.0f << 70.2f << true;
        // 98.9 is less than one step of 0.2 below the limit of 99, so it does not move.
        QTest::newRow("queued, at 99") << int(STATUS_QUEUE_POS) << 98.9f << 98.9f << false;
        QTest::newRow("waiting") << int(STATUS_WAITING) << 10.0f << 10.0f << false;
        QTest::newRow("timed out") << int(STATUS_TIMEOUT) << 10.0f << 10.0f << false;
        QTest::newRow("failed") << int(STATUS_FAILED) << 10.0f << 10.0f << false;
    }

    void tick()
    {
        QFETCH(int, state);
        QFETCH(float, before);
        QFETCH(float, after);
        QFETCH(bool, told);
        CHistoryJob job(Services());
        job.SetData(Record(state));
        // Puts the job right at the point of interest instead of ticking up to it.
        job.SetProgress(before);
        QSignalSpy advanced(&job, &CHistoryJob::SignalProgressAdvanced);
        job.Tick();
        // QCOMPARE allows floats a small relative difference, so 50.0 + 0.1 need not match 50.1 to
        // the last bit.
        QCOMPARE(job.Progress(), after);
        QCOMPARE(advanced.size(), told ? 1 : 0);
        if (told)
            QCOMPARE(advanced.first().first().toFloat(), after);
        QCOMPARE(job.State(), state);
    }

    // Past the hour a running job times out, is dropped from the queue and fails for good.
    void oneHourLimit()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        // Replaces the short limit from init(), under which the unanswered upload would time out
        // and be retried before the hour is tested.
        CRequestNetworkData::SetWatchMsForTesting(60000);
        // Declared before the job, so the job that points to it is destroyed first.
        CHandleOBJect driver;
        CHistoryJob job(Services());
        QVERIFY(StartLive(job, driver));
        QCOMPARE(job.State(), int(STATUS_COVER));
        QSignalSpy timedOut(&job, &CHistoryJob::SignalTimedOut);
        QSignalSpy failed(&job, &CHistoryJob::SignalFailed);
        // With the real clock the job is seconds old, and a tick must not end it.
        job.Tick();
        QCOMPARE(timedOut.size(), 0);
        // One second past the hour, fixed once, so the clock stands still for the ticks that
        // follow.
        const QDateTime later = QDateTime::currentDateTime().addSecs(3601);
        m_timing->clock = [later]() { return later; };
        job.Tick();
        // The state stays at timed out although SignalFailed is sent as well; that keeps the two
        // endings apart for whoever reads the record.
        QCOMPARE(job.State(), int(STATUS_TIMEOUT));
        QCOMPARE(timedOut.size(), 1);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!job.IsLive());
        // The dequeue is a request of its own and arrives some time after the tick has returned.
        QTRY_COMPARE_WITH_TIMEOUT(Count("/queue/dequeue"), 1, kWaitMs);
        QVERIFY(m_events.sent.indexOf("Timeout-AI_Cover") >= 0);
        // The two events have to be neighbours, the time-out first.
        QCOMPARE(m_events.sent.indexOf("Fail-AI_Cover"), m_events.sent.indexOf("Timeout-AI_Cover") + 1);
        // Timed out, it ticks no more.
        job.Tick();
        QCOMPARE(timedOut.size(), 1);
        QCOMPARE(Count("/queue/dequeue"), 1);
    }

    // Whole runs through the real driver: how the job ends and what the service heard.
    void run_data()
    {
        QTest::addColumn<STRoute>("cover");
        // With -2 no route is set for the position, so a case that expects no question does not
        // prepare an answer.
        QTest::addColumn<int>("position"); // the queue's answer; -2: not asked
        QTest::addColumn<bool>("hostUp");
        QTest::addColumn<int>("finalState");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<int>("dequeues");
        QTest::addColumn<int>("boxes");
        QTest::newRow("cover at once") << STRoute(Cover()) << -2 << true << int(STATUS_DONE) << 1 << 0 << 0;
        // The first upload and three retries make four; the dequeue is sent once, after the last
        // of them, not once for each attempt.
        QTest::newRow("refused four times: three retries, then failed")
            << STRoute(STResponse::Status(500)) << -2 << true << int(STATUS_FAILED) << 4 << 1 << 0;
        // Each attempt lasts until the watch of 1500 ms runs out, so the four take about 6
        // seconds. The host is down each time, hence four boxes.
        QTest::newRow("unanswered, offline: the box each time")
            << STRoute(STResponse::NoAnswer()) << -2 << false << int(STATUS_FAILED) << 4 << 1 << 4;
        // The host is reachable, so no box is shown; the queue is asked instead, and its 0 leads
        // to the next attempt.
        QTest::newRow("unanswered, online, gone from the queue")
            << STRoute(STResponse::NoAnswer()) << 0 << true << int(STATUS_FAILED) << 4 << 1 << 0;
        // The first answer carries a place in the queue and no cover. The position then reads 0,
        // and the job uploads a second time and gets the cover, which makes two uploads.
        QTest::newRow("queued, then covered")
            << STRoute::Sequence({STResponse::Json(R"({"message":"Success","data":null,"position":2})"), Cover()}) << 0
            << true << int(STATUS_DONE) << 2 << 0 << 0;
    }

    void run()
    {
        QFETCH(STRoute, cover);
        QFETCH(int, position);
        QFETCH(bool, hostUp);
        QFETCH(int, finalState);
        QFETCH(int, uploads);
        QFETCH(int, dequeues);
        QFETCH(int, boxes);
        m_server.setRoute("POST", "/client/cover", cover);
        if (position > -2)
            m_server.setRoute("GET", "/queue/position", Position(position));
        m_hostUp = hostUp;

        CHandleOBJect driver;
        CHistoryJob job(Services());
        // The job does not hear the driver by itself; these three connections carry the answers
        // back to it. StartLive() does without them, as its cases leave the upload unanswered.
        connect(&driver, &CHandleOBJect::SignalRequestSuccessful, &job, &CHistoryJob::OnRequestSuccessful);
        connect(&driver, &CHandleOBJect::SignalRequestFail, &job, &CHistoryJob::OnRequestFail);
        connect(&driver, &CHandleOBJect::SiganlQueuePos, &job, &CHistoryJob::OnQueuePos);
        // Both spies exist before Start(), so an ending that comes early is not missed.
        QSignalSpy failed(&job, &CHistoryJob::SignalFailed);
        QSignalSpy succeeded(&job, &CHistoryJob::SignalSucceeded);
        job.SetHandle(&driver);
        const QSharedPointer<STHistoryInfo> data = Record(STATUS_WAITING);
        job.SetData(data);
        job.Start();
        // Either ending stops the wait. The limit is wide because the slowest cases sit through
        // four time-outs and the queue polls between them.
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() + succeeded.size() > 0, 60000);
        QCOMPARE(job.State(), finalState);
        // The job writes its state into the shared record, which is what the store would save.
        QCOMPARE(data->RecordStatus, finalState);
        QVERIFY(!job.IsLive());
        QCOMPARE(failed.size(), finalState == STATUS_FAILED ? 1 : 0);
        QCOMPARE(succeeded.size(), finalState == STATUS_DONE ? 1 : 0);
        // The wait is for cases that expect a dequeue; with 0 expected it passes at once, and the
        // count is compared again after Release().
        QTRY_COMPARE_WITH_TIMEOUT(Count("/queue/dequeue"), dequeues, kWaitMs);
        QCOMPARE(Count("/client/cover", "POST"), uploads);
        QCOMPARE(m_boxes, boxes);
        // The retry count is back at 0 after either ending, so the next job has all its retries.
        QCOMPARE(GetAutoTryAgainCount(), 0);
        if (finalState == STATUS_DONE) {
            // On success the record's path no longer names the uploaded song but the saved cover,
            // for instance Anna_Song9.mp3 for the record Song9.
            QVERIFY(QFileInfo::exists(data->filepath));
            QCOMPARE(QFileInfo(data->filepath).fileName(), QStringLiteral("Anna_%1.mp3").arg(data->nodename));
            QVERIFY(data->endtime > 0);
            // Deletes the cover so that it does not stay behind after the run.
            QVERIFY(QFile::remove(data->filepath));
        }
        // A job ended is dequeued no more when it goes.
        job.Release();
        QCOMPARE(Count("/queue/dequeue"), dequeues);
    }

    // A live job destroyed is dropped from the service's queue, once.
    void destroyedLiveJobDequeuesOnce()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        // Keeps the upload pending, so the job is still live when it is destroyed.
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHandleOBJect driver;
        {
            // The inner block destroys the job while its driver is still there.
            CHistoryJob job(Services());
            QVERIFY(StartLive(job, driver));
        }
        // The destructor only sends the dequeue; it reaches the server later, while this wait runs
        // the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(Count("/queue/dequeue"), 1, kWaitMs);
        // Destroying the job must not count as a failed attempt and bring on a retry.
        QCOMPARE(Count("/client/cover", "POST"), 1);
    }
};

int main(int argc, char* argv[])
{
    // The application object the program has; the job makes no widget of it.
    QApplication app(argc, argv);
    // Declared after the application object, so the test's server and other members are destroyed
    // while that still exists.
    TestHistoryJob test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_historyjob.moc"
