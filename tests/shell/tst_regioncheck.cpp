#include "LogFormat.h"
#include "RegionCheck.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QtTest>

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
        GetRegionCheckState().Clear();
        CGetIPInfoThread thread;
        thread.StartThread();
        [&] { QVERIFY(thread.wait(static_cast<unsigned long>(waitMs))); }();
        return app.readFile(QStringLiteral("app/Log/tst_regioncheck.log"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        qputenv("CANTORA_IPINFO_ORIGIN", m_server.origin().toUtf8());
    }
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
        QTest::addColumn<bool>("failed");    // logged as a failure, nothing stored
        QTest::addColumn<QString>("stored"); // CountryCode after the answer

        const auto answer = [](const QByteArray& code) {
            return STResponse::Json(R"({"code":0,"data":{"country":"X","regionName":"Y","city":"Z","countryCode":")"
                                    + code + R"("}})");
        };
        QTest::newRow("CN") << answer("CN") << true << false << QStringLiteral("CN");
        QTest::newRow("cn") << answer("cn") << false << false << QStringLiteral("cn");
        QTest::newRow(" CN") << answer(" CN") << false << false << QStringLiteral(" CN");
        QTest::newRow("DE") << answer("DE") << false << false << QStringLiteral("DE");
        QTest::newRow("not JSON") << STResponse::Ok("<html>CN</html>", "text/html") << false << false << QString();
        QTest::newRow("no data") << STResponse::Json(R"({"countryCode":"CN"})") << false << false << QString();
        QTest::newRow("data not an object") << STResponse::Json(R"({"data":"CN"})") << false << false << QString();
        QTest::newRow("HTTP 500") << STResponse::Status(500, "{\"data\":{\"countryCode\":\"CN\"}}") << false << true
                                  << QStringLiteral("<none>");
        QTest::newRow("closed mid-body") << STResponse::CloseMidBody(answer("CN").body, 10) << false << true
                                         << QStringLiteral("<none>");
        QTest::newRow("oversized") << STResponse::Huge(8 * 1024 * 1024, "application/json") << false << true
                                   << QStringLiteral("<none>");
    }
    void answers()
    {
        QFETCH(STResponse, response);
        QFETCH(bool, blocked);
        QFETCH(bool, failed);
        QFETCH(QString, stored);

        CTempAppFolder app;
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), response);
        const QByteArray log = RunCheck(app);

        QVERIFY(GetRegionCheckState().IsChecked());
        QCOMPARE(GetRegionCheckState().IsBlocked(), blocked);
        QCOMPARE(log.contains("CGetIPInfoThread::run:Failed to obtain IP address location"), failed);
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
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        RunCheck(app);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(m_server.requestCount(), 1);
        const STRecordedRequest r = m_server.lastRequest();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QByteArray stime = r.header("stime");
        QVERIFY(stime.size() <= 10);
        QVERIFY(stime.toLongLong() >= before && stime.toLongLong() <= after);
        // The token is made from the same reading of the clock as "stime".
        const QByteArray expected =
            QCryptographicHash::hash(stime + "Rk4pLm7QzT2vWx9Hd", QCryptographicHash::Md5).toHex();
        QCOMPARE(r.header("token"), expected);
        QCOMPARE(CGetIPInfoThread::MakeToken(1700000000123),
                 QCryptographicHash::hash("1700000000Rk4pLm7QzT2vWx9Hd", QCryptographicHash::Md5).toHex());
    }

    void debugIpMakesAPost_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("address") << QByteArray("DebugIp=1.2.3.4") << QByteArray("debug_ip=1.2.3.4");
        QTest::newRow("empty") << QByteArray("DebugIp=") << QByteArray("debug_ip=");
    }
    void debugIpMakesAPost()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, body);
        CTempAppFolder app;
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
        const QByteArray reply = R"({"data":{"countryCode":"US","city":"%s%n%d 100%"}})";
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::Json(reply));
        const QByteArray log = RunCheck(app);
        QVERIFY2(log.contains("CGetIPInfoThread::ReturnInfo:" + reply), log.constData());
    }

    void connectionRefused()
    {
        CTempAppFolder app;
        qputenv("CANTORA_IPINFO_ORIGIN", "http://127.0.0.1:9");
        const QByteArray log = RunCheck(app);
        qputenv("CANTORA_IPINFO_ORIGIN", m_server.origin().toUtf8());
        QVERIFY(GetRegionCheckState().IsChecked());
        QVERIFY(!GetRegionCheckState().IsBlocked());
        QVERIFY(log.contains("Failed to obtain IP address location"));
    }

    void noAnswerEndsAtTheDeadline()
    {
        CTempAppFolder app;
        CGetIPInfoThread::SetDeadlineMs(600);
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::NoAnswer());
        QElapsedTimer timer;
        timer.start();
        RunCheck(app, 5000);
        QVERIFY(timer.elapsed() < 4000);
        QVERIFY(GetRegionCheckState().IsChecked());
        QVERIFY(!GetRegionCheckState().IsBlocked());
    }

    void stopsInAnOrderlyWayWhileWaiting()
    {
        CTempAppFolder app;
        m_server.setRoute("GET", QStringLiteral("/api/tool/ip_info"), STResponse::NoAnswer());
        GetRegionCheckState().Clear();
        QElapsedTimer timer;
        timer.start();
        {
            CGetIPInfoThread thread;
            thread.StartThread();
            QVERIFY(m_server.waitForRequests(1, 5000));
            QVERIFY(thread.StopAndWait(3000));
        }
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!GetRegionCheckState().IsBlocked());
    }
};

QTEST_GUILESS_MAIN(TestRegionCheck)
#include "tst_regioncheck.moc"
