// A history row's job states against a scripted AI service: what the user sees (widgets by
// object name), what reaches the service, the log, the analytics events and history.xml.
#include "AiServiceAnswers.h"
#include "CAccountManager.h"
#include "CHandleOBJect.h"
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryWidget.h"
#include "CMelvane.h"
#include "CProgressBar.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "DialogAnswerer.h"
#include "HistoryRig.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;
// Short enough for the time-out cases, far above any answer of the test server.
constexpr int kWatchMs = 1500;

QString StatusText(CHistoryWidget* row)
{
    return Part<QPushButton>(row, "progress")->text();
}

int Selected(CHistoryWidget* row)
{
    return Part<QPushButton>(row, "progress")->property("select").toInt();
}

bool ShowsProgress(CHistoryWidget* row)
{
    auto* pages = Part<QStackedWidget>(row, "stackedWidget_2");
    return pages->currentWidget() == Part<QWidget>(row, "process_page");
}

CHandleOBJect* DriverOf(CHistoryListView* list, CHistoryWidget* row)
{
    for (CHandleOBJect* handle : list->findChildren<CHandleOBJect*>()) {
        if (row->GetData() && handle->NodeId() == row->GetData()->nodeid)
            return handle;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(STResponse)
Q_DECLARE_METATYPE(STRoute)

class TestHistoryRowStates : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_logDir;

    void freshServer()
    {
        m_server.stop();
        QVERIFY(m_server.start());
        m_server.clearRoutes();
        m_server.clearRequests();
        // Closed after the answer, so an open connection left over is one the row failed to end.
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Json(R"({"message":"Success"})").withClose());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_logDir.isValid());
        CHistoryRig::InitProcess(m_logDir.path());
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
    }

    void cleanupTestCase()
    {
        CDataBuriedPointManager::SetClient(nullptr);
        m_logDir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo() << "log kept in" << m_logDir.path();
    }

    void init()
    {
        freshServer();
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
    }

    // 1 -> 3 on a tick: "Processing" and one upload with the e-mail of the account signed in now.
    void tickStartsWaitingJob()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QVERIFY(row);
        QCOMPARE(row->GetTaskState(), int(STATUS_WAITING));
        QCOMPARE(Part<QLabel>(row, "label")->text(), QString("0%"));
        QVERIFY(Part<QPushButton>(row, "delete_button")->isHidden());
        // The account changes after the row was made: the upload carries the new address.
        QVERIFY(CAccountManager::GetInstance(nullptr)->SignInLocally(QStringLiteral("bob@example.com")));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_COVER), kWaitMs);
        QCOMPARE(StatusText(row), QString("Processing"));
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QCOMPARE(rig.count("/client/cover", "POST"), 1);
        const STRecordedRequest upload = m_server.requests().first();
        QVERIFY(upload.part("email"));
        QCOMPARE(upload.part("email")->data, QByteArray("bob@example.com"));
        QCOMPARE(upload.part("singer_id")->data, QByteArray("12"));
        QCOMPARE(rig.logCount("CHistoryWidget::SlotStart:Start"), 1);
    }

    // 3 -> 0: the cover is adopted under "<voice>_<job>.mp3", the next free name when taken.
    void coverIsAdopted_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("job");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free name") << "Anna"
                                   << "Song" << QStringList() << "Anna_Song.mp3";
        QTest::newRow("name taken") << "Anna"
                                    << "Song" << QStringList{"Anna_Song.mp3"} << "Anna_Song(2).mp3";
        QTest::newRow("two taken") << "Anna"
                                   << "Song" << QStringList{"Anna_Song.mp3", "Anna_Song(2).mp3"} << "Anna_Song(3).mp3";
        // Names from outside never lead out of the cover folder.
        QTest::newRow("job climbs out") << "Anna"
                                        << "../../../escape" << QStringList() << "escape.mp3";
        QTest::newRow("voice with a slash") << "A/B"
                                            << "Song" << QStringList() << "B_Song.mp3";
    }

    void coverIsAdopted()
    {
        QFETCH(QString, card);
        QFETCH(QString, job);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        m_server.setRoute("POST", "/client/cover", Cover());
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        const QString folder = CRequestCallBackTask::CoverFolder();
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : existing)
            QVERIFY(rig.folder().writeFile(QDir(rig.folder().root()).relativeFilePath(folder + name), "taken"));
        CHistoryWidget* row = rig.addJob(job, card);
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_DONE), kWaitMs);
        const QSharedPointer<STHistoryInfo> data = row->GetData();
        QCOMPARE(QFileInfo(data->filepath).fileName(), expected);
        QCOMPARE(QFileInfo(data->filepath).absolutePath(), QDir(folder).absolutePath());
        QVERIFY(QFileInfo::exists(data->filepath));
        QVERIFY(rig.coverFiles().contains(expected));
        QCOMPARE(rig.coverFiles().size(), existing.size() + 1);
        QVERIFY(data->endtime > 0);
        // The finished look: play button, slider and time.
        QVERIFY(!ShowsProgress(row));
        QVERIFY(!Part<QPushButton>(row, "button_play")->isHidden());
        QVERIFY(!Part<QPushButton>(row, "delete_button")->isHidden());
        QVERIFY(Part<QLabel>(row, "play_time")->text().startsWith("00:00/"));
        QCOMPARE(row->GetFullName(), card + "_" + job);
        QCOMPARE(rig.events().count("Success-AI_Cover"), 1);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotSuccess:Success"), 1);
        const QString xml = rig.historyXml();
        QVERIFY2(xml.contains(expected), qPrintable(xml));
        // Done jobs are not dequeued.
        QCOMPARE(rig.count("/queue/dequeue"), 0);
    }

    // Four failed attempts: three automatic retries, then the failed look; no fifth upload.
    void failuresEndInTryAgain_data()
    {
        QTest::addColumn<STResponse>("failure");
        QTest::newRow("empty data") << STResponse::Json(R"({"message":"busy","status":3,"data":""})");
        QTest::newRow("HTTP 500") << STResponse::Status(500);
        QTest::newRow("no JSON") << STResponse::Ok("<html>gateway</html>", "text/html");
    }

    void failuresEndInTryAgain()
    {
        QFETCH(STResponse, failure);
        m_server.setRoute("POST", "/client/cover", failure);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_FAILED), kWaitMs);
        // The job's end is told to the service once; it comes after any upload the row made.
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/dequeue"), 1, kWaitMs);
        QCOMPARE(rig.count("/client/cover", "POST"), 4);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Fail"), 4);
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(rig.logCount(QStringLiteral("CHistoryWidget::SlotFail:Auto Try Again %1 time)").arg(n)), 1);
        QCOMPARE(rig.logCount("Auto Try Again 4"), 0);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotRequestFail:Request Fail TYPE:1,error:1"), 4);
        QCOMPARE(StatusText(row), QString("Try Again"));
        QCOMPARE(Selected(row), 1);
        QVERIFY(!Part<QPushButton>(row, "delete_button")->isHidden());
        QCOMPARE(Part<QLabel>(row, "label")->text(), QString());
        QCOMPARE(rig.events().count("Fail-AI_Cover"), 1);
        QCOMPARE(GetAutoTryAgainCount(), 0);
    }

    // The upload's watch runs out while the network is up: the row asks for the queue position.
    void watchTimeOutPollsQueue_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("still queued") << 2;
        // The service holds no such job: the attempt has failed and is retried.
        QTest::newRow("position 0") << 0;
        QTest::newRow("gone from the queue") << -1;
    }

    void watchTimeOutPollsQueue()
    {
        QFETCH(int, position);
        m_server.setRoute("POST", "/client/cover", STRoute::Sequence({STResponse::NoAnswer(), STResponse::NoAnswer()}));
        m_server.setRoute("GET", "/queue/position", Position(position));
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/position", "GET"), 1, kWaitMs);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QCOMPARE(row->GetTaskState(), int(STATUS_COVER));
        QVERIFY2(row->GetProgress() > 0, "the progress is kept");
        // Gone from the queue, the row posts again at once, maybe before this line runs.
        if (position > 0)
            QCOMPARE(rig.count("/client/cover", "POST"), 1);
        if (position > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/position", "GET"), 2, kWaitMs);
            QVERIFY2(sinceFirst.elapsed() >= 2500, "the next position is asked after about 3 s");
            QCOMPARE(row->GetTaskState(), int(STATUS_COVER));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 2, kWaitMs);
            QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Auto Try Again 1 time)"), 1);
        }
        QCOMPARE(rig.logCount("CHistoryWidget::SlotRequestFail:Request Fail TYPE:1,error:2"), 1);
    }

    // Offline when the watch runs out: the network box, then a failed attempt.
    void watchTimeOutOffline()
    {
        m_server.setRoute("POST", "/client/cover", STRoute::Sequence({STResponse::NoAnswer(), STResponse::NoAnswer()}));
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CDialogAnswerer answerer;
        answerer.setDefaultTimeout(kWaitMs);
        answerer.clickButtonNamed(QStringLiteral("pushbtn_ok"), "CMessageBoxEx");
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_COVER), kWaitMs);
        CHistoryRig::HostUp() = false;
        QVERIFY(answerer.waitForDone(kWaitMs));
        QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
        // Back online, so the next time-out polls instead of asking again.
        CHistoryRig::HostUp() = true;
        QVERIFY(answerer.seen().first().allText().contains("The current network is poor"));
        QVERIFY(answerer.seen().first().buttons.contains("Yes"));
        QVERIFY(!answerer.seen().first().buttons.contains("Delete"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 2, kWaitMs);
        QCOMPARE(rig.count("/queue/position"), 0);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Auto Try Again 1 time)"), 1);
    }

    // A success report whose file is gone, and a null "data" with a position.
    void successWithoutFileFails()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 1, kWaitMs);
        CHandleOBJect* driver = DriverOf(rig.list(), row);
        QVERIFY(driver);
        emit driver->SignalRequestSuccessful(TASK_COVER, rig.folder().path("home/Music/gone.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 2, kWaitMs);
        QCOMPARE(row->GetTaskState(), int(STATUS_COVER));
        QCOMPARE(rig.events().count("Success-AI_Cover"), 0);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Auto Try Again 1 time)"), 1);
    }

    // The service queues the upload without taking it ("data" null with a "position"): the row
    // follows the queue and, when its turn comes, uploads again as the same attempt.
    void queuedCover_data()
    {
        QTest::addColumn<QList<int>>("positions"); // the answers to "/queue/position", in order
        QTest::addColumn<int>("pollMs");           // -1: the row's own pace
        QTest::addColumn<bool>("done");
        QTest::newRow("moves up to 0") << QList<int>{2, 1, 0} << 20 << true;
        QTest::newRow("at its own pace") << QList<int>{0} << -1 << true;
        QTest::newRow("dropped from the queue") << QList<int>{1, -1} << 20 << false;
    }

    void queuedCover()
    {
        QFETCH(QList<int>, positions);
        QFETCH(int, pollMs);
        QFETCH(bool, done);
        QList<STResponse> answers;
        for (const int position : positions)
            answers << Position(position);
        m_server.setRoute("GET", "/queue/position", STRoute::Sequence(answers));
        m_server.setRoute("POST", "/client/cover",
                          STRoute::Sequence({STResponse::Json(R"({"data":null,"message":"Success","position":3})"),
                                             done ? Cover() : STResponse::NoAnswer(), STResponse::NoAnswer()}));
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        rig.timing().queuePollMs = pollMs;
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.logCount("CHistoryWidget::SlotQueuePos:Request Queue Pos TYPE:1, pos 3"), 1,
                                  kWaitMs);
        QElapsedTimer sinceQueued;
        sinceQueued.start();
        QCOMPARE(row->GetTaskState(), int(STATUS_COVER));
        QCOMPARE(StatusText(row), QString("Processing"));
        // With a short pace the next ones may follow before this line looks.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count("/queue/position", "GET") >= 1, kWaitMs);
        if (pollMs < 0)
            QVERIFY2(sinceQueued.elapsed() >= 2500, "the position is asked after about 3 s");
        if (!done) {
            // A negative position fails the attempt: the automatic retry uploads again.
            QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 2, kWaitMs);
            QVERIFY(rig.count("/queue/position", "GET") >= positions.size());
            QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Auto Try Again 1 time)"), 1);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_DONE), kWaitMs);
        QCOMPARE(rig.count("/queue/position", "GET"), positions.size());
        for (const int position : positions) {
            QCOMPARE(rig.logCount(
                         QStringLiteral("CHistoryWidget::SlotQueuePos:Request Queue Pos TYPE:3, pos %1").arg(position)),
                     1);
        }
        // One upload when queued, one more when the queue reached 0, and not before.
        QStringList order;
        for (const STRecordedRequest& request : m_server.requests()) {
            if (request.path != QLatin1String("/queue/dequeue"))
                order << request.path;
        }
        QCOMPARE(order.count("/client/cover"), 2);
        QCOMPARE(order.first(), QString("/client/cover"));
        QCOMPARE(order.last(), QString("/client/cover"));
        // The same attempt: no retry counted, no failure shown, nothing dequeued.
        QCOMPARE(rig.logCount("Auto Try Again"), 0);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Fail"), 0);
        QCOMPARE(GetAutoTryAgainCount(), 0);
        QCOMPARE(rig.count("/queue/dequeue"), 0);
        QCOMPARE(rig.events().count("Success-AI_Cover"), 1);
        QCOMPARE(rig.coverFiles(), QStringList{"Anna_Song.mp3"});
    }

    // A service that queues every upload and whose queue always says it is the job's turn: each
    // attempt uploads twice, the second "queued" fails it into the paced retries, and after the
    // fourth attempt the row shows "Try Again". Eight uploads at most, whatever it answers.
    void queuedForeverEndsInTryAgain_data()
    {
        QTest::addColumn<STRoute>("positions");
        QTest::newRow("0 to every position") << STRoute(Position(0));
        QTest::newRow("position requests time out, then 0") << STRoute::Sequence(
            {STResponse::NoAnswer(), Position(0), STResponse::NoAnswer(), Position(0), STResponse::NoAnswer(),
             Position(0), STResponse::NoAnswer(), Position(0), STResponse::NoAnswer(), Position(0)});
    }

    void queuedForeverEndsInTryAgain()
    {
        QFETCH(STRoute, positions);
        m_server.setRoute("POST", "/client/cover",
                          STResponse::Json(R"({"data":null,"message":"Success","position":3})"));
        m_server.setRoute("GET", "/queue/position", positions);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        rig.timing().queuePollMs = 10;
        // The pauses before the retries are asked for, not waited out.
        QList<int> pauses;
        rig.timing().autoRetryDelayMs = [&pauses](int retry) {
            pauses << retry;
            return 0;
        };
        const auto restore = qScopeGuard([&rig]() { rig.timing().autoRetryDelayMs = [](int) { return 0; }; });
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        // Without a bound the row uploads on and on: a few more than eight are enough to see it.
        QTRY_VERIFY_WITH_TIMEOUT(row->GetTaskState() == STATUS_FAILED || rig.count("/client/cover", "POST") > 12,
                                 60000);
        QCOMPARE(row->GetTaskState(), int(STATUS_FAILED));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/dequeue"), 1, kWaitMs);
        QCOMPARE(rig.count("/client/cover", "POST"), 8);
        QCOMPARE(pauses, (QList<int>{1, 2, 3}));
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(rig.logCount(QStringLiteral("CHistoryWidget::SlotFail:Auto Try Again %1 time)").arg(n)), 1);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Fail"), 4);
        QCOMPARE(StatusText(row), QString("Try Again"));
        QCOMPARE(Selected(row), 1);
        QVERIFY(!Part<QPushButton>(row, "delete_button")->isHidden());
        QCOMPARE(rig.events().count("Fail-AI_Cover"), 1);
        QCOMPARE(GetAutoTryAgainCount(), 0);
        // Nothing goes out after the end.
        const int requests = m_server.requestCount();
        QTest::qWait(200);
        QCOMPARE(m_server.requestCount(), requests);
    }

    // An hour after the start: 7, "Timeout" then "Fail", one dequeue; the answer that was still
    // on its way is cut off and writes nothing.
    void oneHourLimit()
    {
        m_server.setRoute("POST", "/client/cover", Cover().withDelay(1500));
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 1, kWaitMs);
        const QDateTime later = QDateTime::currentDateTime().addSecs(3601);
        rig.timing().clock = [later]() { return later; };
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_TIMEOUT), kWaitMs);
        const QStringList events = rig.events();
        QVERIFY(events.indexOf("Timeout-AI_Cover") >= 0);
        QCOMPARE(events.indexOf("Fail-AI_Cover"), events.indexOf("Timeout-AI_Cover") + 1);
        QCOMPARE(StatusText(row), QString("Try Again"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/dequeue"), 1, kWaitMs);
        // The upload's connection was closed by the row, so the late answer has nowhere to go.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
        QCOMPARE(rig.coverFiles(), QStringList());
        QCOMPARE(row->GetTaskState(), int(STATUS_TIMEOUT));
        QCOMPARE(rig.count("/client/cover", "POST"), 1);
    }

    // Sign-out fails waiting and running jobs; a running one is dequeued and its answer dropped.
    void signOut_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("waiting") << false;
        QTest::newRow("running") << true;
    }

    void signOut()
    {
        QFETCH(bool, running);
        m_server.setRoute("POST", "/client/cover", Cover().withDelay(1500));
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = nullptr;
        if (running) {
            row = rig.addJob(QStringLiteral("Song"));
            QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 1, kWaitMs);
        } else {
            // Signed out before the list's first tick could start it.
            QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"));
            row = rig.showJob(job);
            QCOMPARE(row->GetTaskState(), int(STATUS_WAITING));
        }
        CAccountManager::GetInstance(nullptr)->SignOut();
        QCOMPARE(row->GetTaskState(), int(STATUS_FAILED));
        QCOMPARE(StatusText(row), QString("Try Again"));
        QVERIFY(!Part<QPushButton>(row, "delete_button")->isHidden());
        QCOMPARE(rig.logCount("Fail OutLogin"), 1);
        QCOMPARE(rig.events().count("Fail-AI_Cover"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        QCOMPARE(rig.count("/queue/dequeue"), running ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
        QCOMPARE(rig.coverFiles(), QStringList());
        QCOMPARE(row->GetTaskState(), int(STATUS_FAILED));
    }

    void signOutLeavesDoneAndFailed_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("done") << int(STATUS_DONE);
        QTest::newRow("failed") << int(STATUS_FAILED);
    }

    void signOutLeavesDoneAndFailed()
    {
        QFETCH(int, state);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), state);
        CHistoryWidget* row = rig.showJob(job);
        const QString status = StatusText(row);
        CAccountManager::GetInstance(nullptr)->SignOut();
        QCOMPARE(row->GetTaskState(), state);
        QCOMPARE(StatusText(row), status);
        QCOMPARE(rig.logCount("Fail OutLogin"), 0);
    }

    // Try Again: signed out it asks for the account, offline it says so; online the job waits
    // and then runs with the address signed in now.
    void tryAgain()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), STATUS_FAILED);
        CHistoryWidget* row = rig.showJob(job);
        auto* button = Part<QPushButton>(row, "progress");

        CAccountManager::GetInstance(nullptr)->SignOut();
        {
            CDialogAnswerer answerer;
            answerer.setDefaultTimeout(kWaitMs);
            answerer.closeDialog("CLoginDialog");
            button->click();
            QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
        }
        QCOMPARE(row->GetTaskState(), int(STATUS_FAILED));

        QVERIFY(CAccountManager::GetInstance(nullptr)->SignInLocally(QStringLiteral("carol@example.com")));
        CHistoryRig::HostUp() = false;
        {
            CDialogAnswerer answerer;
            answerer.setDefaultTimeout(kWaitMs);
            answerer.clickButtonNamed(QStringLiteral("pushbtn_ok"), "CMessageBoxEx");
            button->click();
            QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
            QVERIFY(answerer.seen().first().allText().contains("The current network is poor"));
        }
        QCOMPARE(row->GetTaskState(), int(STATUS_FAILED));
        QCOMPARE(rig.events().count("AI_Cover-Try_Again"), 0);

        CHistoryRig::HostUp() = true;
        QSignalSpy tryAgain(row, &CHistoryWidget::SignalTryAgain);
        button->click();
        QCOMPARE(tryAgain.size(), 1);
        QVERIFY(row->GetTaskState() == STATUS_WAITING || row->GetTaskState() == STATUS_COVER);
        QVERIFY(Part<QPushButton>(row, "delete_button")->isHidden());
        QCOMPARE(rig.events().count("AI_Cover-Try_Again"), 1);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotTryAgain:Try Again"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_COVER), kWaitMs);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QCOMPARE(m_server.requests().first().part("email")->data, QByteArray("carol@example.com"));
    }

    // Deleting a job during its retries: one dequeue, the pending answer dropped, and the next
    // job still gets its three retries.
    void deleteDuringRetries()
    {
        m_server.setRoute(
            "POST", "/client/cover",
            STRoute::Sequence({STResponse::Status(500), Cover().withDelay(1500), STResponse::Status(500)}));
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/client/cover", "POST"), 2, kWaitMs);
        QCOMPARE(GetAutoTryAgainCount(), 1);
        QSignalSpy gone(row, &QObject::destroyed);
        {
            CDialogAnswerer answerer;
            answerer.setDefaultTimeout(kWaitMs);
            answerer.clickButtonNamed(QStringLiteral("pushbtn_del"), "CMessageBoxEx");
            Part<QPushButton>(row, "delete_button")->click();
            QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
            QVERIFY(answerer.seen().first().allText().contains("The file will not be recovered"));
            QVERIFY(answerer.seen().first().buttons.contains("No"));
            QVERIFY(answerer.seen().first().buttons.contains("Delete"));
        }
        QVERIFY(gone.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/dequeue"), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
        QCOMPARE(rig.coverFiles(), QStringList());
        QCOMPARE(rig.store()->GetHistoryList()->size(), 0);
        const QStringList events = rig.events();
        QCOMPARE(events.indexOf("AI_Cover-Delete") + 1, events.indexOf("AI_Cover-Delete_Processing"));

        m_server.clearRequests();
        m_server.setRoute("POST", "/client/cover", STResponse::Status(500));
        CHistoryWidget* next = rig.addJob(QStringLiteral("Next"));
        QTRY_COMPARE_WITH_TIMEOUT(next->GetTaskState(), int(STATUS_FAILED), kWaitMs);
        QCOMPARE(rig.count("/client/cover", "POST"), 4);
    }

    // Deleting jobs the service does not hold sends no dequeue; a done one loses its file and
    // the player lets go of it.
    void deleteIdleJobs_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("label");
        QTest::newRow("waiting") << int(STATUS_WAITING) << "AI_Cover-Delete_Fail";
        QTest::newRow("failed") << int(STATUS_FAILED) << "AI_Cover-Delete_Fail";
        QTest::newRow("timed out") << int(STATUS_TIMEOUT) << "AI_Cover-Delete_Fail";
        QTest::newRow("done") << int(STATUS_DONE) << "AI_Cover-Delete_Success";
    }

    void deleteIdleJobs()
    {
        QFETCH(int, state);
        QFETCH(QString, label);
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        if (state == STATUS_WAITING) {
            // A running job keeps this one waiting while the box is open.
            CHistoryWidget* runner = rig.addJob(QStringLiteral("Runner"));
            QTRY_COMPARE_WITH_TIMEOUT(runner->GetTaskState(), int(STATUS_COVER), kWaitMs);
        }
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), state);
        const QString source = job->filepath;
        if (state == STATUS_DONE) {
            const QString cover = CRequestCallBackTask::CoverFolder() + QStringLiteral("Anna_Song.mp3");
            QVERIFY(QDir().mkpath(CRequestCallBackTask::CoverFolder()));
            QVERIFY(QFile::copy(source, cover));
            job->filepath = cover;
        }
        CHistoryWidget* row = rig.showJob(job, true);
        CMelvane::GetInstance(nullptr)->SetCurFile(job->filepath, true);
        QSignalSpy gone(row, &QObject::destroyed);
        CDialogAnswerer answerer;
        answerer.setDefaultTimeout(kWaitMs);
        answerer.clickButtonNamed(QStringLiteral("pushbtn_del"), "CMessageBoxEx");
        QMetaObject::invokeMethod(row, "SlotDelete");
        QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
        QVERIFY(gone.wait(kWaitMs));
        // Whatever the row sent on its way out has reached the server by now.
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), state == STATUS_WAITING ? 1 : 0,
                                  kWaitMs);
        QCOMPARE(rig.count("/queue/dequeue"), 0);
        QVERIFY(rig.events().contains(label));
        QCOMPARE(rig.store()->GetHistoryList()->size(), state == STATUS_WAITING ? 1 : 0);
        QVERIFY(!rig.historyXml().contains(job->nodeid));
        if (state == STATUS_DONE) {
            QVERIFY(!QFileInfo::exists(job->filepath));
            QCOMPARE(CMelvane::GetInstance(nullptr)->GetCurFile(), QString());
        } else {
            QVERIFY2(QFileInfo::exists(source), "the user's own file stays");
        }
        CMelvane::GetInstance(nullptr)->CloseFile();
    }

    // A done record that points outside the cover folder (an edited history) loses only its row.
    void deleteKeepsFilesOutsideCoverFolder()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), STATUS_DONE);
        CHistoryWidget* row = rig.showJob(job, true);
        CDialogAnswerer answerer;
        answerer.setDefaultTimeout(kWaitMs);
        answerer.clickButtonNamed(QStringLiteral("pushbtn_del"), "CMessageBoxEx");
        QSignalSpy gone(row, &QObject::destroyed);
        QMetaObject::invokeMethod(row, "SlotDelete");
        QVERIFY(gone.wait(kWaitMs));
        QVERIFY(QFileInfo::exists(job->filepath));
        QCOMPARE(rig.store()->GetHistoryList()->size(), 0);
    }

    // The box is answered "No" or closed: nothing changes, nothing after "Delete" is sent.
    void deleteRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("No") << "pushbtn_ok";
        QTest::newRow("closed") << "pushbtn_close";
    }

    void deleteRefused()
    {
        QFETCH(QString, button);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), STATUS_FAILED);
        CHistoryWidget* row = rig.showJob(job, true);
        CDialogAnswerer answerer;
        answerer.setDefaultTimeout(kWaitMs);
        answerer.clickButtonNamed(button, "CMessageBoxEx");
        QMetaObject::invokeMethod(row, "SlotDelete");
        QVERIFY2(answerer.ok(), qPrintable(answerer.failureText()));
        QCOMPARE(rig.list()->Rows().size(), 1);
        QCOMPARE(rig.store()->GetHistoryList()->size(), 1);
        QCOMPARE(rig.events(), QStringList{"AI_Cover-Delete"});
    }

    // The job starts while the box is open: the answer decides on the state it has then.
    void deleteDecidesAfterTheAnswer()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* runner = rig.addJob(QStringLiteral("Runner"));
        QTRY_COMPARE_WITH_TIMEOUT(runner->GetTaskState(), int(STATUS_COVER), kWaitMs);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QCOMPARE(row->GetTaskState(), int(STATUS_WAITING));
        QSignalSpy gone(row, &QObject::destroyed);
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&]() {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            if (row->GetTaskState() == STATUS_WAITING) {
                // The list starts the job while the user reads the question.
                row->SlotStart();
                return;
            }
            if (rig.count("/client/cover", "POST") == 2) {
                answer.stop();
                box->findChild<QPushButton*>(QStringLiteral("pushbtn_del"))->click();
            }
        });
        answer.start();
        QMetaObject::invokeMethod(row, "SlotDelete");
        QVERIFY(gone.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/dequeue"), 1, kWaitMs);
        QVERIFY(rig.events().contains("AI_Cover-Delete_Processing"));
    }

    // Leaving the page with a running job: exactly one dequeue, and its upload is cut off.
    void stopAllDequeuesOnce()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        rig.addJob(QStringLiteral("Second"));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_COVER), kWaitMs);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QSignalSpy gone(row, &QObject::destroyed);
        rig.list()->StopAll();
        QVERIFY(gone.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        QCOMPARE(rig.count("/queue/dequeue"), 1);
        QCOMPARE(rig.list()->Rows().size(), 0);
        QCOMPARE(rig.list()->ListWidget()->count(), 0);
    }

    // A job that dies with its list while running is dequeued by its row, once.
    void destroyedRunningRowDequeuesOnce()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRequestNetworkData::SetWatchMsForTesting(60000);
        {
            CHistoryRig rig(m_server);
            QVERIFY(rig.isValid());
            CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
            QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_COVER), kWaitMs);
            QVERIFY(m_server.waitForRequests(1, kWaitMs));
            // The page's close marks it failed before the rows die; the row still knows.
            row->GetData()->RecordStatus = STATUS_FAILED;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 2, kWaitMs);
        QCOMPARE(m_server.requests().at(1).path, QString("/queue/dequeue"));
    }

    // Automatic retries pause 2 s, 4 s, then 8 s before their upload; the job stays running
    // ("Processing") meanwhile, so the list starts nothing else.
    void retriesPauseBeforeUploading()
    {
        m_server.setRoute("POST", "/client/cover",
                          STRoute::Sequence({STResponse::Status(500), STResponse::Status(500), STResponse::Status(500),
                                             STResponse::Status(500)}));
        CRequestNetworkData::SetWatchMsForTesting(60000);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        rig.timing().autoRetryDelayMs = nullptr;

        // The first pause, in real time.
        CHistoryWidget* row = rig.addJob(QStringLiteral("Song"));
        QCOMPARE(row->Job()->AutoRetryDelayMs(1), 2000);
        QCOMPARE(row->Job()->AutoRetryDelayMs(2), 4000);
        QCOMPARE(row->Job()->AutoRetryDelayMs(3), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.logCount("CHistoryWidget::SlotFail:Auto Try Again 1 time)"), 1, kWaitMs);
        QElapsedTimer pause;
        pause.start();
        // The later pauses are only asked for, not waited out.
        QList<int> asked;
        rig.timing().autoRetryDelayMs = [&asked](int retry) {
            asked << retry;
            return 0;
        };
        QCOMPARE(rig.count("/client/cover", "POST"), 1);
        QCOMPARE(row->GetTaskState(), int(STATUS_COVER));
        QCOMPARE(StatusText(row), QString("Processing"));
        // The later retries follow at once, so by the time this thread looks the count may
        // already be past 2: only that it got there, and not before the pause, is checked.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count("/client/cover", "POST") >= 2, kWaitMs);
        QVERIFY2(pause.elapsed() >= 1500, qPrintable(QString::number(pause.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_FAILED), kWaitMs);
        QCOMPARE(asked, (QList<int>{2, 3}));
        QCOMPARE(rig.count("/client/cover", "POST"), 4);
        rig.timing().autoRetryDelayMs = [](int) { return 0; };
    }

    // A source file that cannot be opened fails each attempt here: nothing reaches the service,
    // so the failed job sends no dequeue either.
    void unreadableSourceIsNotDequeued()
    {
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"));
        QVERIFY(QFile::remove(job->filepath));
        rig.list()->AddHistory(job);
        CHistoryWidget* row = rig.rowOf(job);
        QTRY_COMPARE_WITH_TIMEOUT(row->GetTaskState(), int(STATUS_FAILED), kWaitMs);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail:Fail"), 4);
        QCOMPARE(rig.events().count("Fail-AI_Cover"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        QCOMPARE(m_server.requestCount(), 0);

        // A later attempt that does go out makes the job the service's to drop.
        QVERIFY(QFile::copy(TestPaths::FixturePath(QStringLiteral("audio/song.mp3")), job->filepath));
        m_server.setRoute("POST", "/client/cover", STResponse::Status(500));
        Part<QPushButton>(row, "progress")->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.events().count("Fail-AI_Cover"), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.count("/queue/dequeue"), 1, kWaitMs);
        QCOMPARE(rig.count("/client/cover", "POST"), 4);
    }

    // A report for a job that is not running is written to the log, then dropped.
    void reportsOutsideRunningAreLogged_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("failed") << int(STATUS_FAILED);
        QTest::newRow("timed out") << int(STATUS_TIMEOUT);
        QTest::newRow("done") << int(STATUS_DONE);
    }

    void reportsOutsideRunningAreLogged()
    {
        QFETCH(int, state);
        CHistoryRig rig(m_server);
        QVERIFY(rig.isValid());
        QSharedPointer<STHistoryInfo> job = rig.makeJob(QStringLiteral("Song"), QStringLiteral("Anna"), state);
        CHistoryWidget* row = rig.showJob(job);
        CHandleOBJect* driver = DriverOf(rig.list(), row);
        QVERIFY(driver);
        emit driver->SignalRequestFail(TASK_COVER, ERROR_TIMEOUT);
        emit driver->SiganlQueuePos(TASK_QUEUE_POS, 0);
        emit driver->SiganlQueuePos(TASK_COVER, -1);
        QCoreApplication::processEvents();
        QCOMPARE(rig.logCount("CHistoryWidget::SlotRequestFail:Request Fail TYPE:1,error:2"), 1);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotQueuePos:Request Queue Pos TYPE:3, pos 0"), 1);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotQueuePos:Request Queue Pos TYPE:1, pos -1"), 1);
        QCOMPARE(row->GetTaskState(), state);
        QCOMPARE(rig.logCount("CHistoryWidget::SlotFail"), 0);
        QCOMPARE(m_server.requestCount(), 0);
    }
};

QTEST_MAIN(TestHistoryRowStates)
#include "tst_historyrow_states.moc"
