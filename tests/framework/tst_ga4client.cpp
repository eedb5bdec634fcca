/*
 * Runs CDataCollectionGA4 against HTTP servers on the loopback address and checks what it sends,
 * reports and stores. The mapping from text to event is tested without a network; the sending
 * tests call Init with a local address, then Send or SendTag, and wait for SignalSendFinished
 * before they look at the recorded requests. CTinyServer serves the plain cases, CTestHttpServer
 * the stalled, oversized and redirected ones. The client id is state that outlives a client
 * object: it sits in the user's settings, which main moves to a temporary folder before the tests
 * start.
 */
#include "CDataCollectionGA4.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

// Waits for what must happen (a sound's end, bytes written, an answer): a safety net that only
// a hang reaches, never a bound on the machine's speed.
static constexpr int kWaitMs = 30000;

// Lets an STResponse travel inside a QVariant, which the table columns and QFETCH of
// failuresAreReported need.
Q_DECLARE_METATYPE(STResponse)

namespace {

// A one-purpose HTTP endpoint: records each request (line, headers, body) and answers
// with a fixed status, or never answers.
class CTinyServer : public QObject
{
public:
    // One complete request. The target keeps its query and percent-encoding just as they came over
    // the wire.
    struct STRequest
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };

    // Listens on a port the system picks, so parallel runs do not collide. With answer set to
    // false a request is still recorded, but its socket stays open and silent.
    explicit CTinyServer(int status, bool answer = true)
        : m_nStatus(status)
        , m_bAnswer(answer)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained until it returns null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Moves ownership from m_server to this object. Sockets are kept until it dies, so
                // no address is reused and each pointer stays a unique key in m_buffers.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { OnData(socket); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    // The path is added as it stands. Callers end it with a question mark, since the query is
    // expected right after it.
    QString Address(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Complete requests in order of arrival; public so that a test can read and reorder them.
    QList<STRequest> m_requests;

private:
    // TCP may split a request anywhere, so nothing is recorded until header and body are both
    // complete. Until then the bytes wait in the socket's buffer and the next readyRead parses it
    // again from the start.
    void OnData(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // Stays 0 without a Content-Length header; such a request is complete at the blank line.
        int length = 0;
        for (const QByteArray& line : lines) {
            // Header names ignore case, hence the lowering. 15 is the length of "content-length:",
            // and trimming removes the blank and the carriage return left by the split.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // The 4 is the blank-line marker itself: with headerEnd at 100 and a length of 50, 154
        // bytes must be there.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        // "POST /a HTTP/1.1" gives POST and /a. A missing word becomes an empty array, because
        // value() does not fail out of range.
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        m_requests.append({first.value(0), first.value(1), buffer.mid(headerEnd + 4, length)});
        // Without this, more data on the same socket would find the old header and record the
        // request twice.
        buffer.clear();
        if (!m_bAnswer)
            return;
        // The zero length tells the client that no body follows, so it can finish at once.
        socket->write("HTTP/1.1 " + QByteArray::number(m_nStatus)
                      + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // Closes only after the pending bytes are written, so the answer is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Kept per socket, so that requests arriving side by side do not mix their bytes.
    QHash<QTcpSocket*, QByteArray> m_buffers;
    int m_nStatus;
    bool m_bAnswer;
};

// Qt's JSON classes return empty values for malformed or missing parts, so a bad body gives an
// empty object and the caller's comparison fails instead of crashing.
QJsonObject FirstEvent(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("events")).toArray().first().toObject();
}

} // namespace

class TestGA4Client : public QObject
{
    Q_OBJECT

private slots:
    void eventMapping_data();
    void eventMapping();
    void postsOneEventPerText();
    void nothingIsSentBeforeInit();
    void failuresAreReported_data();
    void failuresAreReported();
    void unusableAddressSendsNothing();
    void storedClientId_data();
    void storedClientId();
};

// The first dash splits a text into name and label; later dashes stay in the label, as in
// "Drag-and-drop".
void TestGA4Client::eventMapping_data()
{
    QTest::addColumn<bool>("tag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("params");

    QTest::newRow("name-label") << false << "Success-Register"
                                << "Success" << QVariantMap{{"label", "Register"}};
    QTest::newRow("label with dashes") << false << "Upload_File-Drag-and-drop"
                                       << "Upload_File" << QVariantMap{{"label", "Drag-and-drop"}};
    // With nothing before the dash, "event" stands in for the empty name.
    QTest::newRow("unknown id") << false << "-Start"
                                << "event" << QVariantMap{{"label", "Start"}};
    QTest::newRow("no label") << false << "View"
                              << "View" << QVariantMap{};
    // The blank and the exclamation mark each turn into one underscore, so the length is
    // unchanged.
    QTest::newRow("bad characters") << false << "Home Select!-x"
                                    << "Home_Select_" << QVariantMap{{"label", "x"}};
    // A leading digit and the prefix ga_ are both cured by putting "e_" in front; the name itself
    // stays whole.
    QTest::newRow("leading digit") << false << "1st-x"
                                   << "e_1st" << QVariantMap{{"label", "x"}};
    QTest::newRow("reserved prefix") << false << "ga_thing-x"
                                     << "e_ga_thing" << QVariantMap{{"label", "x"}};
    // Sixty characters are cut to 40, the longest event name GA4 accepts. Without a dash there is
    // no label key at all, not an empty one.
    QTest::newRow("too long") << false << QString(60, QLatin1Char('a')) << QString(40, QLatin1Char('a'))
                              << QVariantMap{};
    // In tag form ea gives the name and el the label, while cd2 keeps its own key. The dash inside
    // "from-desktop" does not start a new key.
    QTest::newRow("tag") << true << "ea=Upload_File-el=Drag-cd2=from-desktop"
                         << "Upload_File" << QVariantMap{{"label", "Drag"}, {"cd2", "from-desktop"}};
    // Without any key the tag text is split at the dash like a plain one.
    QTest::newRow("tag without keys") << true << "Fail-Network"
                                      << "Fail" << QVariantMap{{"label", "Network"}};
}

// Both mappers are static, so no client, Init or server is involved.
void TestGA4Client::eventMapping()
{
    QFETCH(bool, tag);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QVariantMap, params);
    const CDataCollectionGA4::STEvent event =
        tag ? CDataCollectionGA4::EventFromTagText(text) : CDataCollectionGA4::EventFromText(text);
    QCOMPARE(event.name, name);
    // Whole maps are compared, so an unexpected extra param fails just as a missing one does.
    QCOMPARE(event.params, params);
}

void TestGA4Client::postsOneEventPerText()
{
    CTinyServer server(204);
    CDataCollectionGA4 client;
    // Connected before the first send, so that no result can slip by uncounted.
    QSignalSpy finished(&client, &CDataCollectionGA4::SignalSendFinished);
    // The blank and the ampersand in the secret are deliberate: unescaped, the ampersand would end
    // the api_secret value early.
    QVERIFY(client.Init(QStringLiteral("G-TEST"), QStringLiteral("se cret&x"), QStringLiteral("Cantora Win x64 1.0.0"),
                        server.Address(QStringLiteral("/mp/collect?"))));
    // Only the first Init counts.
    QVERIFY(!client.Init(QStringLiteral("G-OTHER"), QStringLiteral("s"), QString(),
                         server.Address(QStringLiteral("/other?"))));

    QVERIFY(client.Send({QStringLiteral("Success-Register")}));
    QVERIFY(client.SendTag({QStringLiteral("ea=Upload_File-el=Drag-cd2=extra")}));
    // Keeps the event loop turning while it polls; the server lives on this same thread and could
    // not answer otherwise.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QCOMPARE(server.m_requests.size(), 2);

    // The two requests run side by side and may arrive in either order.
    if (FirstEvent(server.m_requests.at(0).body).value(QStringLiteral("name")).toString() != QLatin1String("Success"))
        server.m_requests.swapItemsAt(0, 1);
    // Bound only after the possible swap, so it refers to the plain event and index 1 to the
    // tagged one.
    const CTinyServer::STRequest& first = server.m_requests.at(0);
    QCOMPARE(first.method, QByteArray("POST"));
    const QUrl target(QString::fromLatin1(first.target));
    QCOMPARE(target.path(), QStringLiteral("/mp/collect"));
    const QUrlQuery query(target);
    QCOMPARE(query.queryItemValue(QStringLiteral("measurement_id")), QStringLiteral("G-TEST"));
    // The default decoding may leave some characters percent-encoded; the full one gives the
    // secret back as it was passed in.
    QCOMPARE(query.queryItemValue(QStringLiteral("api_secret"), QUrl::FullyDecoded), QStringLiteral("se cret&x"));

    const QJsonObject body = QJsonDocument::fromJson(first.body).object();
    QCOMPARE(body.value(QStringLiteral("client_id")).toString(), client.GetClientId());
    // Two empty ids would have passed the comparison above.
    QVERIFY(!client.GetClientId().isEmpty());
    const QJsonObject event = FirstEvent(first.body);
    QCOMPARE(event.value(QStringLiteral("name")).toString(), QStringLiteral("Success"));
    const QJsonObject params = event.value(QStringLiteral("params")).toObject();
    QCOMPARE(params.value(QStringLiteral("label")).toString(), QStringLiteral("Register"));
    QCOMPARE(params.value(QStringLiteral("client")).toString(), QStringLiteral("Cantora Win x64 1.0.0"));

    const QJsonObject tagged = FirstEvent(server.m_requests.at(1).body);
    QCOMPARE(tagged.value(QStringLiteral("name")).toString(), QStringLiteral("Upload_File"));
    QCOMPARE(tagged.value(QStringLiteral("params")).toObject().value(QStringLiteral("cd2")).toString(),
             QStringLiteral("extra"));

    // The client id survives into the next client (the next run).
    CDataCollectionGA4 next;
    // The first client is still alive here, so its id must already be stored and cannot wait for a
    // destructor.
    QVERIFY(next.Init(QStringLiteral("G-TEST"), QStringLiteral("s"), QString(),
                      server.Address(QStringLiteral("/mp/collect?"))));
    QCOMPARE(next.GetClientId(), client.GetClientId());
}

// Events offered before Init are refused and dropped, not queued: a queued one would show up as an
// extra request or result after Init.
void TestGA4Client::nothingIsSentBeforeInit()
{
    CTinyServer server(204);
    CDataCollectionGA4 client;
    QSignalSpy finished(&client, &CDataCollectionGA4::SignalSendFinished);
    QVERIFY(!client.Send({QStringLiteral("Success-Register")}));
    QVERIFY(!client.SendTag({QStringLiteral("ea=a-el=b-cd2=c")}));
    // Once initialised, the next event is the only one that arrives.
    QVERIFY(client.Init(QStringLiteral("G-TEST"), QStringLiteral("s"), QString(),
                        server.Address(QStringLiteral("/mp/collect?"))));
    QVERIFY(client.Send({QStringLiteral("Later-x")}));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(server.m_requests.size(), 1);
    QCOMPARE(FirstEvent(server.m_requests.first().body).value(QStringLiteral("name")).toString(),
             QStringLiteral("Later"));
}

// Each row must end in a false result. In the "refused" row the response is only a filler, as the
// address points elsewhere.
void TestGA4Client::failuresAreReported_data()
{
    QTest::addColumn<STResponse>("response"); // for the collect address
    QTest::addColumn<bool>("refused");        // nothing listens at all
    QTest::newRow("refused") << STResponse::Status(204) << true;
    QTest::newRow("no answer") << STResponse::NoAnswer() << false;
    QTest::newRow("answer stalls mid-body") << STResponse::StallMidBody("{}", 1) << false;
    QTest::newRow("server error") << STResponse::Status(500) << false;
    QTest::newRow("redirect") << STResponse::Redirect(302, "/elsewhere") << false;
    QTest::newRow("oversized reply") << STResponse::Huge(8 * 1024 * 1024) << false;
}

void TestGA4Client::failuresAreReported()
{
    QFETCH(STResponse, response);
    QFETCH(bool, refused);
    CTestHttpServer server;
    QVERIFY(server.start());
    server.setRoute("POST", QStringLiteral("/mp/collect"), response);
    // If the client followed the redirect, this route would answer 204 and the result could turn
    // true.
    server.setRoute("POST", QStringLiteral("/elsewhere"), STResponse::Status(204));
    QString address = server.origin() + QStringLiteral("/mp/collect?");
    if (refused) {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port must be read before close(), after which serverPort() returns 0.
        address = QStringLiteral("http://127.0.0.1:%1/mp/collect?").arg(probe.serverPort());
        probe.close();
    }
    CDataCollectionGA4 client;
    // A short deadline keeps the silent and stalled rows quick, since both of their events have to
    // run into it.
    client.SetRequestTimeout(800);
    QSignalSpy finished(&client, &CDataCollectionGA4::SignalSendFinished);
    QVERIFY(client.Init(QStringLiteral("G-TEST"), QStringLiteral("s"), QString(), address));
    QVERIFY(client.Send({QStringLiteral("Fail-x")}));
    // The deadline ends even a silent server's request, well before this wait gives up.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // A second event's result is the only other one: the first was reported once.
    QVERIFY(client.Send({QStringLiteral("Fail-y")}));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(finished.at(1).at(0).toBool(), false);
    QCOMPARE(finished.count(), 2);
    // The redirect was not followed.
    QVERIFY(server.requestCount() <= 2);
    // In the "refused" row the list is empty, which is why the count above has only an upper
    // limit.
    for (const STRecordedRequest& r : server.requests())
        QCOMPARE(r.path, QStringLiteral("/mp/collect"));
}

// After a refused Init, Send behaves as if Init had never been called. No server is needed because
// nothing may go out.
void TestGA4Client::unusableAddressSendsNothing()
{
    CDataCollectionGA4 client;
    QVERIFY(!client.Init(QStringLiteral("G-TEST"), QStringLiteral("s"), QString(),
                         QStringLiteral("ftp://host/mp/collect?")));
    QVERIFY(!client.Send({QStringLiteral("Success-x")}));
    // The scheme is acceptable this time, so the empty secret alone causes the refusal.
    CDataCollectionGA4 noSecret;
    QVERIFY(!noSecret.Init(QStringLiteral("G-TEST"), QString(), QString(), QStringLiteral("https://host/mp/collect?")));
    QVERIFY(!noSecret.Send({QStringLiteral("Success-x")}));
}

// A stored client id of the usual shape is used again; anything else is replaced and stored.
void TestGA4Client::storedClientId_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");
    // Kept ids have 1 to 10 digits, a dot and 1 to 12 digits; the next two rows sit exactly on
    // those limits.
    QTest::newRow("usual shape") << QStringLiteral("1234567890.1700000000") << true;
    QTest::newRow("shortest") << QStringLiteral("1.2") << true;
    QTest::newRow("longest") << QStringLiteral("1234567890.123456789012") << true;

    QTest::newRow("none") << QString() << false;
    QTest::newRow("no dot") << QStringLiteral("1234567890") << false;
    QTest::newRow("nothing before the dot") << QStringLiteral(".5") << false;
    QTest::newRow("nothing after the dot") << QStringLiteral("5.") << false;
    // This row and the next go one digit past each limit: 11 before the dot, 13 after it.
    QTest::newRow("eleven digits first") << QStringLiteral("12345678901.1") << false;
    QTest::newRow("thirteen digits last") << QStringLiteral("1.1234567890123") << false;
    QTest::newRow("two dots") << QStringLiteral("1.2.3") << false;
    QTest::newRow("a letter") << QStringLiteral("1.2a") << false;
    QTest::newRow("a blank") << QStringLiteral(" 1.2") << false;
    // In a regular expression $ also matches before a final line break, so a check resting on it
    // alone would let this through.
    QTest::newRow("a line break after") << QStringLiteral("1.2\n") << false;
    // Digits outside ASCII, which QChar::isDigit() would accept, must be refused too.
    QTest::newRow("other decimal digits") << QString::fromUtf8("\xd9\xa1\xd9\xa2.\xd9\xa3") << false;
}

void TestGA4Client::storedClientId()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);
    {
        // These names must be the ones the client uses, or it would never see the stored value.
        // The block ends this object before the client is made.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Welbrix"),
                           QStringLiteral("ZQFramework"));
        settings.setValue(QStringLiteral("GA4/ClientId"), stored);
        // Writes the value out now, so that status() can report a failed write.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    CDataCollectionGA4 client;
    // Nothing is sent in this test; the address only has to pass Init.
    QVERIFY(client.Init(QStringLiteral("G-TEST"), QStringLiteral("s"), QString(),
                        QStringLiteral("http://127.0.0.1:9/mp/collect?")));
    const QString id = client.GetClientId();
    if (kept) {
        QCOMPARE(id, stored);
    } else {
        QVERIFY(id != stored);
        // A new id has exactly ten digits before the dot, stricter than the one to ten accepted
        // from the store.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{10}\\.[0-9]{1,12}$")).match(id).hasMatch(), qPrintable(id));
        // The new id is the one the next run finds.
        CDataCollectionGA4 next;
        QVERIFY(next.Init(QStringLiteral("G-TEST"), QStringLiteral("s"), QString(),
                          QStringLiteral("http://127.0.0.1:9/mp/collect?")));
        QCOMPARE(next.GetClientId(), id);
    }
}

int main(int argc, char** argv)
{
    // The client id goes to the user's settings: keep this run's apart.
    QTemporaryDir config;
    // QSettings takes the user's folder from this variable on Unix systems other than macOS, so it
    // must be set before the first settings object. The folder is declared first and thus outlives
    // the application and the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCoreApplication app(argc, argv);
    TestGA4Client test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ga4client.moc"
