/*
 * Tests the region check, in which CGetIPInfoThread asks a web service for a country code and
 * decides whether the region is blocked. A local server plays the service: its address is handed
 * over in the CANTORA_IPINFO_ORIGIN environment variable, and the tests set the replies they need.
 * Results are read from three places: the process-wide state behind GetRegionCheckState(), the
 * user settings in the temporary application folder and the log. That state outlives a single
 * test, so it is cleared before a thread starts. Later tests cover the deadline, an early stop and
 * answers held back until published.
 */
#include "LogFormat.h"
#include "RegionCheck.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

// Makes the type known to Qt's meta-type system, so that a reply can be a column of test data.
Q_DECLARE_METATYPE(STResponse)

class TestRegionCheck : public QObject
{
    Q_OBJECT

private:
    CTestHttpServer m_server;

    // Runs one check against the server and returns the log's text.
    QByteArray RunCheck(CTempAppFolder& app, int waitMs = 15000)
    {
        LogResetForTesting();
        // Without this, an IsChecked() left true by an earlier check would let a later test pass
        // without a result of its own.
        GetRegionCheckState().Clear();
        CGetIPInfoThread thread;
        thread.StartThread();
        // QVERIFY leaves the function with a plain return, which does not compile where a
        // QByteArray is due; the lambda gives it a void function to leave. After a time-out the
        // failure is recorded, and the log is still read and returned.
        [&] { QVERIFY(thread.wait(static_cast<unsigned long>(waitMs))); }();
        return app.readFile(QStringLiteral("app/Log/tst_regioncheck.log"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        qputenv("CANTORA_IPINFO_ORIGIN", m_server.origin().toUtf8());
    }
    // Runs before each data row and puts back what a row may have changed, including the deadline
    // that two tests shorten to 600 ms.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        CGetIPInfoThread::SetDeadlineMs(10000);
    }

    void answers_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("failed");       // logged as a failure, nothing stored
        QTest::addColumn<QString>("stored");    // CountryCode after the answer
        QTest::addColumn<QByteArray>("reason"); // in the failure's log line

        // The code is pasted into the JSON without escaping, so it must not contain a quotation
        // mark or a backslash.
        const auto answer = [](const QByteArray& code) {
            return STResponse::Json(R"({"code":0,"data":{"country":"X","regionName":"Y","city":"Z","countryCode":")"
                                    + code + R"("}})");
        };
        const QByteArray none;
        // Just the exact text CN blocks. The comparison respects case and does not trim, so "cn"
        // and " CN" are stored as received and block nothing.
        QTest::newRow("CN") << answer("CN") << true << false << QStringLiteral("CN") << none;
        QTest::newRow("cn") << answer("cn") << false << false << QStringLiteral("cn") << none;
        QTest::newRow(" CN") << answer(" CN") << false << false << QStringLiteral(" CN") << none;
        QTest::newRow("DE") << answer("DE") << false << false << QStringLiteral("DE") << none;
        QTest::newRow("not JSON") << STResponse::Ok("<html>CN</html>", "text/html") << false << false << QString()
                                  << none;
        QTest::newRow("no data") << STResponse::Json(R"({"countryCode":"CN"})") << false << false << QString() << none;
        QTest::newRow("data not an object")
            << STResponse::Json(R"({"data":"CN"})") << false << false << QString() << none;
        // The status decides before the body does: this body names CN in the right shape, and
        // still nothing may be blocked or stored.
        QTest::newRow("HTTP 500") << STResponse::Status(500, "{\"data\":{\"countryCode\":\"CN\"}}") << false << true
                                  << QStringLiteral("<none>") << QByteArray(": HTTP status 500");
        QTest::newRow("HTTP 403") << STResponse::Status(403, "no") << false << true << QStringLiteral("<none>")
                                  << QByteArray(": HTTP status 403");
        // The reason is just ": " because the test does not fix the wording that follows it.
        QTest::newRow("closed mid-body") << STResponse::CloseMidBody(answer("CN").body, 10) << false << true
                                         << QStringLiteral("<none>") << QByteArray(": ");
        QTest::newRow("oversized") << STResponse::Huge(8 * 1024 * 1024, "application/json") << false << true
                                   << QStringLiteral("<none>") << QByteArray(": over the size cap of 65536 bytes");
        // Sent without a length, so the cap has to work on the bytes received and not on an
        // announced size.
        QTest::newRow("oversized, no length")
            << STResponse::Huge(8 * 1024 * 1024, "application/json", false) << false << true << QStringLiteral("<none>")
            << QByteArray(": over the size cap of 65536 bytes");
        // The route redirects to itself; the check must refuse that instead of following it.
        QTest::newRow("redirect loop") << STResponse::Redirect(302, "/api/tool/ip_info") << false << true
                                       << QStringLiteral("<none>") << QByteArray(": redirect refused");
        QTest::newRow("redirect to another scheme")
            << STResponse::Redirect(302, "ftp://127.0.0.1/ip_info") << false << true << QStringLiteral("<none>")
            << QByteArray(": redirect refused");
    }
    void answers()
    {
        QFETCH(STResponse, response);
        QFETCH(bool, blocked);
        QFETCH(bool, failed);
        QFETCH(QString, stored);
        QFETCH(QByteArray, reason);

        CTempAppFolder app;
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), response);
        const QByteArray log = RunCheck(app);

        // A failed check counts as checked too, so code waiting for the result is released, but it
        // does not block.
        QVERIFY(GetRegionCheckState().IsChecked());
        QCOMPARE(GetRegionCheckState().IsBlocked(), blocked);
        QCOMPARE(log.contains("CGetIPInfoThread::run:Failed to obtain IP address location"), failed);
        // The reason follows, so a field report tells one failure from another.
        if (failed)
            QVERIFY2(log.contains("Failed to obtain IP address location" + reason), log.constData());
        // A run logs either the failure or the reply, not both.
        QCOMPARE(log.contains("CGetIPInfoThread::run:CGetIPInfoThread::ReturnInfo:"), !failed);
        const QMap<QString, QVariant> local = ReadUserLocal(QStringLiteral("IPCountryCode"));
        if (stored == QLatin1String("<none>"))
            QVERIFY(!local.contains(QStringLiteral("CountryCode")));
        else
            QCOMPARE(local.value(QStringLiteral("CountryCode")).toString(), stored);
    }

    void requestHeaders()
    {
        CTempAppFolder app;
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::Json("{}"));
        // The clock is read on both sides of the check, because the time sent may lie anywhere
        // between the two readings.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        RunCheck(app);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(m_server.requestCount(), 1);
        const STRecordedRequest r = m_server.lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QByteArray stime = r.header("stime");
        // Ten digits are enough for seconds; a value in milliseconds would have 13.
        QVERIFY(stime.size() <= 10);
        QVERIFY(stime.toLongLong() >= before && stime.toLongLong() <= after);
        // The token is made from the same reading of the clock as "stime".
        const QByteArray expected =
            QCryptographicHash::hash(stime + "Rk4pLm7QzT2vWx9Hd", QCryptographicHash::Md5).toHex();
        QCOMPARE(r.header("token"), expected);
        // MakeToken() takes milliseconds and uses whole seconds: 1700000000123 becomes 1700000000
        // before it is hashed.
        QCOMPARE(CGetIPInfoThread::MakeToken(1700000000123),
                 QCryptographicHash::hash("1700000000Rk4pLm7QzT2vWx9Hd", QCryptographicHash::Md5).toHex());
    }

    void debugIpMakesAPost_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("address") << QByteArray("DebugIp=1.2.3.4") << QByteArray("debug_ip=1.2.3.4");
        // The presence of the key decides, not its value: an empty DebugIp still makes a POST,
        // with nothing after the equals sign.
        QTest::newRow("empty") << QByteArray("DebugIp=") << QByteArray("debug_ip=");
    }
    void debugIpMakesAPost()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, body);
        CTempAppFolder app;
        // Written before the check starts, since the choice between GET and POST depends on it.
        QVERIFY(app.writeFile(QStringLiteral("app/userLocal.ini"), "[IPCountryCode]\n" + ini + "\n"));
        m_server.setRoute("POST", QStringLiteral("/api/tool/ip_info"),
                          STResponse::Json(R"({"data":{"countryCode":"FR"}})"));
        RunCheck(app);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().method, QByteArray("POST"));
        QCOMPARE(m_server.lastRequest().body, body);
        // The hand-written value stays beside the stored code.
        const QMap<QString, QVariant> local = ReadUserLocal(QStringLiteral("IPCountryCode"));
        QVERIFY(local.contains(QStringLiteral("DebugIp")));
        QCOMPARE(local.value(QStringLiteral("CountryCode")).toString(), QStringLiteral("FR"));
    }

    void percentInTheReplyIsLoggedLiterally()
    {
        CTempAppFolder app;
        // If the reply were used as a format string, these sequences would be replaced or would
        // read arguments that do not exist. The log has to hold them unchanged.
        const QByteArray reply = R"({"data":{"countryCode":"US","city":"%s%n%d 100%"}})";
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::Json(reply));
        const QByteArray log = RunCheck(app);
        QVERIFY2(log.contains("CGetIPInfoThread::ReturnInfo:" + reply), log.constData());
    }

    // A reply is logged whole: a NUL byte does not end it.
    void replyWithANulIsLoggedWhole()
    {
        CTempAppFolder app;
        QByteArray reply = R"({"data":{"countryCode":"US"}})";
        // Added on its own, because a NUL inside the literal would end the string when it is
        // turned into a QByteArray.
        reply += '\0';
        // The reply comes to 61482 bytes, which stays under the cap of 65536, so it is accepted.
        // The closing mark shows that the end of it reached the log.
        reply += QByteArray(60 * 1024, 'x') + "END-OF-REPLY";
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::Json(reply));
        const QByteArray log = RunCheck(app);
        QVERIFY(log.contains("CGetIPInfoThread::ReturnInfo:"));
        QVERIFY2(log.contains(QByteArray(60 * 1024, 'x') + "END-OF-REPLY"), "the logged reply was cut");
    }

    void connectionRefused()
    {
        CTempAppFolder app;
        // Listening for a moment makes the system pick a free port; once closed, it is a port
        // where no answer is expected.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
        probe.close();
        qputenv("CANTORA_IPINFO_ORIGIN", origin);
        const QByteArray log = RunCheck(app);
        // Put back before the first check, because a failing check returns at once and later tests
        // would be left with the closed port.
        qputenv("CANTORA_IPINFO_ORIGIN", m_server.origin().toUtf8());
        QVERIFY(GetRegionCheckState().IsChecked());
        QVERIFY(!GetRegionCheckState().IsBlocked());
        // Qt's own words follow: a closed port reads differently from a dead server.
        QVERIFY2(log.contains("Failed to obtain IP address location: Connection refused"), log.constData());
    }

    // A silent server ends at the one deadline, logged once, as a time-out.
    void noAnswerEndsAtTheDeadline()
    {
        CTempAppFolder app;
        CGetIPInfoThread::SetDeadlineMs(600);
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::NoAnswer());
        const QByteArray log = RunCheck(app, 30000);
        // A time-out also ends the check: checked, but not blocked.
        QVERIFY(GetRegionCheckState().IsChecked());
        QVERIFY(!GetRegionCheckState().IsBlocked());
        QCOMPARE(log.count("CGetIPInfoThread::run:Region check timed out after 600 ms"), 1);
        QVERIFY2(!log.contains("Failed to obtain IP address location"), log.constData());
    }

    // The window's wait ends with the check, answer or not, not at its own ten seconds; with
    // nothing on the way it ends at its time-out, unchecked.
    void waitEndsWithTheCheck()
    {
        CTempAppFolder app;
        GetRegionCheckState().Clear();
        // A wait of 0 just asks for the current state, and 20 runs into its time-out; both are
        // false while no check has been started.
        QVERIFY(!GetRegionCheckState().WaitChecked(0));
        QVERIFY(!GetRegionCheckState().WaitChecked(20));

        CGetIPInfoThread::SetDeadlineMs(600);
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::NoAnswer());
        CGetIPInfoThread thread;
        QElapsedTimer waited;
        // Started before the thread, so that the measured time covers the whole check.
        waited.start();
        thread.StartThread();
        QVERIFY(GetRegionCheckState().WaitChecked(120000));
        // The wait itself may last 120 seconds, so staying under 60 shows that the check ended it,
        // here after its 600 ms deadline.
        QVERIFY2(waited.elapsed() < 60000, QByteArray::number(waited.elapsed()).constData());
        QVERIFY(!GetRegionCheckState().IsBlocked());
        // The state is set by the thread itself, which may still be finishing when the wait above
        // returns.
        QVERIFY(thread.wait(30000));
        // Already ended: no wait at all.
        QVERIFY(GetRegionCheckState().WaitChecked(0));
    }

    void stopsInAnOrderlyWayWhileWaiting()
    {
        CTempAppFolder app;
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::NoAnswer());
        GetRegionCheckState().Clear();
        {
            CGetIPInfoThread thread;
            thread.StartThread();
            // Once the request has arrived, the thread is known to be in the middle of its check,
            // so the stop meets a pending answer and not a thread that has yet to begin.
            QVERIFY(m_server.waitForRequests(1, 5000));
            // Well before the ten-second deadline.
            QVERIFY(thread.StopAndWait(5000));
        }
        QVERIFY(!GetRegionCheckState().IsBlocked());
    }

    // A held answer is written only once published; a discarded or stopped one never.
    void heldAnswer_data()
    {
        QTest::addColumn<int>("end"); // 0 publish, 1 discard, 2 stop
        QTest::addColumn<bool>("answerFirst");
        QTest::newRow("published") << 0 << true;
        QTest::newRow("published before the answer") << 0 << false;
        QTest::newRow("discarded after the answer") << 1 << true;
        QTest::newRow("discarded while waiting") << 1 << false;
        QTest::newRow("stopped after the answer") << 2 << true;
    }
    void heldAnswer()
    {
        QFETCH(int, end);
        QFETCH(bool, answerFirst);
        CTempAppFolder app;
        LogResetForTesting();
        GetRegionCheckState().Clear();
        // The 300 ms delay leaves time to publish or discard before the answer arrives. A call to
        // Publish() that comes early has to be remembered and take effect when the answer is
        // there.
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"),
                          answerFirst ? STResponse::Json(R"({"data":{"countryCode":"CN"}})")
                                      : STResponse::Json(R"({"data":{"countryCode":"CN"}})").withDelay(300));
        {
            CGetIPInfoThread thread;
            thread.StartThreadHeld();
            QVERIFY(m_server.waitForRequests(1, 10000));
            if (answerFirst) {
                // HasOutcome() turns true when the answer is in, although the state and the
                // settings file do not show it yet.
                QTRY_VERIFY_WITH_TIMEOUT(thread.HasOutcome(), 10000);
                // Held: nothing is out yet.
                QVERIFY(!GetRegionCheckState().IsChecked());
                QVERIFY(!QFile::exists(app.path(QStringLiteral("app/userLocal.ini"))));
            }
            if (end == 0)
                thread.Publish();
            else if (end == 1)
                thread.Discard();
            else
                QVERIFY(thread.StopAndWait(10000));
            // The log and settings are read after the thread has ended, so a late write would be
            // noticed.
            QVERIFY(thread.wait(20000));
        }
        const QByteArray log = app.readFile(QStringLiteral("app/Log/tst_regioncheck.log"));
        const QMap<QString, QVariant> local = ReadUserLocal(QStringLiteral("IPCountryCode"));
        if (end == 0) {
            QVERIFY(GetRegionCheckState().IsBlocked());
            QCOMPARE(local.value(QStringLiteral("CountryCode")).toString(), QStringLiteral("CN"));
            QVERIFY(log.contains("ReturnInfo"));
        } else {
            // The answer was CN, so a blocked state here would mean that a discarded or stopped
            // answer got through.
            QVERIFY(!GetRegionCheckState().IsBlocked());
            QVERIFY(!QFile::exists(app.path(QStringLiteral("app/userLocal.ini"))));
            // A check that was dropped must leave no line in the log either, not even a failure.
            QVERIFY2(!log.contains("CGetIPInfoThread"), log.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestRegionCheck)
#include "tst_regioncheck.moc"
