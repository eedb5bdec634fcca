// The bounded request every network client uses: deadline, body cap, redirect rule and a
// single delivery, against the loopback test server.
#include "CBoundedRequest.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <memory>

Q_DECLARE_METATYPE(STResponse)
Q_DECLARE_METATYPE(CBoundedRequest::EFailure)

namespace {

using EFailure = CBoundedRequest::EFailure;

// Answers every connection with a declared body that arrives one byte at a time, so the
// transfer never goes quiet and only a whole-request deadline can end it.
class CTrickleServer : public QObject
{
public:
    CTrickleServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
                auto* drip = new QTimer(socket);
                connect(drip, &QTimer::timeout, socket, [socket]() { socket->write("x"); });
                drip->start(20);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/trickle").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
};

// A self-signed certificate for 127.0.0.1 that nothing trusts, made once for this test.
const char kUntrustedCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                     "MIIBkTCCATagAwIBAgIUSzVI0ITatXxmy73UKxtiFiEijdIwCgYIKoZIzj0EAwIw\n"
                                     "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMjE5MzA0M1oYDzIxMjYxMTE4\n"
                                     "MTkzMDQzWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                                     "PQMBBwNCAATb2SIjN4e418Pf9Tu455g+rPDld6t9rkBgjKRKxvpak1kLzGbE+YQ/\n"
                                     "4VNJZawOwFMxf3M0RYMX6NQIWUiVeOt7o2QwYjAdBgNVHQ4EFgQUdnCuDXU5RJZ1\n"
                                     "sFLl+xM70E48t3cwHwYDVR0jBBgwFoAUdnCuDXU5RJZ1sFLl+xM70E48t3cwDwYD\n"
                                     "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC\n"
                                     "IQD44nEmgXoDc+d3iPGjpe5Tu0Mza9GcY2s010yRXpjhNAIhAI0PFKWhNB4Kz1lR\n"
                                     "xi+YB5/UQBP21e4UjwOxebDvZBYt\n"
                                     "-----END CERTIFICATE-----\n";
const char kUntrustedKey[] = "-----BEGIN PRIVATE KEY-----\n"
                             "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg9E25ntetVOQ6SZ1K\n"
                             "rhquzdOm5qE4rcx2MWx20UPrWwKhRANCAATb2SIjN4e418Pf9Tu455g+rPDld6t9\n"
                             "rkBgjKRKxvpak1kLzGbE+YQ/4VNJZawOwFMxf3M0RYMX6NQIWUiVeOt7\n"
                             "-----END PRIVATE KEY-----\n";

// Accepts loopback connections and speaks TLS on them with the untrusted certificate; Serve
// hooks each encrypted socket up before its handshake starts.
class CTlsServer : public QTcpServer
{
public:
    CTlsServer() { listen(QHostAddress::LocalHost); }

protected:
    virtual void Serve(QSslSocket* socket) = 0;

    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(QSslCertificate(QByteArray(kUntrustedCertificate)));
        socket->setPrivateKey(QSslKey(QByteArray(kUntrustedKey), QSsl::Ec));
        Serve(socket);
        socket->startServerEncryption();
    }
};

// A client that verifies its peer must refuse this one.
class CUntrustedTlsServer : public CTlsServer
{
public:
    QUrl Url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(serverPort())); }
    int m_nHandshakes = 0;

protected:
    void Serve(QSslSocket* socket) override
    {
        connect(socket, &QSslSocket::encrypted, this, [this, socket]() {
            ++m_nHandshakes;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ntrusted");
        });
    }
};

// The same certificate, which the requests of the test trust: "/final" is answered with a
// body, anything else with a redirect to `location`.
class CTrustedTlsServer : public CTlsServer
{
public:
    explicit CTrustedTlsServer(const QByteArray& location)
        : m_location(location)
    {}
    QUrl Url(const QString& path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    static QNetworkRequest Request(const QUrl& url)
    {
        QNetworkRequest request(url);
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setCaCertificates({QSslCertificate(QByteArray(kUntrustedCertificate))});
        request.setSslConfiguration(ssl);
        return request;
    }

protected:
    void Serve(QSslSocket* socket) override
    {
        connect(socket, &QSslSocket::readyRead, this, [this, socket]() {
            m_request += socket->readAll();
            if (!m_request.contains("\r\n\r\n"))
                return;
            const QByteArray path = m_request.split(' ').value(1);
            m_request.clear();
            if (path == "/final")
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\ntrusted");
            else
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_location
                              + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    }

private:
    QByteArray m_location;
    QByteArray m_request;
};

// `zeros` zero bytes as one gzip stream, compressed piece by piece.
QByteArray GzipOfZeros(qint64 zeros)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray piece(1024 * 1024, '\0');
    QByteArray out;
    char buffer[64 * 1024];
    qint64 left = zeros;
    int flush = Z_NO_FLUSH;
    do {
        const int take = int(qMin<qint64>(left, piece.size()));
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        stream.avail_in = uInt(take);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A figure of this process from /proc/self/status, in bytes ("VmRSS", "VmHWM").
qint64 ProcessMemory(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts the process's peak memory (VmHWM) over from what it holds now, so a peak read later
// belongs to what ran in between and not to an earlier test.
bool ResetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

class TestBoundedRequest : public QObject
{
    Q_OBJECT

private:
    CTestHttpServer m_server;
    QNetworkAccessManager m_manager;

    // Runs one GET to the url and returns what was delivered; fails the test on a second
    // delivery or none.
    CBoundedRequest::STResult Run(const QUrl& url, const CBoundedRequest::STLimits& limits)
    {
        QPointer<CBoundedRequest> request = new CBoundedRequest(&m_manager, limits, this);
        QSignalSpy finished(request.data(), &CBoundedRequest::Finished);
        QSignalSpy destroyed(request.data(), &QObject::destroyed);
        request->Get(QNetworkRequest(url));
        // Deletes itself after delivery: once gone, nothing more can come.
        [&] { QVERIFY(destroyed.wait(30000)); }();
        [&] { QCOMPARE(finished.count(), 1); }();
        return finished.isEmpty() ? CBoundedRequest::STResult()
                                  : finished.first().first().value<CBoundedRequest::STResult>();
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void outcomes_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<EFailure>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason"); // a part of it
        QTest::addColumn<QByteArray>("body");

        const QByteArray json = R"({"a":1})";
        QTest::newRow("200") << STResponse::Json(json) << 10000 << qint64(1024) << true << EFailure::None << 200
                             << QString() << json;
        QTest::newRow("204 empty") << STResponse::Status(204) << 10000 << qint64(1024) << true << EFailure::None << 204
                                   << QString() << QByteArray();
        QTest::newRow("body exactly at the cap") << STResponse::Ok(QByteArray(1024, 'b')) << 10000 << qint64(1024)
                                                 << true << EFailure::None << 200 << QString() << QByteArray(1024, 'b');
        QTest::newRow("503 keeps its page")
            << STResponse::Status(503, "busy") << 10000 << qint64(1024) << false << EFailure::HttpStatus << 503
            << QStringLiteral("HTTP status 503") << QByteArray("busy");
        QTest::newRow("404") << STResponse::Status(404, "no") << 10000 << qint64(1024) << false << EFailure::HttpStatus
                             << 404 << QStringLiteral("HTTP status 404") << QByteArray("no");
        QTest::newRow("500 page over the cap")
            << STResponse::Status(500, QByteArray(5000, 'e')) << 10000 << qint64(1024) << false << EFailure::HttpStatus
            << 500 << QStringLiteral("HTTP status 500") << QByteArray(1024, 'e');
        QTest::newRow("oversized, declared")
            << STResponse::Huge(8 * 1024 * 1024) << 10000 << qint64(64 * 1024) << false << EFailure::TooLarge << 200
            << QStringLiteral("over the size cap of 65536 bytes") << QByteArray();
        QTest::newRow("oversized, undeclared")
            << STResponse::Huge(8 * 1024 * 1024, "application/octet-stream", false) << 10000 << qint64(64 * 1024)
            << false << EFailure::TooLarge << 200 << QStringLiteral("over the size cap of 65536 bytes")
            << QByteArray(64 * 1024, '\0');
        QTest::newRow("one byte over the cap")
            << STResponse::Ok(QByteArray(1025, 'b')) << 10000 << qint64(1024) << false << EFailure::TooLarge << 200
            << QStringLiteral("over the size cap of 1024 bytes") << QByteArray();
        QTest::newRow("no answer") << STResponse::NoAnswer() << 500 << qint64(1024) << false << EFailure::TimedOut << 0
                                   << QStringLiteral("timed out after 500 ms") << QByteArray();
        QTest::newRow("stalls mid-body") << STResponse::StallMidBody(QByteArray(100, 's'), 10) << 500 << qint64(1024)
                                         << false << EFailure::TimedOut << 200
                                         << QStringLiteral("timed out after 500 ms") << QByteArray(10, 's');
        QTest::newRow("reset mid-body") << STResponse::CloseMidBody(QByteArray(100, 'r'), 10) << 10000 << qint64(1024)
                                        << false << EFailure::Network << 200 << QString() << QByteArray(10, 'r');
        QTest::newRow("malformed") << STResponse::Malformed("NOT HTTP AT ALL\r\n\r\n") << 10000 << qint64(1024) << false
                                   << EFailure::Network << 0 << QString() << QByteArray();
    }
    void outcomes()
    {
        QFETCH(STResponse, response);
        QFETCH(int, deadlineMs);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        QFETCH(EFailure, failure);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QByteArray, body);

        m_server.setRoute("GET", QStringLiteral("/x"), response);
        const CBoundedRequest::STResult result = Run(m_server.url(QStringLiteral("/x")), {deadlineMs, cap, 3});
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.failure, failure);
        QCOMPARE(result.httpStatus, status);
        if (ok)
            QVERIFY(result.reason.isEmpty());
        else
            QVERIFY2(!result.reason.isEmpty() && result.reason.contains(reason), qPrintable(result.reason));
        if (!body.isNull() || ok)
            QCOMPARE(result.body.size(), body.size());
        if (!body.isEmpty() && body.count('\0') == 0)
            QCOMPARE(result.body, body);
        QVERIFY(result.body.size() <= cap);
        if (failure == EFailure::Network)
            QVERIFY(result.networkError != QNetworkReply::NoError);
    }

    // A body that keeps coming, a byte at a time, is still cut off at the deadline.
    void tricklePastTheDeadline()
    {
        CTrickleServer trickle;
        const CBoundedRequest::STResult result = Run(trickle.Url(), {700, 1024 * 1024, 3});
        QCOMPARE(result.failure, EFailure::TimedOut);
        QCOMPARE(result.reason, QStringLiteral("timed out after 700 ms"));
        QCOMPARE(result.httpStatus, 200);
        QVERIFY(!result.body.isEmpty());
    }

    // The peer is verified even when the caller asked for less.
    void untrustedCertificateIsRefused_data()
    {
        QTest::addColumn<bool>("askForNoVerification");
        QTest::newRow("default") << false;
        QTest::newRow("caller asks for none") << true;
    }
    void untrustedCertificateIsRefused()
    {
        QFETCH(bool, askForNoVerification);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library");
        CUntrustedTlsServer tls;
        QVERIFY(tls.isListening());
        QNetworkRequest request(tls.Url());
        if (askForNoVerification) {
            QSslConfiguration ssl = request.sslConfiguration();
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
            request.setSslConfiguration(ssl);
        }
        auto* bounded = new CBoundedRequest(&m_manager, {10000, 1024, 3}, this);
        QSignalSpy finished(bounded, &CBoundedRequest::Finished);
        QVERIFY(bounded->Get(request));
        QVERIFY(finished.wait(30000));
        const auto result = finished.first().first().value<CBoundedRequest::STResult>();
        QVERIFY(!result.ok);
        QCOMPARE(result.failure, EFailure::Network);
        QCOMPARE(result.networkError, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!result.reason.isEmpty());
        QVERIFY(!result.body.contains("trusted"));
    }

    void connectionRefused()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const CBoundedRequest::STResult result =
            Run(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), {10000, 1024, 3});
        QCOMPARE(result.failure, EFailure::Network);
        QCOMPARE(result.networkError, QNetworkReply::ConnectionRefusedError);
        QVERIFY(!result.reason.isEmpty());
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("ok");

        QTest::newRow("followed within the limit") << QByteArray("/final") << 3 << true;
        QTest::newRow("loop") << QByteArray("/loop") << 3 << false;
        QTest::newRow("loop, limit 1") << QByteArray("/loop") << 1 << false;
        QTest::newRow("limit 0 refuses any") << QByteArray("/final") << 0 << false;
        QTest::newRow("to another scheme") << QByteArray("ftp://127.0.0.1/final") << 3 << false;
        QTest::newRow("to a local file") << QByteArray("file:///etc/hostname") << 3 << false;
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(int, limit);
        QFETCH(bool, ok);
        m_server.setRoute("GET", QStringLiteral("/loop"), STResponse::Redirect(302, "/loop"));
        m_server.setRoute("GET", QStringLiteral("/start"), STResponse::Redirect(302, location));
        m_server.setRoute("GET", QStringLiteral("/final"), STResponse::Ok("arrived"));
        const CBoundedRequest::STResult result = Run(m_server.url(QStringLiteral("/start")), {10000, 1024, limit});
        QCOMPARE(result.ok, ok);
        if (ok) {
            QCOMPARE(result.body, QByteArray("arrived"));
            QCOMPARE(result.url.path(), QStringLiteral("/final"));
        } else {
            QCOMPARE(result.failure, EFailure::RedirectRefused);
            QVERIFY2(result.reason.startsWith(QLatin1String("redirect refused")), qPrintable(result.reason));
            QVERIFY(!result.body.contains("arrived"));
        }
        // The loop stops at the limit: the first request and three more.
        // A loop ends at the limit: the first request and one per redirect followed; Qt sends a
        // request again when a kept-alive connection drops under it, so allow for that.
        if (location == "/loop") {
            QVERIFY2(m_server.requestCount() >= limit + 1 && m_server.requestCount() <= 2 * (limit + 1),
                     qPrintable(QString::number(m_server.requestCount())));
        }
    }

    // A secure address never hands the request on to a plain one.
    void httpsToHttpRedirectIsRefused()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library");
        m_server.setRoute("GET", QStringLiteral("/final"), STResponse::Ok("plain"));
        CTrustedTlsServer tls(m_server.url(QStringLiteral("/final")).toEncoded());
        QVERIFY(tls.isListening());

        // The server is trusted: its own answer arrives.
        auto* direct = new CBoundedRequest(&m_manager, {20000, 1024, 3}, this);
        QSignalSpy directDone(direct, &CBoundedRequest::Finished);
        QVERIFY(direct->Get(CTrustedTlsServer::Request(tls.Url(QStringLiteral("/final")))));
        QVERIFY(directDone.wait(30000));
        const auto trusted = directDone.first().first().value<CBoundedRequest::STResult>();
        QVERIFY2(trusted.ok, qPrintable(trusted.reason));
        QCOMPARE(trusted.body, QByteArray("trusted"));

        auto* redirected = new CBoundedRequest(&m_manager, {20000, 1024, 3}, this);
        QSignalSpy finished(redirected, &CBoundedRequest::Finished);
        QVERIFY(redirected->Get(CTrustedTlsServer::Request(tls.Url(QStringLiteral("/start")))));
        QVERIFY(finished.wait(30000));
        const auto result = finished.first().first().value<CBoundedRequest::STResult>();
        QVERIFY(!result.ok);
        QCOMPARE(result.failure, EFailure::RedirectRefused);
        QVERIFY(!result.body.contains("plain"));
        QCOMPARE(m_server.requestCount(), 0);
    }

    // A small gzip body that inflates to far more than the cap: the body is asked for as it
    // is, counted as it travels, and refused as too large with bounded memory.
    void gzipBombIsTooLarge()
    {
        const qint64 cap = 64 * 1024;
        const QByteArray bomb = GzipOfZeros(qint64(256) * 1024 * 1024);
        QVERIFY(bomb.size() > cap && bomb.size() < 1024 * 1024);
        m_server.setRoute("GET", QStringLiteral("/bomb"),
                          STResponse::Ok(bomb, "application/json").withHeader("Content-Encoding", "gzip"));
        m_server.setRoute("GET", QStringLiteral("/small"),
                          STResponse::Ok(GzipOfZeros(1000), "application/json").withHeader("Content-Encoding", "gzip"));

        const qint64 before = ProcessMemory("VmRSS");
        const CBoundedRequest::STResult result = Run(m_server.url(QStringLiteral("/bomb")), {20000, cap, 3});
        const qint64 peak = ProcessMemory("VmHWM");
        QCOMPARE(result.failure, EFailure::TooLarge);
        QCOMPARE(m_server.lastRequest().header("Accept-Encoding"), QByteArray("identity"));
        // Twice the cap, plus room for Qt's own buffers.
        QVERIFY2(peak - before < 2 * cap + 32 * 1024 * 1024,
                 qPrintable(QStringLiteral("grew by %1 bytes").arg(peak - before)));

        // An encoding sent though none was asked for is refused even under the cap.
        const CBoundedRequest::STResult small = Run(m_server.url(QStringLiteral("/small")), {20000, cap, 3});
        QVERIFY(!small.ok);
        QCOMPARE(small.failure, EFailure::Network);
        QVERIFY2(small.reason.contains(QLatin1String("encoded (gzip)")), qPrintable(small.reason));
    }

    // A body that never ends is refused at the cap, and what Qt reads ahead of us stays small:
    // the peak is the cap and a little, however fast the server sends and however late this
    // thread gets to read.
    void endlessBodyKeepsMemoryNearTheCap()
    {
        const qint64 cap = 32 * 1024 * 1024;
        m_server.setRoute("GET", QStringLiteral("/endless"),
                          STResponse::Huge(qint64(1) << 50, "application/octet-stream", false));
        QVERIFY(ResetPeakMemory());
        const qint64 before = ProcessMemory("VmRSS");
        const CBoundedRequest::STResult result = Run(m_server.url(QStringLiteral("/endless")), {120000, cap, 3});
        const qint64 peak = ProcessMemory("VmHWM");
        QCOMPARE(result.failure, EFailure::TooLarge);
        QVERIFY(result.body.size() <= cap);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer's shadow memory and its quarantine of freed blocks count in the peak.
        Q_UNUSED(peak)
        Q_UNUSED(before)
        return;
#endif
        QVERIFY2(peak - before < cap + 16 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 MiB for a cap of %2 MiB")
                                                                        .arg((peak - before) / (1024 * 1024))
                                                                        .arg(cap / (1024 * 1024))));
    }

    void refusesAddressesThatAreNotHttp()
    {
        const CBoundedRequest::STResult result = Run(QUrl(QStringLiteral("file:///etc/hostname")), {10000, 1024, 3});
        QCOMPARE(result.failure, EFailure::Network);
        QVERIFY(result.body.isEmpty());
    }

    void headersAndContentType()
    {
        m_server.setRoute("GET", QStringLiteral("/h"), STResponse::Json("{}").withHeader("X-Trace", "t-1"));
        const CBoundedRequest::STResult result = Run(m_server.url(QStringLiteral("/h")), {});
        QVERIFY(result.ok);
        QVERIFY(result.contentType.startsWith("application/json"));
        QCOMPARE(result.header("x-trace"), QByteArray("t-1"));
    }

    // Bodies of each kind arrive whole; progress is relayed.
    void postBodies_data()
    {
        QTest::addColumn<int>("kind"); // 0 bytes, 1 device, 2 multipart
        QTest::newRow("bytes") << 0;
        QTest::newRow("device") << 1;
        QTest::newRow("multipart") << 2;
    }
    void postBodies()
    {
        QFETCH(int, kind);
        m_server.setRoute("POST", QStringLiteral("/up"), STResponse::Json("{}"));
        const QByteArray payload(300 * 1024, 'p');
        QBuffer device;
        device.setData(payload);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(payload), qint64(payload.size()));
        QVERIFY(file.flush());

        QNetworkRequest request(m_server.url(QStringLiteral("/up")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        auto* bounded = new CBoundedRequest(&m_manager, {10000, 1024, 3}, this);
        QSignalSpy finished(bounded, &CBoundedRequest::Finished);
        QSignalSpy upload(bounded, &CBoundedRequest::UploadProgress);
        QSignalSpy download(bounded, &CBoundedRequest::DownloadProgress);
        QPointer<QHttpMultiPart> parts;
        if (kind == 0) {
            QVERIFY(bounded->Post(request, payload));
        } else if (kind == 1) {
            QVERIFY(bounded->Post(request, &device));
        } else {
            parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"file\"; filename=\"a.bin\""));
            auto* source = new QFile(file.fileName(), parts);
            QVERIFY(source->open(QIODevice::ReadOnly));
            part.setBodyDevice(source);
            parts->append(part);
            QVERIFY(bounded->Post(QNetworkRequest(m_server.url(QStringLiteral("/up"))), parts.data()));
        }
        QVERIFY(finished.wait(30000));
        const auto result = finished.first().first().value<CBoundedRequest::STResult>();
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(m_server.requestCount(), 1);
        const STRecordedRequest received = m_server.lastRequest();
        if (kind == 2) {
            QVERIFY(received.part(QStringLiteral("file")));
            QCOMPARE(received.part(QStringLiteral("file"))->data, payload);
            // The parts go with the request.
            QTRY_VERIFY_WITH_TIMEOUT(parts.isNull(), 10000);
        } else {
            QCOMPARE(received.body, payload);
        }
        QVERIFY(!upload.isEmpty());
        QCOMPARE(upload.last().at(0).toLongLong(), upload.last().at(1).toLongLong());
        QVERIFY(upload.last().at(0).toLongLong() >= payload.size());
        QVERIFY(!download.isEmpty());
    }

    // After Abort nothing is delivered, and the object goes away.
    void abortDeliversNothing()
    {
        m_server.setRoute("GET", QStringLiteral("/silent"), STResponse::NoAnswer());
        QPointer<CBoundedRequest> request = new CBoundedRequest(&m_manager, {500, 1024, 3}, this);
        QSignalSpy finished(request.data(), &CBoundedRequest::Finished);
        QSignalSpy destroyed(request.data(), &QObject::destroyed);
        QVERIFY(request->Get(QNetworkRequest(m_server.url(QStringLiteral("/silent")))));
        QVERIFY(m_server.waitForRequests(1, 10000));
        request->Abort();
        request->Abort();
        QVERIFY(destroyed.wait(10000));
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, 10000);
    }

    // Deleting a running request (its caller went away) sends nothing and leaves no transfer.
    void deletingEndsTheTransfer()
    {
        m_server.setRoute("GET", QStringLiteral("/silent"), STResponse::NoAnswer());
        auto* request = new CBoundedRequest(&m_manager, {10000, 1024, 3}, nullptr);
        QSignalSpy finished(request, &CBoundedRequest::Finished);
        QVERIFY(request->Get(QNetworkRequest(m_server.url(QStringLiteral("/silent")))));
        QVERIFY(m_server.waitForRequests(1, 10000));
        delete request;
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, 10000);
        QCOMPARE(finished.count(), 0);
    }

    void startsOnlyOnce()
    {
        m_server.setRoute("GET", QStringLiteral("/x"), STResponse::Ok("x"));
        auto* request = new CBoundedRequest(nullptr, {}, this);
        QSignalSpy finished(request, &CBoundedRequest::Finished);
        QVERIFY(request->Get(QNetworkRequest(m_server.url(QStringLiteral("/x")))));
        QVERIFY(!request->Get(QNetworkRequest(m_server.url(QStringLiteral("/x")))));
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_server.requestCount(), 1);
    }

    // A thread with its own event loop runs requests as well; the result crosses back queued.
    void worksOnAnotherThread()
    {
        m_server.setRoute("GET", QStringLiteral("/t"), STResponse::Ok("from a thread"));
        QThread thread;
        thread.start();
        QObject receiver;
        QObject onThread;
        onThread.moveToThread(&thread);
        QList<CBoundedRequest::STResult> results;
        int gone = 0;
        const QUrl url = m_server.url(QStringLiteral("/t"));
        QMetaObject::invokeMethod(
            &onThread,
            [&receiver, &results, &gone, &onThread, url]() {
                Q_ASSERT(QThread::currentThread() == onThread.thread());
                auto* request = new CBoundedRequest(nullptr, {10000, 1024, 3}, &onThread);
                QObject::connect(request, &CBoundedRequest::Finished, &receiver,
                                 [&results](const CBoundedRequest::STResult& r) { results.append(r); });
                QObject::connect(request, &QObject::destroyed, &receiver, [&gone]() { ++gone; });
                request->Get(QNetworkRequest(url));
            },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.first().body, QByteArray("from a thread"));
        QVERIFY(results.first().ok);
        // The request went with its thread's event loop.
        QTRY_COMPARE_WITH_TIMEOUT(gone, 1, 10000);
        thread.quit();
        QVERIFY(thread.wait(10000));
    }

    // A HEAD reports the declared length of a resource far over the cap, and nothing else.
    void headReportsTheDeclaredLength()
    {
        m_server.setRoute("GET", QStringLiteral("/big"), STResponse::Huge(50 * 1024 * 1024));
        auto* request = new CBoundedRequest(&m_manager, {10000, 1024, 3}, this);
        QSignalSpy finished(request, &CBoundedRequest::Finished);
        QVERIFY(request->Head(QNetworkRequest(m_server.url(QStringLiteral("/big")))));
        QVERIFY(finished.wait(10000));
        const auto result = finished.first().first().value<CBoundedRequest::STResult>();
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(result.header("Content-Length"), QByteArray::number(50 * 1024 * 1024));
        QVERIFY(result.body.isEmpty());
        QCOMPARE(m_server.lastRequest().method, QByteArray("HEAD"));
    }

    // A success streams into the sink and is not held; an error page never reaches the sink;
    // the cap and the length check count what was written.
    void bodySink_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<EFailure>("failure");
        QTest::addColumn<qint64>("sunk");
        QTest::newRow("whole") << STResponse::Huge(3 * 1024 * 1024) << qint64(4 * 1024 * 1024) << EFailure::None
                               << qint64(3 * 1024 * 1024);
        QTest::newRow("undeclared over the cap") << STResponse::Huge(3 * 1024 * 1024, "application/octet-stream", false)
                                                 << qint64(1024 * 1024) << EFailure::TooLarge << qint64(-1);
        QTest::newRow("404 page") << STResponse::Status(404, "not here") << qint64(1024) << EFailure::HttpStatus
                                  << qint64(0);
        QTest::newRow("cut short") << STResponse::CloseMidBody(QByteArray(100000, 'c'), 5000) << qint64(1024 * 1024)
                                   << EFailure::Network << qint64(5000);
    }
    void bodySink()
    {
        QFETCH(STResponse, response);
        QFETCH(qint64, cap);
        QFETCH(EFailure, failure);
        QFETCH(qint64, sunk);
        m_server.setRoute("GET", QStringLiteral("/s"), response);
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        auto* request = new CBoundedRequest(&m_manager, {20000, cap, 3}, this);
        request->SetBodySink(&sink);
        QSignalSpy finished(request, &CBoundedRequest::Finished);
        request->Get(QNetworkRequest(m_server.url(QStringLiteral("/s"))));
        QVERIFY(finished.wait(20000));
        const auto result = finished.first().first().value<CBoundedRequest::STResult>();
        QCOMPARE(result.failure, failure);
        if (sunk >= 0)
            QCOMPARE(sink.data().size(), int(sunk));
        QVERIFY(sink.data().size() <= cap);
        if (failure == EFailure::HttpStatus)
            QCOMPARE(result.body, QByteArray("not here"));
        else
            QVERIFY(result.body.isEmpty());
    }

    // A sink that refuses a write (a full disk) fails the request at once.
    void sinkWriteFailure()
    {
        class CFullDisk : public QIODevice
        {
        protected:
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char*, qint64) override
            {
                setErrorString(QStringLiteral("No space left on device"));
                return -1;
            }
        } sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        m_server.setRoute("GET", QStringLiteral("/f"), STResponse::Huge(2 * 1024 * 1024));
        auto* request = new CBoundedRequest(&m_manager, {20000, 4 * 1024 * 1024, 3}, this);
        request->SetBodySink(&sink);
        QSignalSpy finished(request, &CBoundedRequest::Finished);
        request->Get(QNetworkRequest(m_server.url(QStringLiteral("/f"))));
        QVERIFY(finished.wait(20000));
        const auto result = finished.first().first().value<CBoundedRequest::STResult>();
        QCOMPARE(result.failure, EFailure::LocalWrite);
        QVERIFY2(result.reason.contains(QStringLiteral("No space left")), qPrintable(result.reason));
    }

    void managerOnAnotherThreadIsRefused()
    {
        QThread thread;
        thread.start();
        QNetworkAccessManager manager;
        manager.moveToThread(&thread);
        const CBoundedRequest::STResult result = [&] {
            auto* request = new CBoundedRequest(&manager, {10000, 1024, 3}, this);
            QSignalSpy finished(request, &CBoundedRequest::Finished);
            request->Get(QNetworkRequest(m_server.url(QStringLiteral("/x"))));
            [&] { QVERIFY(finished.wait(10000)); }();
            return finished.first().first().value<CBoundedRequest::STResult>();
        }();
        QCOMPARE(result.failure, EFailure::Network);
        QCOMPARE(m_server.requestCount(), 0);
        QMetaObject::invokeMethod(
            &manager, [&manager]() { manager.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        QVERIFY(thread.wait(10000));
    }

    // The idle limit ends a transfer that goes quiet, whenever in the transfer, and only then:
    // a body that keeps coming is ended by the whole deadline alone.
    void idleLimit_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<bool>("trickle"); // a byte every 20 ms from the trickle server instead
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<EFailure>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no answer at all") << STResponse::NoAnswer() << false << 60000 << 400 << EFailure::TimedOut
                                          << QStringLiteral("no data for 400 ms");
        QTest::newRow("quiet mid-body") << STResponse::StallMidBody(QByteArray(100, 's'), 10) << false << 60000 << 400
                                        << EFailure::TimedOut << QStringLiteral("no data for 400 ms");
        QTest::newRow("steady trickle outlives the idle limit")
            << STResponse() << true << 1500 << 400 << EFailure::TimedOut << QStringLiteral("timed out after 1500 ms");
        // An idle limit far above any pause of a loaded machine: the row shows that a limit in
        // force lets a whole answer through, not how fast the answer comes.
        QTest::newRow("whole answer") << STResponse::Ok("done") << false << 60000 << 30000 << EFailure::None
                                      << QString();
        QTest::newRow("no idle limit") << STResponse::Ok("done") << false << 60000 << 0 << EFailure::None << QString();
    }
    void idleLimit()
    {
        QFETCH(STResponse, response);
        QFETCH(bool, trickle);
        QFETCH(int, deadlineMs);
        QFETCH(int, idleMs);
        QFETCH(EFailure, failure);
        QFETCH(QString, reason);
        CTrickleServer trickler;
        m_server.setRoute("GET", QStringLiteral("/i"), response);
        CBoundedRequest::STLimits limits{deadlineMs, 1024 * 1024, 3};
        limits.idleMs = idleMs;
        const CBoundedRequest::STResult result =
            Run(trickle ? trickler.Url() : m_server.url(QStringLiteral("/i")), limits);
        QCOMPARE(result.failure, failure);
        QCOMPARE(result.reason, reason);
        if (failure == EFailure::None)
            QCOMPARE(result.body, QByteArray("done"));
    }

    // The one blocking wait: it returns with what was delivered, or false when nothing will be,
    // and the request is gone afterwards in every case.
    void blockingWait_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("maxWaitMs");
        QTest::addColumn<QString>("meanwhile"); // "abort", "delete", "no start" or nothing
        QTest::addColumn<bool>("answered");
        QTest::addColumn<EFailure>("failure");
        QTest::addColumn<QString>("reason"); // a part of it
        QTest::newRow("answer") << STResponse::Ok("waited") << 60000 << -1 << QString() << true << EFailure::None
                                << QString();
        QTest::newRow("error status") << STResponse::Status(404, "no") << 60000 << -1 << QString() << true
                                      << EFailure::HttpStatus << QStringLiteral("HTTP status 404");
        QTest::newRow("deadline ends it") << STResponse::NoAnswer() << 500 << -1 << QString() << true
                                          << EFailure::TimedOut << QStringLiteral("timed out after 500 ms");
        QTest::newRow("wait bound brings the deadline forward")
            << STResponse::NoAnswer() << 60000 << 300 << QString() << true << EFailure::TimedOut
            << QStringLiteral("bounded to 300 ms");
        QTest::newRow("wait bound past the deadline changes nothing")
            << STResponse::NoAnswer() << 500 << 60000 << QString() << true << EFailure::TimedOut
            << QStringLiteral("timed out after 500 ms");
        QTest::newRow("aborted meanwhile")
            << STResponse::NoAnswer() << 60000 << -1 << QStringLiteral("abort") << false << EFailure::None << QString();
        QTest::newRow("deleted meanwhile") << STResponse::NoAnswer() << 60000 << -1 << QStringLiteral("delete") << false
                                           << EFailure::None << QString();
        QTest::newRow("never started") << STResponse::Ok("x") << 60000 << -1 << QStringLiteral("no start") << false
                                       << EFailure::None << QString();
    }
    void blockingWait()
    {
        QFETCH(STResponse, response);
        QFETCH(int, deadlineMs);
        QFETCH(int, maxWaitMs);
        QFETCH(QString, meanwhile);
        QFETCH(bool, answered);
        QFETCH(EFailure, failure);
        QFETCH(QString, reason);
        m_server.setRoute("GET", QStringLiteral("/w"), response);
        // A manager of the row's own: no connection kept alive by an earlier row stays open.
        QNetworkAccessManager manager;
        // Every earlier connection is closed first: one of an earlier row still closing would
        // leave the count later, or stand in for a connection this row left open.
        m_manager.clearConnectionCache();
        CBoundedRequest::ThreadManager()->clearConnectionCache();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, 10000);
        QPointer<CBoundedRequest> request = new CBoundedRequest(&manager, {deadlineMs, 1024, 3}, this);
        if (meanwhile != QLatin1String("no start"))
            QVERIFY(request->Get(QNetworkRequest(m_server.url(QStringLiteral("/w")))));
        // Once the server has the request, the test ends the wait from inside it.
        QTimer poke;
        connect(&poke, &QTimer::timeout, this, [&]() {
            if (!request || m_server.requestCount() == 0)
                return;
            poke.stop();
            if (meanwhile == QLatin1String("abort"))
                request->Abort();
            else if (meanwhile == QLatin1String("delete"))
                delete request.data();
        });
        if (meanwhile == QLatin1String("abort") || meanwhile == QLatin1String("delete"))
            poke.start(10);
        CBoundedRequest::STResult result;
        result.reason = QStringLiteral("untouched");
        QCOMPARE(CBoundedRequest::Wait(request, &result, QEventLoop::AllEvents, maxWaitMs), answered);
        QVERIFY(request.isNull());
        if (!answered) {
            QCOMPARE(result.reason, QStringLiteral("untouched"));
            // The transfer was ended, not left open on the server.
            QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnectionCount(), 0, 10000);
            return;
        }
        QCOMPARE(result.failure, failure);
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        if (failure == EFailure::None)
            QCOMPARE(result.body, QByteArray("waited"));
    }

    // A worker thread that never runs an event loop of its own blocks on the wait, and its
    // shared manager goes with the thread.
    void blockingWaitOnAWorkerThread()
    {
        m_server.setRoute("GET", QStringLiteral("/t"), STResponse::Ok("from a worker"));
        const QUrl url = m_server.url(QStringLiteral("/t"));
        CBoundedRequest::STResult result;
        bool answered = false;
        std::atomic<int> managersGone{0};
        QNetworkAccessManager* workerManager = nullptr;
        // QThread::wait orders nothing a race detector can see: the results change hands here.
        std::mutex handOver;
        std::unique_ptr<QThread> thread(QThread::create([&]() {
            QNetworkAccessManager* manager = CBoundedRequest::ThreadManager();
            QObject::connect(manager, &QObject::destroyed, [&managersGone]() { ++managersGone; });
            CBoundedRequest::STResult last;
            bool ok = false;
            for (int i = 0; i < 2; ++i) {
                auto* request = new CBoundedRequest(nullptr, {20000, 1024, 3}, nullptr);
                request->Get(QNetworkRequest(url));
                ok = CBoundedRequest::Wait(request, &last);
            }
            // Both went through the one manager, which is still there until the thread ends.
            if (CBoundedRequest::ThreadManager() != manager)
                ok = false;
            std::lock_guard<std::mutex> lock(handOver);
            workerManager = manager;
            result = last;
            answered = ok;
        }));
        thread->start();
        QVERIFY(thread->wait(30000));
        std::lock_guard<std::mutex> lock(handOver);
        QVERIFY(answered);
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(result.body, QByteArray("from a worker"));
        QVERIFY(workerManager != CBoundedRequest::ThreadManager());
        QCOMPARE(managersGone.load(), 1);
    }

    // A null manager is the thread's shared one: no request makes a manager of its own.
    void nullManagerIsTheThreadsShared()
    {
        m_server.setRoute("GET", QStringLiteral("/n"), STResponse::Ok("n"));
        QNetworkAccessManager* shared = CBoundedRequest::ThreadManager();
        QVERIFY(shared);
        QCOMPARE(CBoundedRequest::ThreadManager(), shared);
        QCOMPARE(shared->parent(), QCoreApplication::instance());
        for (int i = 0; i < 2; ++i) {
            auto* request = new CBoundedRequest(nullptr, {20000, 1024, 3}, this);
            QSignalSpy finished(request, &CBoundedRequest::Finished);
            const int replies = shared->findChildren<QNetworkReply*>().size();
            QVERIFY(request->Get(QNetworkRequest(m_server.url(QStringLiteral("/n")))));
            QVERIFY(request->findChildren<QNetworkAccessManager*>().isEmpty());
            QCOMPARE(shared->findChildren<QNetworkReply*>().size(), replies + 1);
            QVERIFY(finished.wait(20000));
        }
        QCOMPARE(CBoundedRequest::ThreadManager(), shared);
    }
};

QTEST_GUILESS_MAIN(TestBoundedRequest)
#include "tst_boundedrequest.moc"
