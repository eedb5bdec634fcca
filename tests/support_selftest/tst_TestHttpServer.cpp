#include "MultipartParser.h"
#include "TestHttpServer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

// Lets a whole route travel through a QVariant, which the QFETCH columns of type STRoute need.
Q_DECLARE_METATYPE(STRoute)

namespace {

// Everything a test checks about one answer, copied out of the reply so that it outlives it. A
// status of 0 means that no usable status line arrived.
struct STFetch
{
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QHash<QByteArray, QByteArray> headers;
    qint64 elapsedMs = 0;
    // Tells an abort by the size cap from one by the transfer deadline; both end with
    // OperationCanceledError.
    bool capHit = false;
};

// One request with the rules every client of the product follows: a deadline and a size
// cap. A hard local deadline guards the test itself.
STFetch Fetch(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& method = "GET",
              const QByteArray& body = QByteArray(), QHttpMultiPart* multipart = nullptr, int transferTimeoutMs = 5000,
              qint64 capBytes = 16 * 1024 * 1024)
{
    QNetworkRequest request(url);
    // This limit counts time without progress, so a body that keeps trickling in can last longer
    // than it. The timer further down bounds the whole exchange.
    request.setTransferTimeout(transferTimeoutMs);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply =
        multipart ? nam.sendCustomRequest(request, method, multipart) : nam.sendCustomRequest(request, method, body);
    STFetch result;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the context object, so the connection ends with it. The reply lives on until
    // deleteLater() takes effect and must not call back into locals that are gone.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        result.body += reply->readAll();
        // The cap is tested after the append, so the body may exceed it by the last piece read. A
        // body of exactly capBytes is still accepted.
        if (result.body.size() > capBytes) {
            result.capHit = true;
            reply->abort();
        }
    });
    // Ten seconds more than the transfer deadline, 15 s with the defaults, so the client's own
    // timeout gets to fire first.
    QTimer::singleShot(transferTimeoutMs + 10000, &loop, &QEventLoop::quit);
    // Waiting is skipped for a reply that has already finished, because its signal would not come
    // again to end the loop.
    if (!reply->isFinished())
        loop.exec();
    // Still unfinished here means that the guard timer ended the loop. The abort gives the reply
    // an error, so the test does not take it for a success.
    if (!reply->isFinished())
        reply->abort();
    // Picks up bytes that came without a further readyRead. After a cap hit nothing more is added,
    // and an aborted reply may already be closed for reading.
    if (!result.capHit && reply->isOpen())
        result.body += reply->readAll();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    result.error = reply->error();
    // Names are stored in lower case, so tests must look them up that way. If a name occurs twice,
    // the later value replaces the earlier one.
    for (const auto& pair : reply->rawHeaderPairs())
        result.headers.insert(pair.first.toLower(), pair.second);
    result.elapsedMs = clock.elapsed();
    reply->deleteLater();
    return result;
}

// How many complete answers `data` holds: each a head and a body of its declared length.
int CompleteAnswers(const QByteArray& data)
{
    // Walks from head to head. An answer without Content-Length counts as complete once its blank
    // line is there, so an interim "100 Continue" counts as one answer too.
    int count = 0;
    int pos = 0;
    for (;;) {
        const int headEnd = data.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return count;
        qint64 length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. The status line has no colon and is passed over.
        for (const QByteArray& line : data.mid(pos, headEnd - pos).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // With 1000 bytes declared and 100 received the answer is not counted, so a cut answer
        // makes the reader wait for the close. Past this check the length fits in the data, which
        // keeps the cast to int below in range.
        if (data.size() - (headEnd + 4) < length)
            return count;
        ++count;
        pos = headEnd + 4 + static_cast<int>(length);
    }
}

// Writes raw bytes in pieces of `split` bytes and reads until `expectedAnswers` complete
// answers arrived or the server closed. (Whether the server reads the pieces one by one is up
// to the kernel; the parser's own test feeds every split deterministically.)
QByteArray RawExchange(quint16 port, const QByteArray& request, int split, int expectedAnswers)
{
    // Uses only the blocking waits of the socket and no event loop, so it also runs in a plain
    // worker thread.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return QByteArray();
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // each piece its own segment
    // One budget shared by all waits after the connect, not 30 s for each. Once it is used up the
    // remaining time is 0, not the -1 that would mean waiting without limit.
    const QDeadlineTimer deadline(30000);
    QByteArray answer;
    // A client that asks for "100 Continue" waits for it before sending the body.
    int sent = 0;
    if (request.contains("Expect: 100-continue")) {
        // The four bytes of the blank line belong to the head, so `sent` becomes the offset of the
        // first body byte.
        sent = request.indexOf("\r\n\r\n") + 4;
        socket.write(request.left(sent));
        // Also ends when the server closes or time runs out; the body is then sent anyway and the
        // caller's checks on the answer decide.
        while (!answer.contains("100 Continue\r\n\r\n") && socket.waitForReadyRead(deadline.remainingTime()))
            answer += socket.readAll();
    }
    // A split larger than the request, such as 100000, gives a single write. With 7, a 20-byte
    // request would go out as 7, 7 and 6 bytes.
    for (int i = sent; i < request.size(); i += split) {
        socket.write(request.mid(i, split));
        // Flushing after each piece keeps the socket from joining it with the next one in its
        // write buffer.
        if (!socket.waitForBytesWritten(deadline.remainingTime()))
            break; // the server may close early on a request it refuses
    }
    while (CompleteAnswers(answer) < expectedAnswers && socket.waitForReadyRead(deadline.remainingTime()))
        answer += socket.readAll();
    // Takes what was still buffered when the last wait failed, for example the final bytes before
    // the server closed.
    answer += socket.readAll();
    return answer;
}

} // namespace

// Tests share nothing but the two pointers below, which init() and cleanup() renew around each
// test function and each data row. Routes, recorded requests and connection counts therefore start
// from zero every time.
class TestHttpServerSelfTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void routeAnswers_data();
    void routeAnswers();
    void sequenceRepeatsLast();
    void closeMidBody();
    void deadlines_data();
    void deadlines();
    void hugeBody_data();
    void hugeBody();
    void multipartUpload();
    void multipartParser_data();
    void multipartParser();
    void rawFraming_data();
    void rawFraming();
    void keepAliveAndConcurrentClients();
    void answersWhileMainThreadBlocked();
    void stopDropsSilentConnections();

private:
    CTestHttpServer* m_server = nullptr;
    QNetworkAccessManager* m_nam = nullptr;
};

void TestHttpServerSelfTest::init()
{
    m_server = new CTestHttpServer;
    QVERIFY(m_server->start());
    // Tests build their addresses from this port, so a server that reports success without one
    // would make every later failure misleading.
    QVERIFY(m_server->port() != 0);
    m_nam = new QNetworkAccessManager;
}

void TestHttpServerSelfTest::cleanup()
{
    // The client goes first, so its connections are given up while the server still exists. The
    // null pointers keep a later delete harmless if init() returns before it has created the
    // client.
    delete m_nam;
    m_nam = nullptr;
    delete m_server;
    m_server = nullptr;
}

// A status of 0 or an empty body in a row means that this value is not compared. The last column
// says whether Qt's client must report an error, which it also does for a 404.
void TestHttpServerSelfTest::routeAnswers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("routePath");
    QTest::addColumn<STRoute>("route");
    QTest::addColumn<QString>("requestPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("networkError");

    // Departs from the defaults in status, reason, type and an extra header at once, so a value
    // the server ignored would show.
    const STRoute plain =
        STResponse::Status(201, "hello", "text/x-test").withHeader("X-Cantora", "yes").withReason("Made It");
    QTest::newRow("status, reason, headers, body")
        << QByteArray("POST") << "/a" << plain << "/a" << 201 << QByteArray("hello") << false;
    QTest::newRow("unknown path gives 404")
        << QByteArray("GET") << "/a" << plain << "/b" << 404 << QByteArray("not found\n") << true;
    QTest::newRow("other method gives 404")
        << QByteArray("GET") << "/a" << plain << "/a" << 404 << QByteArray("not found\n") << true;
    // The route is "/q" while the request carries "?voice=7&name=a%20b"; the match must use the
    // path alone, and the query must still be recorded.
    QTest::newRow("query is not matched") << QByteArray("GET") << "/q" << STRoute(STResponse::Ok("q"))
                                          << "/q?voice=7&name=a%20b" << 200 << QByteArray("q") << false;
    QTest::newRow("prefix route") << QByteArray("GET") << "/files/" << STRoute(STResponse::Ok("f")).asPrefix()
                                  << "/files/x/y.mp3" << 200 << QByteArray("f") << false;
    QTest::newRow("any method") << QByteArray("*") << "/any" << STRoute(STResponse::Ok("*")) << "/any" << 200
                                << QByteArray("*") << false;
    // Routes are written in decoded form: "/a b" must match a request for "/a%20b".
    QTest::newRow("percent-decoded path")
        << QByteArray("GET") << "/a b" << STRoute(STResponse::Ok("sp")) << "/a%20b" << 200 << QByteArray("sp") << false;
    QTest::newRow("delay") << QByteArray("GET") << "/slow" << STRoute(STResponse::Ok("late").withDelay(300)) << "/slow"
                           << 200 << QByteArray("late") << false;
    // What a client makes of a broken status line is its own affair, so the row requires just an
    // error and leaves status and body open.
    QTest::newRow("malformed status line")
        << QByteArray("GET") << "/bad" << STRoute(STResponse::Malformed("HTTP/9 lol\r\n\r\ngarbage")) << "/bad" << 0
        << QByteArray() << true;
    // The length is passed explicitly because the first byte is NUL, at which a plain C string
    // would end with nothing in it.
    QTest::newRow("binary junk") << QByteArray("GET") << "/bad2"
                                 << STRoute(STResponse::Malformed(QByteArray("\x00\x01\xff\xfe junk\r\n\r\n", 12)))
                                 << "/bad2" << 0 << QByteArray() << true;
}

void TestHttpServerSelfTest::routeAnswers()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, routePath);
    QFETCH(STRoute, route);
    QFETCH(QString, requestPath);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, networkError);

    m_server->setRoute(method, routePath, route);
    // "*" routes are tried with PUT; the one row about methods sends DELETE to a GET route.
    QByteArray sendMethod = method == "*" ? QByteArray("PUT") : method;
    if (QByteArray(QTest::currentDataTag()).startsWith("other method"))
        sendMethod = "DELETE";
    // The same body goes out with every method, even GET, so the recorded body and its length of 7
    // can be checked for all rows.
    const STFetch f = Fetch(*m_nam, m_server->url(requestPath), sendMethod, "payload");

    if (status != 0)
        QCOMPARE(f.status, status);
    QCOMPARE(f.error != QNetworkReply::NoError, networkError);
    if (!body.isEmpty())
        QCOMPARE(f.body, body);
    // Only the first row answers 201, so this picks out the row with the custom reason and
    // headers.
    if (f.status == 201) {
        QCOMPARE(f.reason, QByteArray("Made It"));
        QCOMPARE(f.headers.value("x-cantora"), QByteArray("yes"));
        QCOMPARE(f.headers.value("content-type"), QByteArray("text/x-test"));
    }
    // The 20 ms of slack allow for timer rounding: a delay of 300 ms must show as at least 280 ms.
    if (route.responses.first().delayMs > 0)
        QVERIFY(f.elapsedMs >= route.responses.first().delayMs - 20);

    // The request is recorded exactly as sent, even when the answer is broken (the client
    // may retry after a broken answer, so there can be more than one).
    QVERIFY(m_server->requestCount() >= 1);
    if (!networkError)
        QCOMPARE(m_server->requestCount(), 1);
    const STRecordedRequest r = m_server->lastRequest();
    QCOMPARE(r.method, sendMethod);
    // The recorded target stays encoded as it was on the wire, "/a%20b", although the route was
    // matched in decoded form.
    QCOMPARE(r.rawTarget, QUrl(requestPath).toEncoded());
    QCOMPARE(r.body, QByteArray("payload"));
    QCOMPARE(r.header("content-length"), QByteArray("7"));
    // Asked for in capitals here and in small letters above, which shows that header lookup
    // ignores case.
    QVERIFY(r.header("HOST").startsWith("127.0.0.1:"));
    if (requestPath.contains(QLatin1Char('?'))) {
        QCOMPARE(r.path, QStringLiteral("/q"));
        QCOMPARE(r.rawQuery, QByteArray("voice=7&name=a%20b"));
        // The raw query keeps "a%20b", whereas the parsed one yields "a b" when asked for the
        // fully decoded value.
        QCOMPARE(r.query.queryItemValue("name", QUrl::FullyDecoded), QStringLiteral("a b"));
    }
}

void TestHttpServerSelfTest::sequenceRepeatsLast()
{
    m_server->setRoute("GET", "/job",
                       STRoute::Sequence({STResponse::Status(503, "busy"), STResponse::Json("{\"n\":1}"),
                                          STResponse::Json("{\"n\":2}")}));
    QList<int> statuses;
    QList<QByteArray> bodies;
    // Four requests against three answers: the fourth must get the third answer again, not an
    // error or the first one.
    for (int i = 0; i < 4; ++i) {
        const STFetch f = Fetch(*m_nam, m_server->url("/job"));
        statuses << f.status;
        bodies << f.body;
    }
    QCOMPARE(statuses, (QList<int>{503, 200, 200, 200}));
    QCOMPARE(bodies, (QList<QByteArray>{"busy", "{\"n\":1}", "{\"n\":2}", "{\"n\":2}"}));

    // Setting the route again starts the sequence over.
    m_server->setRoute("GET", "/job", STRoute::Sequence({STResponse::Status(500), STResponse::Ok("ok")}));
    // A position carried over from the four requests above would give the last answer, 200,
    // instead of 500.
    QCOMPARE(Fetch(*m_nam, m_server->url("/job")).status, 500);
}

void TestHttpServerSelfTest::closeMidBody()
{
    // The raw client asks for one complete answer and never gets it, as 100 of 1000 bytes do not
    // count. Its wait ends because the server closes, which is part of what is tested.
    m_server->setRoute("GET", "/cut", STResponse::CloseMidBody(QByteArray(1000, 'c'), 100));

    // On the wire: the whole length declared, a tenth of the body, then the end of the connection.
    const QByteArray answer = RawExchange(m_server->port(), "GET /cut HTTP/1.1\r\nHost: x\r\n\r\n", 100000, 1);
    const int headEnd = answer.indexOf("\r\n\r\n");
    QVERIFY2(headEnd > 0, answer.constData());
    // The cut at headEnd drops the line end of the last header, so this pattern also requires
    // another header after Content-Length.
    QVERIFY(answer.left(headEnd).contains("\r\nContent-Length: 1000\r\n"));
    QCOMPARE(answer.mid(headEnd + 4), QByteArray(100, 'c'));

    // A client sees the declared length and the short body. Qt's client does not always call
    // it an error: when it notices the close before it starts reading, it resends on a new
    // connection and may then take the end of the old one for the end of the body. So only the
    // comparison of the two tells a cut answer reliably.
    const STFetch f = Fetch(*m_nam, m_server->url("/cut"));
    QCOMPARE(f.status, 200);
    QCOMPARE(f.headers.value("content-length"), QByteArray("1000"));
    QCOMPARE(f.body, QByteArray(100, 'c'));
}

// The second column is the number of body bytes the client must still have in hand when its
// deadline fires.
void TestHttpServerSelfTest::deadlines_data()
{
    QTest::addColumn<STRoute>("route");
    QTest::addColumn<int>("bodyBytesBeforeSilence");
    QTest::newRow("never answers") << STRoute(STResponse::NoAnswer()) << 0;
    // The body has 5000 bytes, of which 1234 are sent before the silence, so the client is left
    // waiting for the other 3766.
    QTest::newRow("stalls mid-body") << STRoute(STResponse::StallMidBody(QByteArray(5000, 's'), 1234)) << 1234;
}

void TestHttpServerSelfTest::deadlines()
{
    QFETCH(STRoute, route);
    QFETCH(int, bodyBytesBeforeSilence);
    m_server->setRoute("GET", "/silent", route);

    // The 400 ms deadline puts the guard timer in Fetch() at 10.4 s, so the cancellation expected
    // below comes from the client's own limit.
    const STFetch f = Fetch(*m_nam, m_server->url("/silent"), "GET", QByteArray(), nullptr, 400);
    QCOMPARE(f.error, QNetworkReply::OperationCanceledError);               // the client's transfer deadline
    QVERIFY2(f.elapsedMs >= 350, qPrintable(QString::number(f.elapsedMs))); // not before the deadline
    QCOMPARE(f.body.size(), bodyBytesBeforeSilence);
    // The client must not have sent the request again after its timeout.
    QCOMPARE(m_server->requestCount(), 1);

    // The server itself is not stuck.
    m_server->setRoute("GET", "/ok", STResponse::Ok("fine"));
    QCOMPARE(Fetch(*m_nam, m_server->url("/ok")).body, QByteArray("fine"));
}

void TestHttpServerSelfTest::hugeBody_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("declared");
    QTest::addColumn<qint64>("cap");
    // The cast comes before the shift because 4 << 30 does not fit in a 32-bit int. The answer is
    // far larger than the cap, so the client has to break it off.
    QTest::newRow("declared 4 GiB, client cap 1 MiB") << (qint64(4) << 30) << true << qint64(1 << 20);
    // The cap of 16 MiB is well above the 3 MiB sent, so this row must end normally.
    QTest::newRow("undeclared 3 MiB, read whole") << qint64(3 << 20) << false << qint64(16 << 20);
}

void TestHttpServerSelfTest::hugeBody()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, declared);
    QFETCH(qint64, cap);
    m_server->setRoute("GET", "/huge", STResponse::Huge(bytes, "application/json", declared));

    const STFetch f = Fetch(*m_nam, m_server->url("/huge"), "GET", QByteArray(), nullptr, 10000, cap);
    if (declared) {
        QCOMPARE(f.headers.value("content-length"), QByteArray::number(bytes));
        // The error below would be the same for a timeout; this flag proves that the size cap
        // stopped the transfer.
        QVERIFY(f.capHit);
        QCOMPARE(f.error, QNetworkReply::OperationCanceledError);
        // The abandoned stream ends with the client's connection, not after 4 GiB. (The
        // client's network thread can take seconds to close it under ThreadSanitizer.)
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, 30000);
    } else {
        QVERIFY(!f.headers.contains("content-length"));
        QCOMPARE(f.error, QNetworkReply::NoError);
        // Without a declared length a short body could pass for a complete one, so the size is
        // compared with the route's own number. The next check makes sure that no framing bytes
        // slipped in among the filler.
        QCOMPARE(qint64(f.body.size()), bytes);
        QCOMPARE(f.body.count('x'), f.body.size());
    }
    m_server->setRoute("GET", "/ok", STResponse::Ok("fine"));
    QCOMPARE(Fetch(*m_nam, m_server->url("/ok")).body, QByteArray("fine"));
}

void TestHttpServerSelfTest::multipartUpload()
{
    const QByteArray boundary = "cantora-boundary-1234";
    QByteArray binary;
    // Every byte value once, among them NUL, CR and LF, so any text handling of the part's data
    // would damage it.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    // Bytes that look like framing but are not: a boundary prefix after CRLF, the full
    // boundary mid-line, the full boundary after CRLF followed by other characters.
    binary += "\r\n--cantora-boundary-123\r\nabc--cantora-boundary-1234\r\n";
    // The data ends in line breaks of its own. The parser may remove just the one CRLF that
    // belongs to the following delimiter.
    binary += "\r\n--cantora-boundary-1234X\r\n\r\n\r\n";

    m_server->setRoute("POST", "/upload", STResponse::Json("{\"ok\":true}"));
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // A fixed boundary instead of Qt's random one, because the look-alike bytes above are built
    // from it.
    multipart->setBoundary(boundary);
    QHttpPart text;
    text.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"title\"");
    text.setBody(QStringLiteral("Hello wörld").toUtf8());
    QHttpPart file;
    // The quotes inside the file name are sent with backslashes, and the server must record the
    // name without them.
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"file\"; filename=\"take \\\"1\\\".bin\"");
    file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    file.setBody(binary);
    multipart->append(text);
    multipart->append(file);
    const STFetch f = Fetch(*m_nam, m_server->url("/upload"), "POST", QByteArray(), multipart);
    // The reply reads the body from this object while sending, so it may go only after Fetch() has
    // returned. Fetch() does not take ownership.
    delete multipart;
    QCOMPARE(f.status, 200);

    STRecordedRequest r = m_server->lastRequest();
    QVERIFY(r.isMultipart);
    QVERIFY(!r.multipartDamaged);
    QCOMPARE(r.parts.size(), 2);
    QCOMPARE(r.parts.at(0).name, QStringLiteral("title"));
    // The title part has no filename parameter at all, which the flag keeps apart from an empty
    // file name.
    QVERIFY(!r.parts.at(0).hasFileName);
    QCOMPARE(QString::fromUtf8(r.parts.at(0).data), QStringLiteral("Hello wörld"));
    const STMultipartPart* part = r.part("file");
    QVERIFY(part);
    QCOMPARE(part->fileName, QStringLiteral("take \"1\".bin"));
    QCOMPARE(part->contentType, QByteArray("application/octet-stream"));
    QCOMPARE(part->header("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(part->data, binary);

    // A body that claims to be multipart but is cut short is flagged, with no parts.
    QNetworkRequest damaged(m_server->url("/upload"));
    damaged.setTransferTimeout(5000);
    damaged.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=b");
    // The body stops in the middle of the part's data, "hal", and has no closing delimiter. Its
    // HTTP length is right, so only the multipart layer can notice the damage.
    QNetworkReply* reply =
        m_nam->post(damaged, QByteArray("--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nhal"));
    // The count includes the complete upload above, so two means that the damaged one has been
    // recorded.
    QVERIFY(m_server->waitForRequests(2, 5000));
    QTRY_VERIFY(reply->isFinished());
    delete reply;
    r = m_server->lastRequest();
    QVERIFY(r.isMultipart);
    QVERIFY(r.multipartDamaged);
    QVERIFY(r.parts.isEmpty());
}

// Rows that must fail expect an empty list, since no parts may be handed out from a body that
// breaks off or is malformed.
void TestHttpServerSelfTest::multipartParser_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<QByteArray>>("data");

    // In the second part the blank line after the headers is followed by CRLF, "two", CRLF and
    // then the CRLF of the delimiter. The data must therefore keep one line break on each side.
    const QByteArray good = "--b\r\nContent-Disposition: form-data; name=a\r\n\r\none\r\n"
                            "--b\r\nContent-Disposition: form-data; name=\"c\"; filename=\"x.mp3\"\r\n"
                            "Content-Type: audio/mpeg\r\n\r\n\r\ntwo\r\n\r\n--b--\r\n";
    const QList<QByteArray> goodData{"one", "\r\ntwo\r\n"};
    QTest::newRow("unquoted boundary") << QByteArray("multipart/form-data; boundary=b") << good << true << goodData;
    // The media type is in mixed case and the boundary is neither the first parameter nor
    // unquoted.
    QTest::newRow("quoted boundary, other params")
        << QByteArray("Multipart/Form-Data; charset=x; boundary=\"b\"") << good << true << goodData;
    // Text before the first delimiter and after the last is dropped, blanks after a delimiter are
    // allowed, and the part has no headers at all.
    QTest::newRow("preamble, padding, epilogue")
        << QByteArray("multipart/form-data; boundary=b") << QByteArray("junk\r\n--b \t\r\n\r\nA\r\n--b--\r\nepilogue")
        << true << QList<QByteArray>{"A"};
    // The second CRLF does double duty: it ends the empty header block and also belongs to the
    // closing delimiter. The result is one part with no data, not a failure.
    QTest::newRow("empty part") << QByteArray("multipart/form-data; boundary=b") << QByteArray("--b\r\n\r\n--b--")
                                << true << QList<QByteArray>{""};
    QTest::newRow("no boundary parameter") << QByteArray("multipart/form-data") << good << false << QList<QByteArray>();
    QTest::newRow("empty boundary") << QByteArray("multipart/form-data; boundary=\"\"") << good << false
                                    << QList<QByteArray>();
    QTest::newRow("not multipart") << QByteArray("text/plain; boundary=b") << good << false << QList<QByteArray>();
    // Takes off the last seven bytes, "--b--" and its CRLF, so both parts are there but nothing
    // closes the body.
    QTest::newRow("no close delimiter") << QByteArray("multipart/form-data; boundary=b") << good.left(good.size() - 7)
                                        << false << QList<QByteArray>();
    QTest::newRow("cut inside headers") << QByteArray("multipart/form-data; boundary=b")
                                        << QByteArray("--b\r\nContent-Disposition: form") << false
                                        << QList<QByteArray>();
    QTest::newRow("header without colon")
        << QByteArray("multipart/form-data; boundary=b") << QByteArray("--b\r\nbroken\r\n\r\nx\r\n--b--") << false
        << QList<QByteArray>();
    // An explicit length again because of the leading NUL: two bytes, two line breaks of two bytes
    // each and the five of "--c--" make 11.
    QTest::newRow("boundary never appears") << QByteArray("multipart/form-data; boundary=b")
                                            << QByteArray("\x00\xff\r\n\r\n--c--", 11) << false << QList<QByteArray>();
    QTest::newRow("empty body") << QByteArray("multipart/form-data; boundary=b") << QByteArray() << false
                                << QList<QByteArray>();
    // A properly closed body without a single part is refused as well.
    QTest::newRow("only the close") << QByteArray("multipart/form-data; boundary=b") << QByteArray("--b--\r\n") << false
                                    << QList<QByteArray>();
}

void TestHttpServerSelfTest::multipartParser()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QList<QByteArray>, data);

    // One entry is put in beforehand, so a parser that appends, or returns early without clearing
    // the list, fails the size check.
    QList<STMultipartPart> parts{STMultipartPart()}; // stale content must not survive
    QCOMPARE(CMultipartParser::Parse(contentType, body, &parts), ok);
    QCOMPARE(parts.size(), data.size());
    for (int i = 0; i < parts.size(); ++i)
        QCOMPARE(parts.at(i).data, data.at(i));
    // The rows with two parts use the body `good`, so its names and type can be checked here
    // without further columns.
    if (ok && parts.size() == 2) {
        QCOMPARE(parts.at(0).name, QStringLiteral("a"));
        QCOMPARE(parts.at(1).fileName, QStringLiteral("x.mp3"));
        QCOMPARE(parts.at(1).contentType, QByteArray("audio/mpeg"));
    }
}

// An empty list of recorded bodies marks a request the server must refuse and not record. The
// required fragments are looked for anywhere in the raw answer, in no particular order.
void TestHttpServerSelfTest::rawFraming_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("split");
    QTest::addColumn<QList<QByteArray>>("answerMustContain");
    QTest::addColumn<QList<QByteArray>>("recordedBodies");

    // Three requests back to back on one connection: the body of the second must end exactly after
    // "hello", or the third would be read wrongly. The last one asks for the close.
    const QByteArray pipelined = "GET /r?n=1 HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "POST /r HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                                 "GET /r HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const QList<QByteArray> three{"", "hello", ""};
    QTest::newRow("pipelined, one write")
        << pipelined << 100000 << QList<QByteArray>{"HTTP/1.1 200", "Connection: close"} << three;
    QTest::newRow("pipelined, 7-byte pieces")
        << pipelined << 7 << QList<QByteArray>{"HTTP/1.1 200", "Connection: close"} << three;
    // The second chunk has 6 bytes including its leading space, giving "hello world". The chunk
    // extension and the trailer line must not end up in the body.
    const QByteArray chunked = "POST /r HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n";
    QTest::newRow("chunked request body")
        << chunked << 100000 << QList<QByteArray>{"HTTP/1.1 200"} << QList<QByteArray>{"hello world"};
    QTest::newRow("chunked, 3-byte pieces")
        << chunked << 3 << QList<QByteArray>{"HTTP/1.1 200"} << QList<QByteArray>{"hello world"};
    // The expected fragment spans both answers, so the final one must follow the interim one with
    // nothing in between.
    QTest::newRow("expect 100-continue") << QByteArray(
        "PUT /r HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok")
                                         << 100000 << QList<QByteArray>{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200"}
                                         << QList<QByteArray>{"ok"};
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /r HTTP/1.0\r\n\r\n") << 100000
                                     << QList<QByteArray>{"HTTP/1.1 200", "Connection: close"} << QList<QByteArray>{""};
    // The declared length is 64 MiB plus one byte, but two bytes are sent. The refusal must come
    // from the number alone, without waiting for the body.
    QTest::newRow("body over the cap") << QByteArray("POST /r HTTP/1.1\r\nContent-Length: 67108865\r\n\r\nxx") << 100000
                                       << QList<QByteArray>{"HTTP/1.1 413"} << QList<QByteArray>();
    // The same limit in hexadecimal: 4000001 is 67108865 in decimal, again one byte more than 64
    // MiB.
    QTest::newRow("chunk over the cap") << QByteArray("POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                      "4000001\r\nxx")
                                        << 100000 << QList<QByteArray>{"HTTP/1.1 413"} << QList<QByteArray>();
    QTest::newRow("bad request line") << QByteArray("NONSENSE\r\n\r\n") << 100000 << QList<QByteArray>{"HTTP/1.1 400"}
                                      << QList<QByteArray>();
    QTest::newRow("bad chunk size") << QByteArray("POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << 100000 << QList<QByteArray>{"HTTP/1.1 400"} << QList<QByteArray>();
    // Two different lengths leave the end of the body open to interpretation, so the request is
    // refused instead of one of them being chosen.
    QTest::newRow("conflicting lengths") << QByteArray(
        "POST /r HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                         << 100000 << QList<QByteArray>{"HTTP/1.1 400"} << QList<QByteArray>();
    QTest::newRow("head too large") << (QByteArray("GET /r HTTP/1.1\r\nX: ") + QByteArray(70000, 'h') + "\r\n\r\n")
                                    << 100000 << QList<QByteArray>{"HTTP/1.1 431"} << QList<QByteArray>();
    QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 100000
                                    << QList<QByteArray>{"HTTP/1.1 505"} << QList<QByteArray>();
}

void TestHttpServerSelfTest::rawFraming()
{
    QFETCH(QByteArray, request);
    QFETCH(int, split);
    QFETCH(QList<QByteArray>, answerMustContain);
    QFETCH(QList<QByteArray>, recordedBodies);
    m_server->setRoute("*", "/r", STResponse::Ok("R"));

    // A refused request records nothing but still gets one answer, hence the minimum of one. The
    // interim answer is counted by CompleteAnswers(), so the row with "100-continue" waits for 1 +
    // 1 = 2.
    const int answers = qMax(1, recordedBodies.size()) + (request.contains("100-continue") ? 1 : 0);
    const QByteArray answer = RawExchange(m_server->port(), request, split, answers);
    for (const QByteArray& expected : answerMustContain)
        QVERIFY2(answer.contains(expected), answer.left(300).constData());
    // Counts the answers as well as finding them, so a pipelined request left without an answer
    // does not go unnoticed.
    if (!recordedBodies.isEmpty())
        QCOMPARE(answer.count("HTTP/1.1 200 OK"), recordedBodies.size());

    const QList<STRecordedRequest> recorded = m_server->requests();
    QCOMPARE(recorded.size(), recordedBodies.size());
    for (int i = 0; i < recorded.size(); ++i) {
        QCOMPARE(recorded.at(i).body, recordedBodies.at(i));
        // All requests of a row must carry the same connection id, and the sequence number runs
        // from 1 in the order they were sent.
        QCOMPARE(recorded.at(i).connectionId, recorded.first().connectionId);
        QCOMPARE(recorded.at(i).sequence, i + 1);
    }
    if (request.contains("chunked") && !recorded.isEmpty())
        QVERIFY(recorded.first().chunked);
    if (request.startsWith("GET /r?n=1"))
        QCOMPARE(recorded.first().query.queryItemValue("n"), QStringLiteral("1"));
}

void TestHttpServerSelfTest::keepAliveAndConcurrentClients()
{
    m_server->setRoute("GET", "/k", STResponse::Ok("k"));
    // Each fetch finishes before the next begins, so the client is free to use the same connection
    // again.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Fetch(*m_nam, m_server->url("/k")).body, QByteArray("k"));
    QCOMPARE(m_server->connectionCount(), 1); // one kept-alive connection for all three

    // Three managers with ten requests each, all in flight at once against a slow route.
    m_server->setRoute("GET", "/c", STResponse::Ok("c").withDelay(100));
    QList<QNetworkAccessManager*> managers;
    // Replies belong to their manager. The guarded pointers turn null if one is deleted early, and
    // the wait below then fails instead of touching freed memory.
    QList<QPointer<QNetworkReply>> replies;
    for (int m = 0; m < 3; ++m) {
        // The parent is a safety net: if a check below returns early, the managers are still
        // deleted with the test object.
        managers << new QNetworkAccessManager(this);
        for (int i = 0; i < 10; ++i) {
            // The numbers in the query keep the addresses distinct, while all of them match the
            // route "/c".
            QNetworkRequest request(m_server->url(QStringLiteral("/c?m=%1&i=%2").arg(m).arg(i)));
            request.setTransferTimeout(10000);
            replies << managers.last()->get(request);
        }
    }
    // Longer than the 10 s transfer deadline, so a stuck request first ends with its own error,
    // which the loop below then reports.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.cbegin(), replies.cend(),
                                         [](const QPointer<QNetworkReply>& r) { return r && r->isFinished(); }),
                             15000);
    for (const auto& reply : replies) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("c"));
    }
    // Three requests from the first part and 3 times 10 from the second.
    QCOMPARE(m_server->requestCount(), 33);
    // With a timeout of 0 the call must succeed at once, since the count has already been reached.
    QVERIFY(m_server->waitForRequests(33, 0));
    QVERIFY(!m_server->waitForRequests(34, 100)); // nothing more comes: the deadline ends it
    // The first manager's connection is included, so one for each of the three new managers
    // already makes four.
    QVERIFY(m_server->connectionCount() > 3);     // the managers really ran in parallel
    qDeleteAll(managers);
}

void TestHttpServerSelfTest::answersWhileMainThreadBlocked()
{
    m_server->setRoute("GET", "/b", STResponse::Ok("while you slept").withDelay(50));
    QByteArray answer;
    // Read before the thread starts, so the worker uses a plain number and does not touch the
    // server object.
    const quint16 port = m_server->port();
    QThread* client = QThread::create(
        [&] { answer = RawExchange(port, "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 100000, 1); });
    client->start();
    // The test thread blocks without running its event loop, as code under test may do. (The
    // exchange has its own deadline, so the wait ends either way.)
    QVERIFY(client->wait(120000));
    delete client;
    QVERIFY(answer.endsWith("while you slept"));
}

void TestHttpServerSelfTest::stopDropsSilentConnections()
{
    m_server->setRoute("GET", "/never", STResponse::NoAnswer());
    // A raw client: Qt's client would resend on a dropped connection, and under parallel runs
    // the freed port may already belong to another test's server that never answers either.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(client.waitForConnected(30000));
    client.write("GET /never HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(client.waitForBytesWritten(30000));
    // Stopping earlier could drop the connection before the server had read the request, and the
    // case of a pending request would go untested.
    QVERIFY(m_server->waitForRequests(1, 30000));
    m_server->stop();
    QVERIFY(!m_server->isRunning());
    // The dropped connection ends at once; the generous wait only guards against a hang.
    QVERIFY(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(60000));
    // The route never answers, and stopping must not make the server send an error page or part of
    // a head as it closes.
    QCOMPARE(client.readAll(), QByteArray()); // not a byte of an answer

    // Started again, on a new port, with the routes kept.
    m_server->setRoute("GET", "/again", STResponse::Ok("again"));
    QVERIFY(m_server->start());
    // The address is built after the restart, because one made earlier would hold the old port.
    QCOMPARE(Fetch(*m_nam, m_server->url("/again")).body, QByteArray("again"));
}

// Creates an application object without a GUI, which is enough for the event loops and timers that
// the network classes need.
QTEST_GUILESS_MAIN(TestHttpServerSelfTest)
#include "tst_TestHttpServer.moc"
