// The uninstaller's analytics client: the event address, the client id made from the machine's
// disk serial and network address, an event reaching the collect path, the bounded sync send.
#include "CConfigMgr.h"
#include "CSendGaMgr.h"
#include "ServiceOrigins.h"
#include "TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An upper limit for waits that normally end much sooner. In the timing check it is also the
// ceiling, generous enough for a loaded machine.
constexpr int kWaitMs = 20000;

// The lambdas hold their own copies of the texts, so the client may call them after the caller's
// strings are gone. They keep the real machine's identity out of the tests that expect a fixed id.
CSendGaMgr::STIdentitySources Sources(const QString& serial, const QString& mac)
{
    return {[serial] { return serial; }, [mac] { return mac; }};
}

} // namespace

class TestUninstallerAnalytics : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CTestHttpServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("config.ini"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The application name becomes the end of the event category, which the expected addresses
        // below spell out.
        file.write("[App_Config]\r\nAppName=Cantora\r\n");
        file.close();
        CConfigMgr::GetInstance()->LoadConfigFile(config);
        QVERIFY(m_server.start());
        // Set after the start, because the address includes the port the server listens on. From
        // here on events go to the local server.
        qputenv(ServiceOrigins::EnvironmentVariable(ServiceOrigins::EService::Analytics), m_server.origin().toUtf8());
    }

    void cleanup()
    {
        // Requests are counted from zero in each test, so what an earlier one recorded must not
        // remain.
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void clientId_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("id");
        QTest::newRow("nothing known") << ""
                                       << ""
                                       << "D41D8CD9-8F00-B204-E980-0998ECF8427E";
        QTest::newRow("serial and address") << "ABC"
                                            << "00-1A-2B-3C-4D-5E"
                                            << "0ACEC8B0-2F5C-4D7A-66AE-3AA65C4A7E06";
        // Serial and address are joined without a separator.
        QTest::newRow("serial alone") << "ABC00-1A-2B-3C-4D-5E"
                                      << ""
                                      << "0ACEC8B0-2F5C-4D7A-66AE-3AA65C4A7E06";
    }
    void clientId()
    {
        QFETCH(QString, serial);
        QFETCH(QString, mac);
        QFETCH(QString, id);
        // The client gets serial and address through its sources, while MakeClientId takes them
        // directly. Both ways must give the same id.
        QCOMPARE(CSendGaMgr(Sources(serial, mac)).ClientId(), id);
        QCOMPARE(CSendGaMgr::MakeClientId(serial, mac), id);
    }

    void machineIdentity()
    {
        // These are the real values of the machine that runs the test, so their form is checked
        // and not their content. An empty address is accepted, as a machine may have no usable
        // network card.
        const QString mac = GetMacAddress();
        QVERIFY2(mac.isEmpty()
                     || QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(mac).hasMatch(),
                 qPrintable(mac));
        const QString serial = GetDiskSerialNumber();
        QCOMPARE(serial, serial.trimmed());
        const QString id = CSendGaMgr::GetInstance().ClientId();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        // The shared instance uses the real sources, so its id must equal the one made from the
        // two values read above.
        QCOMPARE(id, CSendGaMgr::MakeClientId(serial, mac));
    }

    void eventUrl_data()
    {
        // The action is split at its dashes, and a label is added only when there are exactly two
        // parts and the second is not empty. So "a-b-c" keeps the action "a" and drops the rest,
        // "a-" has no label, and "-b" keeps an empty action with the label "b".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tail"); // after "&ec=Uninstall_Cantora"
        QTest::newRow("action and label") << "Uninstall-Reason"
                                          << "&ea=Uninstall&cd1=0&el=Reason";
        QTest::newRow("no dash") << "Uninstall"
                                 << "&ea=Uninstall&cd1=0";
        QTest::newRow("three parts") << "a-b-c"
                                     << "&ea=a&cd1=0";
        QTest::newRow("empty label") << "a-"
                                     << "&ea=a&cd1=0";
        QTest::newRow("empty action") << "-b"
                                      << "&ea=&cd1=0&el=b";
        // Unescaped, the ampersand would end the label and turn "c=d" into a parameter of its own.
        // The blank becomes %20, the ampersand %26 and the equals sign %3D.
        QTest::newRow("label with & and a blank") << "Click-a b&c=d"
                                                  << "&ea=Click&cd1=0&el=a%20b%26c%3Dd";
        // An unescaped # would start the fragment, which is not sent, and cut off everything after
        // it.
        QTest::newRow("action with # and ?") << "x#y?z-l"
                                             << "&ea=x%23y%3Fz&cd1=0&el=l";
    }
    void eventUrl()
    {
        QFETCH(QString, action);
        QFETCH(QString, tail);
        const CSendGaMgr client(Sources(QString(), QString()));
        // The whole text is compared, so the order of the parameters counts as well. Empty sources
        // keep the client id the same on every machine.
        QCOMPARE(client.BuildEventUrl(action), m_server.origin()
                                                   + QStringLiteral("/collect?v=1&t=event&tid=UA-38106274-53"
                                                                    "&cid=D41D8CD9-8F00-B204-E980-0998ECF8427E"
                                                                    "&ec=Uninstall_Cantora")
                                                   + tail);
    }

    void eventReachesCollect()
    {
        m_server.setRoute("GET", QStringLiteral("/collect"), STResponse::Status(204));
        CSendGaMgr client(Sources(QStringLiteral("ABC"), QStringLiteral("00-1A-2B-3C-4D-5E")));
        // An announced message that does not arrive fails the test, so this also checks that the
        // send was logged as successful. It has to be announced before the event is sent.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^Data Collection: send ga -> .* result: true$")));
        client.SendEvent(QStringLiteral("Uninstall-a b&c"));
        // SendEvent does not wait for the reply, so the request has to be awaited before it can be
        // examined.
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/collect"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("v")), QStringLiteral("1"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("t")), QStringLiteral("event"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("tid")), QStringLiteral("UA-38106274-53"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("cid")),
                 QStringLiteral("0ACEC8B0-2F5C-4D7A-66AE-3AA65C4A7E06"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("ec")), QStringLiteral("Uninstall_Cantora"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("ea")), QStringLiteral("Uninstall"));
        // The default decoding of a query item may leave characters such as %26 encoded. Full
        // decoding gives back the label as it was passed in.
        QCOMPARE(request.query.queryItemValue(QStringLiteral("el"), QUrl::FullyDecoded), QStringLiteral("a b&c"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("cd1")), QStringLiteral("0"));
        // The result is logged once the reply is in.
        QTRY_VERIFY_WITH_TIMEOUT(client.children().isEmpty(), kWaitMs);
    }

    void syncSendAnswered()
    {
        m_server.setRoute("GET", QStringLiteral("/collect"), STResponse::Status(204));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^Data Collection: send ga -> .* result: true$")));
        CSendGaMgr(Sources(QString(), QString())).SendEventSync(QStringLiteral("Uninstall-Sync"));
        // The sync send returns after the exchange is over, so the count can be read without
        // waiting.
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().query.queryItemValue(QStringLiteral("el")), QStringLiteral("Sync"));
    }

    void syncSendIsBounded()
    {
        m_server.setRoute("GET", QStringLiteral("/collect"), STResponse::NoAnswer());
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^Data Collection: send ga -> .* result: false$")));
        QElapsedTimer timer;
        timer.start();
        CSendGaMgr(Sources(QString(), QString())).SendEventSync(QStringLiteral("Uninstall-Hang"));
        // The lower limit proves that the send really waited about 3 seconds for the silent
        // server, with 100 ms of slack for coarse timers. The upper one proves that it gave up.
        QVERIFY2(timer.elapsed() >= 2900 && timer.elapsed() < kWaitMs, qPrintable(QString::number(timer.elapsed())));
        // The timeout must not lead to a second attempt.
        QCOMPARE(m_server.requestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUninstallerAnalytics)
#include "tst_uninstaller_analytics.moc"
