// The uninstaller's configuration-service client: the popover configuration with every kind of
// reply, the bounded waits, the uninstall reports and the feedback post, an untrusted TLS
// listener that must receive nothing, and a clean exit with requests still under way.
#include "CConfigMgr.h"
#include "CHttpRequestMgr.h"
#include "CLanguageManager.h"
#include "CSendGaMgr.h"
#include "ServiceOrigins.h"
#include "TestHttpServer.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Only a hang reaches these.
constexpr int kWaitMs = 20000;

using EService = ServiceOrigins::EService;

QString BuiltInOrigin()
{
    return ServiceOrigins::DefaultOrigin(EService::ConfigService);
}

// A built-in configuration as the program carries it, naming the compiled-in origin.
bool WriteConfig(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray origin = BuiltInOrigin().toUtf8();
    // The addresses name the compiled-in origin and not the test server. A request that reaches
    // the test server therefore proves that the environment variable replaced the origin.
    const QByteArray text = "[App_Config]\r\nAppPid=318204\r\nAppName=Cantora\r\nExeName=Cantora\r\n"
                            "GetConfigUrl="
                            + origin + "/getPopoverConfig?pid=p318204\r\nSubmitFeedbackUrl=" + origin
                            + "/submitFeedback\r\n";
    return file.write(text) == text.size();
}

void PointConfigAt(const QString& origin, const QString& configPath)
{
    // The variable is set before the file is loaded, so the new origin is in force whether the
    // manager applies it while loading or later.
    qputenv(ServiceOrigins::EnvironmentVariable(EService::ConfigService), origin.toUtf8());
    CConfigMgr::GetInstance()->LoadConfigFile(configPath);
}

// Text that is not JSON, or whose top level is no object, gives an empty object, so a broken body
// shows up as a failed comparison.
QJsonObject Object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Two categories of two questions each give four questions, and there are two products. Several
// fields deviate on purpose: the last two questions have no box_prompt, "Bugs" has 2 as its
// enable_textbox, and P2 has nothing but its name.
const QByteArray kGood = R"({"code":1,"data":{"popover_config":[
    {"cate_num":1,"config":[{"question":"Upgrade","enable_textbox":0,"box_prompt":""},
                            {"question":"Other","enable_textbox":1,"box_prompt":"Tell us"}]},
    {"cate_num":7,"config":[{"question":"Slow","enable_textbox":0},{"question":"Bugs","enable_textbox":2}]}],
  "recommended_product":[{"product":"P1","brief":"B1","img":"http://x/1.png","link":"http://x/1"},
                         {"product":"P2"}]}})";

// A TLS listener with a self-signed certificate that the client must not trust: it records
// connections and whatever it manages to decrypt.
class CUntrustedTlsServer : public QTcpServer
{
public:
    // Counts accepted connections, and the next counter those that have closed again. The test
    // waits for both, so that nothing can still arrive when it looks at the received bytes.
    int connections = 0;
    int ended = 0;
    QByteArray received;

    // Listens on a port picked by the system, so Origin() is meaningful only after this has
    // returned true.
    bool Start()
    {
        QFile certFile(TestPaths::SourcePath(QStringLiteral("tests/uninstaller/data/selfsigned.crt")));
        QFile keyFile(TestPaths::SourcePath(QStringLiteral("tests/uninstaller/data/selfsigned.key")));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return false;
        m_certificate = QSslCertificate(certFile.readAll());
        m_key = QSslKey(keyFile.readAll(), QSsl::Rsa);
        // A damaged file gives a null certificate or key. Failing here keeps that apart from a
        // client that refuses the handshake, which is what the test is about.
        return !m_certificate.isNull() && !m_key.isNull() && listen(QHostAddress::LocalHost);
    }
    QString Origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        ++connections;
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        // An encrypted socket signals readyRead for decrypted data only, so handshake bytes do not
        // count as received.
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
        connect(socket, &QSslSocket::disconnected, this, [this] { ++ended; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // The certificate, the key and the connections have to be in place before the handshake
        // begins, or it would run without them and early signals would be missed.
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace

// Lets a reply travel through a test data column, which stores its values as QVariant. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(STResponse)

class TestUninstallerClient : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CTestHttpServer m_server;
    QString m_configPath;

    // The addresses are put together on each call because the server's port is known only after it
    // has started. An empty e-mail is how a test asks for no member report.
    STUninstallData Data(const QString& email = QStringLiteral("user@example.com")) const
    {
        STUninstallData data;
        data.guest_request = m_server.origin() + QStringLiteral("/reportGuestUninstall");
        data.member_request = m_server.origin() + QStringLiteral("/reportMemberUninstall");
        data.guest_uuid = QStringLiteral("guest-uuid-1");
        data.email = email;
        data.pid = QStringLiteral("318204");
        return data;
    }

    // Replaces the header file and loads it at once. The loaded headers are static and stay in
    // force for later requests until cleanup() loads a folder that has none.
    void WriteHeaders(const QByteArray& ini)
    {
        QFile file(m_dir.filePath(QStringLiteral("requestHeader.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(ini), qint64(ini.size()));
        file.close();
        CHttpRequestMgr::LoadRequestHeaders(m_dir.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The disk cache goes below the temporary folder: keep it inside this test's tree.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))));
        // This must come before the first GetInstance() of the request client, whose cache folder
        // is checked below to lie under this path.
        qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toUtf8());
        QVERIFY(m_server.start());
        m_configPath = m_dir.filePath(QStringLiteral("config.ini"));
        QVERIFY(WriteConfig(m_configPath));
        PointConfigAt(m_server.origin(), m_configPath);
        // The file names the built-in origin, yet the manager must hand out the server's. The path
        // and the query have to survive the exchange.
        QCOMPARE(CConfigMgr::GetInstance()->GetConfigUrl(),
                 m_server.origin() + QStringLiteral("/getPopoverConfig?pid=p318204"));

        QDir().mkpath(m_dir.filePath(QStringLiteral("install/language")));
        QFile language(m_dir.filePath(QStringLiteral("install/language/language")));
        QVERIFY(language.open(QIODevice::WriteOnly));
        // The file holds just the name, without a line end, and the requests below must repeat it
        // as their language.
        language.write("ChineseTW");
        language.close();
        CLanguageManager::GetInstance().LoadLanguage(m_dir.filePath(QStringLiteral("install")));
        QCOMPARE(CLanguageManager::GetInstance().GetLanguage(), QStringLiteral("ChineseTW"));
        // The blank and the ampersand would be changed by address encoding. In a JSON report they
        // must arrive as they are.
        CConfigMgr::GetInstance()->SetChannel(QStringLiteral("partner & co"));

        CHttpRequestMgr& client = CHttpRequestMgr::GetInstance();
        QVERIFY(client.GetNetworkManager());
        // The cast gives null for any other kind of cache, and the next line catches that before
        // it is used.
        auto* cache = qobject_cast<QNetworkDiskCache*>(client.GetNetworkManager()->cache());
        QVERIFY(cache);
        // The limit is 5 x 1024 x 1024 bytes.
        QCOMPARE(cache->maximumCacheSize(), qint64(5242880));
        QCOMPARE(cache->cacheDirectory(),
                 QDir(m_dir.filePath(QStringLiteral("tmp/uninstall/Cantora"))).absolutePath() + QLatin1Char('/'));
    }

    void cleanup()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        // The folder does not exist, so loading from it leaves no headers behind for the next
        // test.
        CHttpRequestMgr::LoadRequestHeaders(m_dir.filePath(QStringLiteral("none")));
    }

    void cleanupTestCase()
    {
        m_dir.setAutoRemove(!QTest::currentTestFailed());
        if (QTest::currentTestFailed())
            qInfo() << "kept" << m_dir.path();
    }

    void secureRequest()
    {
        // Nothing is sent: only the settings that the request carries are read. The refusal tested
        // in untrustedTlsReceivesNothing depends on peer verification being on.
        const QNetworkRequest request = SecureRequest(QUrl(QStringLiteral("https://127.0.0.1/")));
        QCOMPARE(request.sslConfiguration().protocol(), QSsl::TlsV1_2OrLater);
        QCOMPARE(request.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }

    void configReplies_data()
    {
        QTest::addColumn<STResponse>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("questions"); // "cate_num:textbox:question:prompt" joined by "|"
        QTest::addColumn<int>("products");

        // The 2 given for "Bugs" reads as switched on and prints as 1, and the missing prompts
        // print as empty text after the last colon.
        QTest::newRow("two categories, two items each")
            << STResponse::Json(kGood) << true << "1:0:Upgrade:|1:1:Other:Tell us|7:0:Slow:|7:1:Bugs:" << 2;
        QTest::newRow("one item with a text box, no products")
            << STResponse::Json(R"({"code":1,"data":{"popover_config":[{"cate_num":2,"config":[
                   {"question":"Too dear","enable_textbox":1,"box_prompt":"Why?"}]}]}})")
            << true << "2:1:Too dear:Why?" << 0;
        QTest::newRow("text box given as true reads false")
            << STResponse::Json(R"({"code":1,"data":{"popover_config":[{"cate_num":3,"config":[
                   {"question":"Q","enable_textbox":true}]}]}})")
            << true << "3:0:Q:" << 0;
        // Success depends on popover_config having elements, not on any question coming out of it,
        // so the lists may be empty although the call returns true.
        QTest::newRow("category without config")
            << STResponse::Json(R"({"code":1,"data":{"popover_config":[{"cate_num":3}]}})") << true << "" << 0;
        // The 5 adds nothing, but the 7 inside a config list becomes a question with default
        // values, printed as "0:0::", and the "x" becomes a product with empty fields. Neither
        // makes the reply a failure.
        QTest::newRow("elements that are no objects") << STResponse::Json(
            R"({"code":1,"data":{"popover_config":[5,{"config":[7]}],"recommended_product":["x"]}})")
                                                      << true << "0:0::" << 1;
        QTest::newRow("empty popover_config")
            << STResponse::Json(R"({"code":1,"data":{"popover_config":[]}})") << false << "" << 0;
        QTest::newRow("no popover_config") << STResponse::Json(R"({"code":1,"data":{}})") << false << "" << 0;
        // The code has to be the number 1. The string "1" is refused even though the rest of the
        // reply is usable.
        QTest::newRow("code as a string")
            << STResponse::Json(R"({"code":"1","data":{"popover_config":[{"cate_num":1}]}})") << false << "" << 0;
        QTest::newRow("code 0") << STResponse::Json(R"({"code":0,"data":{"popover_config":[{"cate_num":1}]}})") << false
                                << "" << 0;
        QTest::newRow("top level is an array") << STResponse::Json(R"([{"code":1}])") << false << "" << 0;
        QTest::newRow("not JSON") << STResponse::Ok("<html>busy</html>", "text/html") << false << "" << 0;
        // The body alone would be accepted, so this row shows that the HTTP status decides as
        // well.
        QTest::newRow("HTTP 500 with a good body") << STResponse::Json(kGood, 500) << false << "" << 0;
        // The body is 3 MiB, more than the client accepts.
        QTest::newRow("oversized body") << STResponse::Huge(3 * 1024 * 1024, "application/json") << false << "" << 0;
        // Without an announced length the size shows only while the data comes in, so a check of
        // the length header alone would miss it.
        QTest::newRow("oversized without a length")
            << STResponse::Huge(3 * 1024 * 1024, "application/json", false) << false << "" << 0;
        QTest::newRow("cut short") << STResponse::CloseMidBody(kGood, 20) << false << "" << 0;
        // The configuration fetch follows a redirect, unlike the reports further down, which must
        // stay at their address.
        QTest::newRow("redirect to a good reply")
            << STResponse::Redirect(302, "/moved") << true << "1:0:Upgrade:|1:1:Other:Tell us|7:0:Slow:|7:1:Bugs:" << 2;
        // The reply points back to the address just asked for. The fetch has to end with a failure
        // instead of going round until the deadline of the test.
        QTest::newRow("redirect loop") << STResponse::Redirect(302, "/getPopoverConfig?pid=p318204") << false << ""
                                       << 0;
    }
    void configReplies()
    {
        QFETCH(STResponse, reply);
        QFETCH(bool, ok);
        QFETCH(QString, questions);
        QFETCH(int, products);
        // Registered for every row, though only the redirect row leads there.
        m_server.setRoute("GET", QStringLiteral("/moved"), STResponse::Json(kGood));
        // A good fetch first, so a failure must also empty the lists.
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"),
                          STRoute::Sequence({STResponse::Json(kGood), reply}));
        CHttpRequestMgr& client = CHttpRequestMgr::GetInstance();
        QVERIFY(client.GetConfig());
        QCOMPARE(client.GetQuestionList().size(), 4);

        // Each fetch replaces what the one before left in the shared client. The failing rows
        // expect no questions and no products, although the first fetch had just filled both
        // lists.
        QCOMPARE(client.GetConfig(), ok);
        QStringList got;
        // The two texts go into one call of arg(), which fills both places at once. With separate
        // calls a percent sign and digit in the question could be taken for the next placeholder.
        for (const STQuestionInfo& q : client.GetQuestionList())
            got << QStringLiteral("%1:%2:%3:%4")
                       .arg(q.cate_num)
                       .arg(int(q.enable_textbox))
                       .arg(q.question, q.box_prompt);
        QCOMPARE(got.join(QLatin1Char('|')), questions);
        QCOMPARE(client.GetProductList().size(), products);
        if (products == 2) {
            const STRecommendProduct first = client.GetProductList().first();
            QCOMPARE(QStringList({first.product, first.brief, first.img, first.link}),
                     QStringList({"P1", "B1", "http://x/1.png", "http://x/1"}));
            // The second product has only a name, so a missing field must read as empty and not
            // keep the value of the product before it.
            QCOMPARE(client.GetProductList().at(1).brief, QString());
        }

        // The request: the configured address plus the language, unchanged and encoded, and
        // no report headers.
        const STRecordedRequest request = m_server.requests().value(1);
        // Index 1 is the first request of the second fetch, also in the redirect row, where the
        // follow-up comes after it. A missing entry would give an empty record and fail here.
        QCOMPARE(request.path, QStringLiteral("/getPopoverConfig"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("pid")), QStringLiteral("p318204"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("lang")), QStringLiteral("ChineseTW"));
    }

    void languageIsEncoded()
    {
        // The header is configured so that its absence from the fetch means something: these
        // headers belong to the reports.
        WriteHeaders("[RequestHeader]\nX-Client-Token=abc\n");
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(kGood));
        QVERIFY(CHttpRequestMgr::GetInstance().GetConfig());
        const STRecordedRequest request = m_server.lastRequest();
        // The raw query is compared, before any decoding, and the language has to be its last
        // parameter.
        QVERIFY2(request.rawQuery.endsWith("&lang=ChineseTW"), request.rawQuery.constData());
        QVERIFY(!request.hasHeader("X-Client-Token"));
    }

    // The wait is bounded by the deadline, not by the server: shortened here, real below.
    void slowReplyTimesOutShortDeadline()
    {
        // Well past the 3 s bound, so a loaded machine cannot let the reply overtake the deadline.
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(kGood).withDelay(6000));
        // The message must be announced before the fetch, and the test fails if it never comes. A
        // fetch that failed for some other reason would therefore be noticed.
        QTest::ignoreMessage(QtDebugMsg, "get config time out");
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!CHttpRequestMgr::GetInstance().GetConfig(400));
        // The limit passed in is 400 ms. Staying below 3000 ms shows that it was used in place of
        // the default of 3 seconds.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // The client is shared between tests, so the list could still hold the questions of an
        // earlier fetch if a timeout did not empty it.
        QVERIFY(CHttpRequestMgr::GetInstance().GetQuestionList().isEmpty());
    }

    void slowReplyTimesOutAtThreeSeconds()
    {
        // Well past the 3 s bound, so a loaded machine cannot let the reply overtake the deadline.
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(kGood).withDelay(6000));
        QTest::ignoreMessage(QtDebugMsg, "get config time out");
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!CHttpRequestMgr::GetInstance().GetConfig());
        // The lower limit rules out an early failure, such as a refused connection, and leaves 100
        // ms of slack below 3 seconds.
        QVERIFY2(timer.elapsed() >= 2900 && timer.elapsed() < kWaitMs, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(CHttpRequestMgr::GetInstance().GetProductList().isEmpty());
    }

    void reports_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("guest"); // "default": the server's guest path
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("guest and member")
            << "user@example.com"
            << "default" << QStringList{"/reportGuestUninstall", "/reportMemberUninstall"};
        // The member report names the user by e-mail address, so without one it is left out.
        QTest::newRow("empty e-mail: guest only") << ""
                                                  << "default" << QStringList{"/reportGuestUninstall"};
        QTest::newRow("empty guest address: member only") << "user@example.com"
                                                          << "" << QStringList{"/reportMemberUninstall"};
        // The guest address is not a web address and is skipped, but the member report must still
        // go out.
        QTest::newRow("file address is not sent") << "user@example.com"
                                                  << "file:///etc/passwd" << QStringList{"/reportMemberUninstall"};
        // The e-mail is empty as well, so neither report can be sent and the server must see no
        // request at all.
        QTest::newRow("address without a host") << ""
                                                << "http:///reportGuestUninstall" << QStringList();
    }
    void reports()
    {
        QFETCH(QString, email);
        QFETCH(QString, guest);
        QFETCH(QStringList, paths);
        // The escape in X-Bad stands for a line break, which would start a header line of its own,
        // so that entry must be dropped whole. The Host entry must not replace the real host, and
        // of the two values for the same token the last one counts.
        WriteHeaders("[RequestHeader]\nX-Client-Token=abc\nX-Bad=\"a\\nInjected: 1\"\nHost=evil.example\n"
                     "X-Client-Token=def\n");
        STUninstallData data = Data(email);
        if (guest != QLatin1String("default"))
            data.guest_request = guest;
        // Every path gets an answer, so a report to an unexpected address is recorded and fails
        // the check of the paths instead of going unnoticed.
        m_server.setDefaultRoute(STResponse::Json(R"({"code":1})"));
        CHttpRequestMgr::GetInstance().SendUninstallReportSync(data);
        // The call returns when all posts are done, so the count is exact without waiting.
        QCOMPARE(m_server.requestCount(), paths.size());

        QString timeText;
        for (const STRecordedRequest& request : m_server.requests()) {
            QVERIFY(paths.contains(request.path));
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("X-Client-Token"), QByteArray("def"));
            QVERIFY(!request.hasHeader("X-Bad"));
            QVERIFY(!request.hasHeader("Injected"));
            QCOMPARE(request.header("Host"), QStringLiteral("127.0.0.1:%1").arg(m_server.port()).toUtf8());
            QVERIFY2(!request.body.contains(' ') || request.body.contains("partner & co"), request.body.constData());
            QVERIFY(!request.body.contains('\n'));
            QJsonObject body = Object(request.body);
            const bool isGuest = request.path == QLatin1String("/reportGuestUninstall");
            // The two reports name their time field differently. Taking it out removes the one
            // value that changes from run to run, and what remains can be compared as a whole,
            // which also catches extra fields.
            const QString time =
                body.take(isGuest ? QStringLiteral("uninstall_time") : QStringLiteral("last_uninstall")).toString();
            QVERIFY2(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid(), qPrintable(time));
            if (!timeText.isEmpty())
                QCOMPARE(time, timeText); // one time text per call
            timeText = time;
            // The system is expected as this fixed text on whatever platform the test runs.
            QJsonObject expected{{"information_sources", "318204"},
                                 {"lang", "ChineseTW"},
                                 {"operating_system", "windows"},
                                 {"operating_type", "app"},
                                 {"source_site", "partner & co"}};
            if (isGuest)
                expected.insert(QStringLiteral("software_code"), QStringLiteral("guest-uuid-1"));
            else
                expected.insert(QStringLiteral("email"), QStringLiteral("user@example.com"));
            QCOMPARE(body, expected);
        }
    }

    void reportsInTheBackground()
    {
        m_server.setDefaultRoute(STResponse::Json(R"({"code":1})"));
        CHttpRequestMgr::GetInstance().SendUninstallReport(Data());
        QVERIFY(m_server.waitForRequests(2, kWaitMs));
        QStringList paths;
        for (const STRecordedRequest& request : m_server.requests())
            paths << request.path;
        // The two background posts may reach the server in either order.
        paths.sort();
        QCOMPARE(paths, (QStringList{"/reportGuestUninstall", "/reportMemberUninstall"}));
    }

    // Reports carry the e-mail address: a redirect is not followed.
    void reportRedirectIsNotFollowed()
    {
        m_server.setRoute("POST", QStringLiteral("/reportGuestUninstall"), STResponse::Redirect(307, "/elsewhere"));
        // A 307 asks the client to repeat the same method and body at the new address, so
        // following it would pass the report on. A count of 1 shows that the second address was
        // never asked.
        PostJsonSync(Data().guest_request, "{}");
        QCOMPARE(m_server.requestCount(), 1);
    }

    void syncPostWithoutAnswerIsBounded()
    {
        m_server.setDefaultRoute(STResponse::NoAnswer());
        QElapsedTimer timer;
        timer.start();
        PostJsonSync(Data().guest_request, R"({"a":1})");
        // The same bound of about 3 seconds as for the fetch: long enough to have waited, short
        // enough to have given up.
        QVERIFY2(timer.elapsed() >= 2900 && timer.elapsed() < kWaitMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_server.requestCount(), 1);
    }

    void feedback()
    {
        WriteHeaders("[RequestHeader]\nX-Client-Token=abc\n");
        m_server.setRoute("POST", QStringLiteral("/submitFeedback"), STResponse::Json(R"({"code":1})"));
        const QJsonObject feedback{{"pid", "318204"}, {"user_type", 1}, {"data", QJsonArray{}}};
        CHttpRequestMgr::GetInstance().SubmitFeedback(feedback);
        QVERIFY(m_server.waitForRequests(1, kWaitMs));
        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path, QStringLiteral("/submitFeedback"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Compared byte for byte with the compact form, so added line breaks or blanks would fail.
        QCOMPARE(request.body, QJsonDocument(feedback).toJson(QJsonDocument::Compact));
        // The configured headers go with the uninstall reports and must not appear on the
        // feedback.
        QVERIFY(!request.hasHeader("X-Client-Token"));
    }

    // An unverifiable peer gets nothing: no configuration request, no report, no feedback.
    void untrustedTlsReceivesNothing()
    {
        CUntrustedTlsServer tls;
        QVERIFY(tls.Start());
        PointConfigAt(tls.Origin(), m_configPath);
        const QString origin = tls.Origin();

        QVERIFY(!CHttpRequestMgr::GetInstance().GetConfig());
        STUninstallData data = Data();
        data.guest_request = origin + QStringLiteral("/reportGuestUninstall");
        data.member_request = origin + QStringLiteral("/reportMemberUninstall");
        CHttpRequestMgr::GetInstance().SendUninstallReportSync(data);
        CHttpRequestMgr::GetInstance().SubmitFeedback(QJsonObject{{"email", "user@example.com"}});
        // Four attempts are expected: the fetch, the guest report, the member report and the
        // feedback. The feedback is not waited for when it is submitted, so it is awaited here,
        // until its connection has closed too.
        QTRY_VERIFY_WITH_TIMEOUT(tls.connections >= 4 && tls.ended >= 4, kWaitMs);

        // The shared configuration is put back before the last check. A failing comparison returns
        // at once and would leave later tests pointing at a listener that is gone.
        PointConfigAt(m_server.origin(), m_configPath);
        QCOMPARE(tls.received, QByteArray());
    }

    // Requests still under way when the program quits end with the application object.
    void cleanExit()
    {
        m_server.setDefaultRoute(STResponse::NoAnswer());
        // The fetch gets its answer so that the child can go on, while the default route leaves
        // its other requests open until it quits.
        m_server.setRoute("GET", QStringLiteral("/getPopoverConfig"), STResponse::Json(kGood));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        // The test starts its own program again, because the singletons have to be seen after
        // their application object has gone, and this process still needs its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--clean-exit-child"), m_server.origin(), m_configPath});
        QVERIFY(child.waitForFinished(kWaitMs));
        const QByteArray errors = child.readAllStandardError();
        // A crash is told apart from an exit code first. After that, 3 means the fetch failed, 4
        // that nothing was under way, and 5 that something was left over.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0,
                 qPrintable(QString::number(child.exitCode()) + QLatin1Char(' ') + QString::fromUtf8(errors)));
        // Qt prints warnings with these words when objects are torn down in the wrong order or on
        // the wrong thread. The child could print them and still exit with 0.
        QVERIFY2(!errors.contains("QObject") && !errors.contains("QThread") && !errors.contains("QSocketNotifier")
                     && !errors.contains("Timers"),
                 errors.constData());
        // The fetch answered; the child itself checked that a report and an event were under way.
        QVERIFY(m_server.requestCount() >= 1);
    }
};

// The child of cleanExit: fetches, leaves a report and an event under way, and quits. Once the
// application object is gone, nothing network-related may be left in the singletons.
static int CleanExitChild(int argc, char** argv)
{
    int result = 0;
    {
        // The inner block ends the life of the application object before the singletons are
        // examined below. The early returns destroy it as well.
        QCoreApplication app(argc, argv);
        PointConfigAt(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
        qputenv(ServiceOrigins::EnvironmentVariable(EService::Analytics), argv[2]);
        CHttpRequestMgr& client = CHttpRequestMgr::GetInstance();
        if (!client.GetConfig())
            return 3;
        STUninstallData data;
        // No e-mail and no member address are set, so the guest report is the one left under way.
        data.guest_request = QString::fromUtf8(argv[2]) + QStringLiteral("/reportGuestUninstall");
        client.SendUninstallReport(data);
        CSendGaMgr::GetInstance().SendEvent(QStringLiteral("Uninstall-Quit"));
        if (client.children().isEmpty() || CSendGaMgr::GetInstance().children().isEmpty())
            return 4; // nothing under way: the check below would prove nothing
        // Gives the requests half a second of event loop to get going. The server does not answer
        // them, so they are still open when the loop ends.
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
        result = app.exec();
    }
    // The singletons outlive the application object, so their network objects must have been
    // destroyed with it. A manager or a pending reply found here would be torn down later, without
    // an application.
    if (CHttpRequestMgr::GetInstance().GetNetworkManager() || !CHttpRequestMgr::GetInstance().children().isEmpty()
        || !CSendGaMgr::GetInstance().children().isEmpty())
        return 5;
    return result;
}

int main(int argc, char** argv)
{
    // The four arguments are the program, the switch, the origin and the configuration path. This
    // is decided before any application object exists, since the child makes its own and a process
    // may have only one at a time.
    if (argc == 4 && qstrcmp(argv[1], "--clean-exit-child") == 0)
        return CleanExitChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestUninstallerClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uninstaller_client.moc"
