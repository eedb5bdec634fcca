/*
 * Sends events through the manager and the real GA4 client to a local HTTP server, then checks the
 * request that arrives. The server must be running and its origin in the environment before the
 * first GetInstance, because the manager takes the address when it is made. The client's finished
 * signal tells the test when a request is over and the server's records can be read.
 */
#include "CDataBuriedPointManager.h"
#include "CDataCollectionGA4.h"
#include "CSingleton.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// One event through the real GA4 client to a loopback collect endpoint.
class TestDataBuriedPointGa4 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eventIsPostedWithIdAndSecret();

private:
    CTempAppFolder* m_pApp = nullptr;
    CTestHttpServer m_server;
};

void TestDataBuriedPointGa4::initTestCase()
{
    m_pApp = new CTempAppFolder;
    QVERIFY(m_pApp->isValid());
    QVERIFY(m_server.start());
    // Status 204 is a success without a body, which the client is expected to report as true.
    m_server.setRoute("POST", QStringLiteral("/mp/collect"), STResponse::Status(204));
    // The manager reads the origin once, when it is made.
    qputenv("CANTORA_ANALYTICS_ORIGIN", m_server.origin().toUtf8());
}

void TestDataBuriedPointGa4::cleanupTestCase()
{
    qunsetenv("CANTORA_ANALYTICS_ORIGIN");
    delete m_pApp;
}

void TestDataBuriedPointGa4::eventIsPostedWithIdAndSecret()
{
    CDataBuriedPointManager* manager = CDataBuriedPointManager::GetInstance();
    // Fetched after the manager: nothing here initialises the client, so the check below shows
    // that making the manager did.
    CDataCollectionGA4* client = CSingleton<CDataCollectionGA4>::Instance();
    QVERIFY(client->IsInitialized());
    // Connected before the event is sent, so that its signal cannot be missed.
    QSignalSpy finished(client, &CDataCollectionGA4::SignalSendFinished);

    manager->SendEvent(8, QStringLiteral("Register"), QString());
    // Runs the event loop until the signal comes, for at most ten seconds.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);

    QCOMPARE(m_server.requestCount(), 1);
    const STRecordedRequest request = m_server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/mp/collect"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("measurement_id")), QStringLiteral("G-TQ8WN3KZ5P"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("api_secret")), QStringLiteral("Pq6OaPk8CrVd9KtC2tJs9G"));

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray events = body.value(QStringLiteral("events")).toArray();
    QCOMPARE(events.size(), 1);
    // Id 8 must arrive under its table name, Success.
    QCOMPARE(events.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Success"));

    // With the marker beside the executable nothing goes out: once it is gone, the next
    // event is the only other one that arrives.
    QVERIFY(m_pApp->writeFile(QStringLiteral("app/noSendGA"), QByteArray()));
    manager->SendEvent(8, QStringLiteral("Register"), QString());
    QVERIFY(QFile::remove(m_pApp->path(QStringLiteral("app/noSendGA"))));
    manager->SendEvent(8, QStringLiteral("Register"), QString());
    QVERIFY(finished.wait(10000));
    // Of the three events sent, the first and the third finish; the second met the marker.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(m_server.requestCount(), 2);
}

QTEST_GUILESS_MAIN(TestDataBuriedPointGa4)
#include "tst_databuriedpoint_ga4.moc"
