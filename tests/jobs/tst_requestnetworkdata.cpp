// The AI service client against the loopback test server: what reaches the callback, when,
// and what goes over the wire.
#include "CRequestNetworkData.h"
#include "IRequestCallBack.h"
#include "STTaskParam.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Short, so a time-out is seen quickly; generous waits only as a safety net.
constexpr int kWatchMs = 1500;
constexpr int kWaitMs = 20000;
constexpr int kLongWatchMs = 120000;

class CRecorder : public IRequestCallBack
{
public:
    struct STCall
    {
        int status = 0;
        qint64 error = -1;
        bool hasBody = false;
        QString body;
    };
    QList<STCall> calls;

    int OnCallBackData(int status, qint64 error, const QString* body) override
    {
        calls.append({status, error, body != nullptr, body ? *body : QString()});
        return 0;
    }
};

CRequestNetworkData* Client()
{
    return CRequestNetworkData::GetInstance();
}

STTaskParam Param(const QString& email, const QString& file = QString(), int singer = 0)
{
    STTaskParam param;
    param.email = email;
    param.filePath = file;
    param.singerId = singer;
    return param;
}

// How many of this process's file descriptors are open on `path`.
int OpenHandlesOf(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++count;
    }
    return count;
}

} // namespace

Q_DECLARE_METATYPE(STResponse)

class TestRequestNetworkData : public QObject
{
    Q_OBJECT

    CTestHttpServer m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_dir.isValid());
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
    }

    void init()
    {
        // A fresh server per case: connections the network layer keeps alive from an earlier
        // case must not count as open ones of this case.
        m_server.stop();
        QVERIFY(m_server.start());
        qputenv("CANTORA_AI_ORIGIN", m_server.origin().toUtf8());
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void cleanup()
    {
        // Every request is released once it is over; nothing stays behind for the next case.
        Client()->CancelAllRequests();
        QTRY_COMPARE_WITH_TIMEOUT(Client()->PendingCount(), 0, kWaitMs);
        CRequestNetworkData::SetWatchMsForTesting(kWatchMs);
        CRequestNetworkData::SetMaxReplyBytesForTesting(0);
    }

    void cleanupTestCase() { m_dir.setAutoRemove(!QTest::currentTestFailed()); }

    void okIsDeliveredOnceWithItsBody()
    {
        const QByteArray body = R"({"message":"Success","data":{"position":2}, "note":"naïve"})";
        m_server.setRoute("GET", "/queue/position", STResponse::Json(body));
        CRecorder recorder;
        Client()->SendQueuePositionRequest(Param("a@b.c"), &recorder);
        QCOMPARE(Client()->PendingCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QCOMPARE(recorder.calls[0].status, 200);
        QCOMPARE(recorder.calls[0].error, 0);
        QVERIFY(recorder.calls[0].hasBody);
        QCOMPARE(recorder.calls[0].body, QString::fromUtf8(body));
        // Released at once: its watch can no longer fire a second delivery.
        QTRY_COMPARE_WITH_TIMEOUT(Client()->PendingCount(), 0, kWaitMs);
        QCOMPARE(recorder.calls.size(), 1);
    }

    void errorsAreDeliveredAtOnceWithQtsCode_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<qint64>("cap"); // 0: the product's own
        QTest::addColumn<qint64>("error");
        // A small cap set by the test: a body past it streams in a moment on any machine.
        const qint64 smallCap = 64 * 1024;
        QTest::newRow("500") << STResponse::Status(500, "broken") << qint64(0)
                             << qint64(QNetworkReply::InternalServerError);
        QTest::newRow("404") << STResponse::Status(404) << qint64(0) << qint64(QNetworkReply::ContentNotFoundError);
        QTest::newRow("closed mid-body") << STResponse::CloseMidBody("{\"data\":\"abcdef\"}", 4) << qint64(0)
                                         << qint64(QNetworkReply::RemoteHostClosedError);
        // Refused at the headers, before a byte of the body: the product's own cap.
        QTest::newRow("declared over the product's cap") << STResponse::Huge(CRequestNetworkData::kMaxReplyBytes + 1)
                                                         << qint64(0) << qint64(QNetworkReply::UnknownContentError);
        QTest::newRow("declared over the cap")
            << STResponse::Huge(smallCap + 1) << smallCap << qint64(QNetworkReply::UnknownContentError);
        QTest::newRow("streamed over the cap") << STResponse::Huge(smallCap + 4096, "application/json", false)
                                               << smallCap << qint64(QNetworkReply::UnknownContentError);
        QTest::newRow("streamed up to the cap")
            << STResponse::Huge(smallCap, "application/json", false) << smallCap << qint64(0);
    }

    void errorsAreDeliveredAtOnceWithQtsCode()
    {
        QFETCH(STResponse, response);
        QFETCH(qint64, cap);
        QFETCH(qint64, error);
        CRequestNetworkData::SetMaxReplyBytesForTesting(cap);
        // No watch can end these: each is answered or refused by the client itself.
        CRequestNetworkData::SetWatchMsForTesting(kLongWatchMs);
        m_server.setRoute("GET", "/queue/enqueue", response);
        CRecorder recorder;
        Client()->SendEnqueueRequest(Param("a@b.c"), &recorder);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QCOMPARE(recorder.calls[0].status, 200);
        QCOMPARE(recorder.calls[0].error, error);
        QCOMPARE(recorder.calls[0].hasBody, error == 0);
        QTRY_COMPARE_WITH_TIMEOUT(Client()->PendingCount(), 0, kWaitMs);
        QCOMPARE(recorder.calls.size(), 1);
    }

    void noAnswerTimesOutAtTheWatch()
    {
        m_server.setRoute("GET", "/queue/position", STResponse::NoAnswer());
        CRecorder recorder;
        QElapsedTimer since;
        since.start();
        Client()->SendQueuePositionRequest(Param("a@b.c"), &recorder);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QVERIFY2(since.elapsed() >= kWatchMs - 100, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(recorder.calls[0].status, 200);
        QCOMPARE(recorder.calls[0].error, qint64(QNetworkReply::TimeoutError));
        QVERIFY(!recorder.calls[0].hasBody);
        // The silent request is ended, not left hanging on the server.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
    }

    // A reply that is over without a 200 and without an error only counts when the watch ends.
    void otherStatusesCountOnlyAtTheWatch_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::newRow("204") << STResponse::Status(204);
        QTest::newRow("redirect") << STResponse::Redirect(302, "/queue/elsewhere");
    }

    void otherStatusesCountOnlyAtTheWatch()
    {
        QFETCH(STResponse, response);
        m_server.setRoute("GET", "/queue/position", response);
        m_server.setRoute("GET", "/queue/elsewhere", STResponse::Json("{}"));
        CRecorder recorder;
        QElapsedTimer since;
        since.start();
        Client()->SendQueuePositionRequest(Param("a@b.c"), &recorder);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QVERIFY2(since.elapsed() >= kWatchMs - 100, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(recorder.calls[0].error, qint64(QNetworkReply::TimeoutError));
        QVERIFY(!recorder.calls[0].hasBody);
        QCOMPARE(m_server.requestCount(), 1); // the redirect was not followed
    }

    void detachEndsOnlyThatCallbacksRequests()
    {
        // A watch far beyond the waits below: only an abort can close the connection in time.
        CRequestNetworkData::SetWatchMsForTesting(kLongWatchMs);
        m_server.setRoute("GET", "/queue/position", STResponse::NoAnswer());
        m_server.setRoute("GET", "/queue/enqueue",
                          STResponse::Json("{\"message\":\"Success\",\"data\":1}").withDelay(300));
        CRecorder gone;
        CRecorder kept;
        Client()->SendQueuePositionRequest(Param("a@b.c"), &gone);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        QCOMPARE(m_server.openConnectionCount(), 1);
        Client()->DetachCallBack(&gone);
        // Aborted, not left running: the server sees its connection closed.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
        QCOMPARE(Client()->PendingCount(), 0);

        Client()->SendEnqueueRequest(Param("a@b.c"), &kept);
        QTRY_COMPARE_WITH_TIMEOUT(kept.calls.size(), 1, kWaitMs);
        QCOMPARE(kept.calls[0].error, 0);
        QVERIFY(gone.calls.isEmpty());
    }

    void detachedUploadIsAbortedBeforeTheNext()
    {
        // A watch far beyond the waits below: only an abort can close the connection in time.
        CRequestNetworkData::SetWatchMsForTesting(kLongWatchMs);
        const QString song = TestPaths::FixturePath("audio/song.wav");
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRecorder first;
        Client()->SendCoverRequest(Param("a@b.c", song, 3), &first);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        Client()->DetachCallBack(&first);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);

        m_server.setRoute("POST", "/client/cover", STResponse::Json("{\"data\":null,\"position\":1}"));
        CRecorder second;
        Client()->SendCoverRequest(Param("a@b.c", song, 3), &second);
        QTRY_COMPARE_WITH_TIMEOUT(second.calls.size(), 1, kWaitMs);
        QVERIFY(first.calls.isEmpty());
        QCOMPARE(m_server.requestCount(), 2);
    }

    void cancelEndsEveryRequestWithACallback()
    {
        // A watch far beyond the waits below: only an abort can close the connection in time.
        CRequestNetworkData::SetWatchMsForTesting(kLongWatchMs);
        m_server.setRoute("GET", "/queue/position", STResponse::NoAnswer());
        m_server.setRoute("GET", "/queue/dequeue",
                          STResponse::Json("{\"message\":\"Success\"}").withDelay(500).withClose());
        CRecorder a;
        CRecorder b;
        Client()->SendQueuePositionRequest(Param("a@b.c"), &a);
        Client()->SendQueuePositionRequest(Param("d@e.f"), &b);
        Client()->SendDequeueRequest(Param("g@h.i"), nullptr);
        QVERIFY(m_server.waitForRequests(3, kWaitMs));
        QCOMPARE(Client()->PendingCount(), 3);
        Client()->CancelAllRequests();
        // The dequeue sent without a callback is left to finish; the others are ended.
        QCOMPARE(Client()->PendingCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Client()->PendingCount(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
        QVERIFY(a.calls.isEmpty());
        QVERIFY(b.calls.isEmpty());

        // A new request after the cancel is watched and delivered as usual.
        m_server.setRoute("GET", "/queue/position", STResponse::Json("{}"));
        Client()->SendQueuePositionRequest(Param("a@b.c"), &a);
        QTRY_COMPARE_WITH_TIMEOUT(a.calls.size(), 1, kWaitMs);
    }

    void unattendedRequestsGetAShortWhileAtExit()
    {
        // A watch far beyond the waits below: only an abort can close the connection in time.
        CRequestNetworkData::SetWatchMsForTesting(kLongWatchMs);
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Json("{\"message\":\"Success\"}").withDelay(200));
        Client()->SendDequeueRequest(Param("a@b.c"), nullptr);
        Client()->FinishUnattendedRequests(kWaitMs);
        QCOMPARE(Client()->PendingCount(), 0);
        QCOMPARE(m_server.requestCount(), 1);

        // One that never ends is given up when the bound is reached.
        m_server.setRoute("GET", "/queue/dequeue", STResponse::NoAnswer());
        Client()->SendDequeueRequest(Param("a@b.c"), nullptr);
        QVERIFY(m_server.waitForRequests(2, kWaitMs));
        Client()->FinishUnattendedRequests(100);
        QCOMPARE(Client()->PendingCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, kWaitMs);
    }

    // The client goes before the application object and gives a last dequeue a short while
    // to be sent and answered; one never answered does not hold the exit.
    void dequeueAtExitIsSent_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::newRow("answered") << STResponse::Json("{\"message\":\"Success\"}").withDelay(200);
        QTest::newRow("never answered") << STResponse::NoAnswer();
    }

    void dequeueAtExitIsSent()
    {
        QFETCH(STResponse, response);
        m_server.setRoute("GET", "/queue/dequeue", response);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--dequeue-at-exit", m_server.origin()});
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().rawQuery, QByteArray("email=exit%40example.com"));
    }

    void queueRequestsCarryTheAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::newRow("empty") << QString() << QByteArray("email=");
        QTest::newRow("plain") << QString("ann@example.com") << QByteArray("email=ann%40example.com");
        QTest::newRow("plus") << QString("ann+jobs@example.com") << QByteArray("email=ann%2Bjobs%40example.com");
        QTest::newRow("delimiters") << QString("a&b=c#d ?@x") << QByteArray("email=a%26b%3Dc%23d%20%3F%40x");
    }

    void queueRequestsCarryTheAddress()
    {
        QFETCH(QString, email);
        QFETCH(QByteArray, rawQuery);
        m_server.setDefaultRoute(STResponse::Json("{}"));
        CRecorder recorder;
        Client()->SendEnqueueRequest(Param(email), &recorder);
        Client()->SendQueuePositionRequest(Param(email), &recorder);
        Client()->SendDequeueRequest(Param(email), nullptr);
        QVERIFY(m_server.waitForRequests(3, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 2, kWaitMs);
        QStringList paths;
        for (const STRecordedRequest& request : m_server.requests()) {
            paths << request.path;
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.rawQuery, rawQuery);
            QCOMPARE(request.query.queryItemValue("email", QUrl::FullyDecoded), email.isNull() ? QString("") : email);
            QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{"/queue/dequeue", "/queue/enqueue", "/queue/position"}));
    }

    void coverUploadIsAFormOfThreeParts_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("sentName");
        QTest::newRow("plain") << QString("song.wav") << QByteArray("song.wav");
        QTest::newRow("spaces and UTF-8") << QString("my sóng 1.wav") << QByteArray("my s\xc3\xb3ng 1.wav");
        QTest::newRow("quote and CR") << QString("a\"b\rc.wav") << QByteArray("a%22b%0Dc.wav");
        QTest::newRow("LF") << QString("x\ny\".wav") << QByteArray("x%0Ay%22.wav");
    }

    void coverUploadIsAFormOfThreeParts()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, sentName);
        QFile source(TestPaths::FixturePath("audio/song.wav"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const QString path = m_dir.filePath(fileName);
        {
            QFile copy(path);
            QVERIFY(copy.open(QIODevice::WriteOnly));
            QCOMPARE(copy.write(bytes), qint64(bytes.size()));
        }
        m_server.setRoute("POST", "/client/cover", STResponse::Json("{\"data\":null,\"position\":4}"));
        CRecorder recorder;
        Client()->SendCoverRequest(Param("ann+jobs@example.com", path, 42), &recorder);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QCOMPARE(recorder.calls[0].error, 0);

        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QString("/client/cover"));
        QVERIFY(request.rawQuery.isEmpty());
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QVERIFY(!request.multipartDamaged);
        QCOMPARE(request.parts.size(), 3);
        QCOMPARE(request.parts[0].name, QString("file"));
        QCOMPARE(request.parts[0].header("Content-Disposition"),
                 QByteArray("form-data; name=\"file\"; filename=\"") + sentName + '"');
        QCOMPARE(request.parts[0].data, bytes);
        QCOMPARE(request.parts[1].name, QString("singer_id"));
        QCOMPARE(request.parts[1].header("Content-Disposition"), QByteArray("form-data; name=\"singer_id\""));
        QCOMPARE(request.parts[1].headers.size(), 1);
        QCOMPARE(request.parts[1].data, QByteArray("42"));
        QCOMPARE(request.parts[2].name, QString("email"));
        QCOMPARE(request.parts[2].headers.size(), 1);
        QCOMPARE(request.parts[2].data, QByteArray("ann+jobs@example.com"));
    }

    void coverOfAMissingFileFailsWithoutSending()
    {
        CRecorder recorder;
        Client()->SendCoverRequest(Param("a@b.c", m_dir.filePath("no such song.wav"), 1), &recorder);
        QCOMPARE(recorder.calls.size(), 0); // never inside the call
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QCOMPARE(recorder.calls[0].error, qint64(QNetworkReply::ContentNotFoundError));
        QVERIFY(!recorder.calls[0].hasBody);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void pendingListEmptiesWhateverTheOutcome()
    {
        m_server.setRoute("GET", "/queue/enqueue", STResponse::Json("{}"));
        m_server.setRoute("GET", "/queue/position", STResponse::Status(500));
        m_server.setRoute("GET", "/queue/dequeue", STResponse::Status(204));
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRecorder recorder;
        const QString song = TestPaths::FixturePath("audio/song.mp3");
        for (int i = 0; i < 5; ++i) {
            Client()->SendEnqueueRequest(Param("a@b.c"), &recorder);
            Client()->SendQueuePositionRequest(Param("a@b.c"), &recorder);
            Client()->SendDequeueRequest(Param("a@b.c"), nullptr);
            Client()->SendCoverRequest(Param("a@b.c", song, 1), &recorder);
        }
        QCOMPARE(Client()->PendingCount(), 20);
        QCOMPARE(OpenHandlesOf(song), 5); // streamed from the open file, one per upload
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 15, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Client()->PendingCount(), 0, kWaitMs);
        // Watchers and their requests are freed, not only forgotten, and so are the upload
        // bodies with their open files.
        QTRY_COMPARE_WITH_TIMEOUT(Client()->findChildren<QObject*>().size(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(OpenHandlesOf(song), 0, kWaitMs);
    }

    // The vocal remover: "email", "stems" and the streamed "file", in that order, to the
    // service's "/client/vocal_remover"; its answer reaches the callback like any other.
    void vocalRemoverRequest()
    {
        const QString song = TestPaths::FixturePath("audio/song.wav");
        QFile source(song);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const QByteArray answer = R"({"message":"Success","data":{"vocals":"v","accompaniment":"a"}})";
        m_server.setRoute("POST", "/client/vocal_remover", STResponse::Json(answer));
        CRecorder recorder;
        QVERIFY(Client()->SendVocalRemoverRequest(song, "ann+stems@example.com", "2", &recorder));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, kWaitMs);
        QCOMPARE(recorder.calls[0].error, 0);
        QCOMPARE(recorder.calls[0].body, QString::fromUtf8(answer));

        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QString("/client/vocal_remover"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(request.parts.size(), 3);
        QCOMPARE(request.parts[0].header("Content-Disposition"), QByteArray("form-data; name=\"email\""));
        QCOMPARE(request.parts[0].data, QByteArray("ann+stems@example.com"));
        QCOMPARE(request.parts[1].header("Content-Disposition"), QByteArray("form-data; name=\"stems\""));
        QCOMPARE(request.parts[1].data, QByteArray("2"));
        QCOMPARE(request.parts[2].header("Content-Disposition"),
                 QByteArray("form-data; name=\"file\"; filename=\"song.wav\""));
        QCOMPARE(request.parts[2].data, bytes);
    }

    // Nothing goes out for a file that cannot be opened: the call says so, and the callback
    // hears of it later, as for the cover upload.
    void uploadsTellWhetherTheyWentOut()
    {
        const QString missing = m_dir.filePath("no such song.wav");
        m_server.setRoute("POST", "/client/cover", STResponse::NoAnswer());
        CRecorder recorder;
        QVERIFY(!Client()->SendVocalRemoverRequest(missing, "a@b.c", "5", &recorder));
        QVERIFY(!Client()->SendCoverRequest(Param("a@b.c", missing, 1), &recorder));
        QCOMPARE(recorder.calls.size(), 0); // never inside the call
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 2, kWaitMs);
        for (const CRecorder::STCall& call : qAsConst(recorder.calls))
            QCOMPARE(call.error, qint64(QNetworkReply::ContentNotFoundError));
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(Client()->SendCoverRequest(Param("a@b.c", TestPaths::FixturePath("audio/song.mp3"), 1), &recorder));
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
    }

    // The client's two origins: the AI service's own, which every request uses, and a second
    // service's, each overridable on its own.
    void twoOrigins()
    {
        const QByteArray second = "http://127.0.0.1:9";
        const QByteArray saved = qgetenv("CANTORA_AI_SECOND_ORIGIN");
        qunsetenv("CANTORA_AI_SECOND_ORIGIN");
        const QString builtIn = Client()->BuildUrl("/x", false);
        QVERIFY(builtIn.startsWith("https://"));
        QVERIFY(builtIn.endsWith("/x"));
        QVERIFY(builtIn != Client()->BuildUrl("/x", true));
        qputenv("CANTORA_AI_SECOND_ORIGIN", second);
        QCOMPARE(Client()->BuildUrl("/client/cover?a=b", false), QString(second + "/client/cover?a=b"));
        QCOMPARE(Client()->BuildUrl("/client/cover?a=b", true), m_server.origin() + "/client/cover?a=b");
        QCOMPARE(Client()->BuildUrl("/queue/position"), m_server.origin() + "/queue/position");
        // The requests themselves keep to the primary origin.
        m_server.setRoute("GET", "/queue/position", STResponse::Json(R"({"message":"Success"})"));
        CRecorder recorder;
        Client()->SendQueuePositionRequest(Param("a@b.c"), &recorder);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        if (saved.isNull())
            qunsetenv("CANTORA_AI_SECOND_ORIGIN");
        else
            qputenv("CANTORA_AI_SECOND_ORIGIN", saved);
    }
};

// "--dequeue-at-exit <origin>": a program that sends a dequeue and ends at once, as the
// program does when its rows are destroyed at exit.
int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--dequeue-at-exit") == 0) {
        QCoreApplication app(argc, argv);
        qputenv("CANTORA_AI_ORIGIN", argv[2]);
        CRequestNetworkData::GetInstance()->SendDequeueRequest(Param("exit@example.com"), nullptr);
        return 0; // no event loop of its own: only the client's teardown sends it
    }
    QCoreApplication app(argc, argv);
    TestRequestNetworkData test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_requestnetworkdata.moc"
