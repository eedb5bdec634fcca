// The job driver: which signal a row hears for each step, in which order, and that a driver
// deleted under a pending request hears nothing more.
#include "CHandleOBJect.h"
#include "CRequestNetworkData.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int kWatchMs = 1500;
constexpr int kWaitMs = 20000;

STTaskParam Param()
{
    STTaskParam param;
    param.filePath = TestPaths::FixturePath("audio/song.mp3");
    param.email = QStringLiteral("ann@example.com");
    param.singerId = 12;
    return param;
}

} // namespace

Q_DECLARE_METATYPE(STResponse)

class TestHandleObject : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ENTaskType>("ENTaskType");
        qRegisterMetaType<ENTaskError>("ENTaskError");
        QVERIFY(m_server.start());
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
    }

    void init()
    {
        // A fresh server per case, so kept-alive connections of earlier cases do not count.
        m_server.stop();
        QVERIFY(m_server.start());
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
    }

    // The row hears the outcome before the driver notes it, so the row may already send the
    // next request from its slot.
    void rowHearsTheOutcomeBeforeTheDriversSlot()
    {
        m_server.setRoute("POST", "/client/cover", STResponse::Status(500));
        CHandleOBJect driver;
        QList<bool> repliedWhenHeard;
        QList<QPair<int, int>> heard;
        connect(&driver, &CHandleOBJect::SignalRequestFail, this, [&](ENTaskType type, ENTaskError error) {
            repliedWhenHeard << driver.IsReplied();
            heard << qMakePair(int(type), int(error));
        });
        driver.RequestCover(Param());
        QVERIFY(!driver.IsReplied());
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, kWaitMs);
        QCOMPARE(heard[0], qMakePair(int(TASK_COVER), int(ERROR_REQUEST_FAILED)));
        QCOMPARE(repliedWhenHeard, QList<bool>{false});
        QVERIFY(driver.IsReplied());
    }

    void queueStepsAreToldApart()
    {
        m_server.setRoute("GET", "/queue/enqueue", STResponse::Json(R"({"message":"Success","data":5})"));
        m_server.setRoute("GET", "/queue/position", STResponse::Json(R"({"message":"Success","data":{"position":2}})"));
        CHandleOBJect driver;
        QSignalSpy queue(&driver, &CHandleOBJect::SiganlQueuePos);
        QSignalSpy fail(&driver, &CHandleOBJect::SignalRequestFail);
        driver.RequestEnqueue(Param());
        QTRY_COMPARE_WITH_TIMEOUT(queue.size(), 1, kWaitMs);
        driver.RequestQueuePosition(Param());
        QTRY_COMPARE_WITH_TIMEOUT(queue.size(), 2, kWaitMs);
        QCOMPARE(queue[0][0].value<ENTaskType>(), TASK_ADD_QUEUE);
        QCOMPARE(queue[0][1].toInt(), 5);
        QCOMPARE(queue[1][0].value<ENTaskType>(), TASK_QUEUE_POS);
        QCOMPARE(queue[1][1].toInt(), 2);
        QCOMPARE(fail.size(), 0);
        QCOMPARE(m_server.requests()[0].query.queryItemValue("email", QUrl::FullyDecoded), QString("ann@example.com"));
    }

    void timedOutStepIsReportedAsTimeout()
    {
        m_server.setRoute("GET", "/queue/position", STResponse::NoAnswer());
        CHandleOBJect driver;
        QSignalSpy fail(&driver, &CHandleOBJect::SignalRequestFail);
        driver.RequestQueuePosition(Param());
        QTRY_COMPARE_WITH_TIMEOUT(fail.size(), 1, kWaitMs);
        QCOMPARE(fail[0][0].value<ENTaskType>(), TASK_QUEUE_POS);
        QCOMPARE(fail[0][1].value<ENTaskError>(), ERROR_TIMEOUT);
    }

    void dequeueIsSentWithoutACallback()
    {
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Json(R"({"message":"Success"})"));
        CHandleOBJect driver;
        QSignalSpy queue(&driver, &CHandleOBJect::SiganlQueuePos);
        driver.RequestDequeue(Param());
        QVERIFY(driver.IsReplied());
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        QCOMPARE(queue.size(), 0);
    }

    // A row deleted while its upload runs: the upload is ended and its outcome (answer or
    // time-out) reaches nothing. AddressSanitizer watches for any touch of the freed driver.
    void deletedDriverHearsNothing_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::newRow("answer after the delete") << STResponse::Json(R"({"data":null,"position":1})").withDelay(300);
        QTest::newRow("never answered") << STResponse::NoAnswer();
    }

    void deletedDriverHearsNothing()
    {
        QFETCH(STResponse, response);
        CTempAppFolder folder;
        // A watch far beyond the waits below: only an abort closes the connection in time.
        CRequestNetworkData::SetWatchMsForTesting(120000);
        m_server.setRoute("POST", "/client/cover", response);
        int heard = 0;
        QObject row;
        auto* driver = new CHandleOBJect(&row);
        connect(driver, &CHandleOBJect::SignalRequestSuccessful, &row, [&heard] { ++heard; });
        connect(driver, &CHandleOBJect::SignalRequestFail, &row, [&heard] { ++heard; });
        connect(driver, &CHandleOBJect::SiganlQueuePos, &row, [&heard] { ++heard; });
        driver->RequestCover(Param());
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QCOMPARE(CRequestNetworkData::GetInstance()->PendingCount(), 1);
        driver->deleteLater();
        QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, kWaitMs);
        // The upload is ended, not left running on the server until its watch.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
        // A later job of another row is served as usual, and the first is not heard from.
        m_server.setRoute("POST", "/client/cover", STResponse::Json(R"({"data":null,"position":4})"));
        CHandleOBJect other;
        QSignalSpy queue(&other, &CHandleOBJect::SiganlQueuePos);
        other.RequestCover(Param());
        QTRY_COMPARE_WITH_TIMEOUT(queue.size(), 1, kWaitMs);
        QCOMPARE(queue[0][1].toInt(), 4);
        QCOMPARE(heard, 0);
    }
};

QTEST_GUILESS_MAIN(TestHandleObject)
#include "tst_handleobject.moc"
