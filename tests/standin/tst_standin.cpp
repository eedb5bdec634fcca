// The stand-in of the outside services, run as the program that tools/run starts.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// Generous: only a hang reaches it.
constexpr int WaitMs = 30000;

struct STStandIn
{
    QProcess process;
    QByteArray output; // standard output so far
    QString origin;

    ~STStandIn()
    {
        // Ended as a user ends it, so it can stop its children and remove its files.
        process.terminate();
        if (!process.waitForFinished(WaitMs)) {
            process.kill();
            process.waitForFinished(WaitMs);
        }
    }

    // Reads the output until it holds `needle` (true) or the program ends or the wait runs out.
    bool waitForOutput(const QByteArray& needle)
    {
        const QDeadlineTimer deadline(WaitMs);
        // The event loop of an earlier wait may have buffered some already.
        output += process.readAllStandardOutput();
        while (!output.contains(needle) && process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            output += process.readAllStandardOutput();
        return output.contains(needle);
    }

    bool start(const QStringList& extra)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra);
        if (!process.waitForStarted(WaitMs) || !waitForOutput("http://"))
            return false;
        const int at = output.indexOf("http://");
        origin = QString::fromLatin1(output.mid(at, output.indexOf('\n', at) - at).trimmed());
        return true;
    }
};

struct STFetched
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

STFetched Fetch(const QString& url, const QByteArray& post = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(WaitMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    QNetworkReply* reply = post.isNull() ? manager.get(request) : manager.post(request, post);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(WaitMs + 5000); // the transfer deadline ends it first
    STFetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.error = reply->error();
    f.body = reply->readAll();
    delete reply;
    return f;
}

// Sends raw bytes and reads until the stand-in closes the connection. A small send buffer
// makes the stand-in read a large request in many small pieces, as from a slow uplink.
QByteArray RawExchange(const QString& origin, const QByteArray& request, bool smallPieces = false)
{
    const QUrl url(origin);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(WaitMs))
        return QByteArray();
    if (smallPieces) {
        socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    // In pieces, so Qt's own write buffer stays small; the stand-in may close early on a
    // request it refuses.
    const QDeadlineTimer deadline(WaitMs);
    const int piece = smallPieces ? 4096 : 64 * 1024;
    for (int at = 0; at < request.size() && socket.state() == QAbstractSocket::ConnectedState; at += piece) {
        socket.write(request.mid(at, piece));
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            ;
    }
    QByteArray answer;
    while (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// Sends a cover request with the song given as its file part and leaves the connection
// open, so that a test can watch what becomes of a cover nobody has answered yet.
bool SendCover(QTcpSocket& socket, const QString& origin, const QByteArray& song)
{
    const QByteArray boundary = "b0undary";
    const QByteArray body = "--" + boundary
                            + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"s.wav\"\r\n\r\n" + song
                            + "\r\n--" + boundary + "--\r\n";
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(origin).port()));
    if (!socket.waitForConnected(WaitMs))
        return false;
    socket.write("POST /client/cover HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + boundary
                 + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(WaitMs))
        ;
    return socket.bytesToWrite() == 0;
}

QString CountryCode(const QByteArray& body)
{
    return QJsonDocument::fromJson(body)
        .object()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("countryCode"))
        .toString();
}

// Posts a form as the program does: the text parts given, then a song as "file" (unless
// withFile is false); the answer's JSON object.
QJsonObject PostForm(const QString& url, const QList<QPair<QString, QString>>& fields, bool withFile = true)
{
    QHttpMultiPart form(QHttpMultiPart::FormDataType);
    for (const auto& field : fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + field.first.toUtf8() + '"');
        part.setBody(field.second.toUtf8());
        form.append(part);
    }
    QFile song(QStringLiteral(CANTORA_FIXTURES_DIR "/audio/song.wav"));
    if (withFile) {
        if (!song.open(QIODevice::ReadOnly))
            return QJsonObject();
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"song.wav\"");
        part.setBodyDevice(&song);
        form.append(part);
    }
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(WaitMs);
    QNetworkReply* reply = manager.post(request, &form);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(WaitMs + 5000);
    const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return object;
}

} // namespace

class TestStandIn : public QObject
{
    Q_OBJECT

    // One stand-in with the default switches serves every case that changes nothing of its
    // state, as one serves the program through a whole session; starting one costs more than
    // most of those cases.
    STStandIn m_shared;

private slots:
    void initTestCase() { QVERIFY(m_shared.start({})); }

    void regionAnswer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("code");
        QTest::newRow("allowed by default") << QStringList() << QStringLiteral("US");
        QTest::newRow("switched to CN") << QStringList{QStringLiteral("--region"), QStringLiteral("CN")}
                                        << QStringLiteral("CN");
    }
    void regionAnswer()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, code);
        STStandIn own;
        if (!args.isEmpty())
            QVERIFY(own.start(args));
        const STFetched f = Fetch((args.isEmpty() ? m_shared : own).origin + QStringLiteral("/api/tool/ip_info"));
        QCOMPARE(f.status, 200);
        QCOMPARE(CountryCode(f.body), code);
    }

    // tools/run learns the port from the file, not from the output.
    void portFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("port"));
        STStandIn s;
        QVERIFY(s.start({QStringLiteral("--port-file"), file}));
        QFile portFile(file);
        QVERIFY(portFile.open(QIODevice::ReadOnly)); // written before the "listening" line
        const QByteArray port = portFile.readAll();
        QVERIFY(s.origin.endsWith(QLatin1Char(':') + QString::fromLatin1(port)));
        QCOMPARE(
            Fetch(QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port) + QStringLiteral("/v2/verinfo")).body,
            QByteArray(R"({"code":0,"update":false})"));
    }

    void analyticsIsRecorded()
    {
        STStandIn& s = m_shared;
        QCOMPARE(
            Fetch(s.origin + QStringLiteral("/mp/collect?measurement_id=G-1&api_secret=s"), "{\"events\":[]}").status,
            204);
        QCOMPARE(Fetch(s.origin + QStringLiteral("/nowhere")).status, 404);
        QVERIFY2(s.waitForOutput("GET /nowhere -> 404"), s.output.constData());
        QVERIFY2(s.output.contains("POST /mp/collect?measurement_id=G-1&api_secret=s -> 204 (13 bytes in)"),
                 s.output.constData());
    }

    // The uninstaller's configuration service and its switches.
    void uninstallConfig_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("categories");
        QTest::addColumn<int>("products");
        QTest::newRow("normal") << "normal" << 200 << 3 << 4;
        QTest::newRow("failing") << "failing" << 500 << 0 << 0;
        QTest::newRow("empty") << "empty" << 200 << 0 << 0;
        QTest::newRow("no products") << "no-products" << 200 << 3 << 0;
        QTest::newRow("slow") << "slow" << 200 << 3 << 4;
    }
    void uninstallConfig()
    {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(int, categories);
        QFETCH(int, products);
        // The default mode is the shared stand-in's; every other one needs a start of its own.
        STStandIn own;
        if (mode != QLatin1String("normal"))
            QVERIFY(own.start({QStringLiteral("--uninstall-config"), mode}));
        const STStandIn& s = mode == QLatin1String("normal") ? m_shared : own;
        QElapsedTimer timer;
        timer.start();
        const STFetched f = Fetch(s.origin + QStringLiteral("/getPopoverConfig?pid=p318204&lang=English"));
        QCOMPARE(f.status, status);
        if (mode == QLatin1String("slow"))
            QVERIFY2(timer.elapsed() >= 3000, qPrintable(QString::number(timer.elapsed())));
        if (status != 200)
            return;
        const QJsonObject top = QJsonDocument::fromJson(f.body).object();
        QCOMPARE(top.value(QStringLiteral("code")).toInt(), 1);
        const QJsonObject data = top.value(QStringLiteral("data")).toObject();
        const QJsonArray config = data.value(QStringLiteral("popover_config")).toArray();
        QCOMPARE(config.size(), categories);
        int textBoxes = 0;
        QList<int> numbers;
        for (const QJsonValue& category : config) {
            numbers << category.toObject().value(QStringLiteral("cate_num")).toInt();
            for (const QJsonValue& item : category.toObject().value(QStringLiteral("config")).toArray()) {
                QVERIFY(!item.toObject().value(QStringLiteral("question")).toString().isEmpty());
                textBoxes += item.toObject().value(QStringLiteral("enable_textbox")).toInt();
            }
        }
        if (categories > 0) {
            QCOMPARE(numbers, (QList<int>{1, 2, 3}));
            QCOMPARE(textBoxes, 1);
        }
        const QJsonArray list = data.value(QStringLiteral("recommended_product")).toArray();
        QCOMPARE(list.size(), products);
        for (const QJsonValue& value : list) {
            const QJsonObject product = value.toObject();
            QVERIFY(!product.value(QStringLiteral("product")).toString().isEmpty());
            QVERIFY(!product.value(QStringLiteral("brief")).toString().isEmpty());
            // Icons and links are served by the stand-in itself.
            const QString img = product.value(QStringLiteral("img")).toString();
            QVERIFY2(img.startsWith(s.origin + QStringLiteral("/producticon/")), qPrintable(img));
            const STFetched icon = Fetch(img);
            QCOMPARE(icon.status, 200);
            QVERIFY(icon.body.startsWith("\x89PNG\r\n"));
            const QString link = product.value(QStringLiteral("link")).toString();
            QVERIFY2(link.startsWith(s.origin + QStringLiteral("/producturl?key=")), qPrintable(link));
            QCOMPARE(Fetch(link).status, 200);
        }
    }

    void uninstallPosts()
    {
        const STStandIn& s = m_shared;
        QCOMPARE(Fetch(s.origin + QStringLiteral("/submitFeedback"), R"({"pid":"318204","data":[]})").status, 200);
        QCOMPARE(Fetch(s.origin + QStringLiteral("/submitFeedback"), "not json").status, 400);
        QCOMPARE(Fetch(s.origin + QStringLiteral("/reportGuestUninstall"), R"({"lang":"English"})").status, 200);
        QCOMPARE(Fetch(s.origin + QStringLiteral("/reportMemberUninstall"), R"({"email":"a@b.c"})").status, 200);
        QCOMPARE(Fetch(s.origin + QStringLiteral("/collect?v=1&t=event&ea=Uninstall")).status, 204);
        QCOMPARE(Fetch(s.origin + QStringLiteral("/producticon/9.png")).status, 404);
        const STFetched page =
            Fetch(s.origin + QStringLiteral("/producturl?key=home&pid=318204&lang=german&custom=%3Cb%3E"));
        QCOMPARE(page.status, 200);
        QVERIFY2(page.body.contains("lang = german") && page.body.contains("custom = &lt;b&gt;"),
                 page.body.constData());
    }

    void unknownConfigModeIsRefused()
    {
        QProcess process;
        process.start(QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--uninstall-config"),
                       QStringLiteral("sometimes")});
        QVERIFY(process.waitForFinished(WaitMs));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("--uninstall-config"));
    }

    // Uploads larger than the socket buffers, arriving in small pieces, are read whole up to the
    // cap and refused beyond it. That a piece costs time in proportion to its own size is the
    // parser's own test (a body of many small pieces, in process); the default cap, far above
    // the largest song the program sends, is the broken-request case "body over the cap".
    void largeUploadIsReadWhole()
    {
        const int cap = 1024 * 1024;
        STStandIn s;
        QVERIFY(s.start({QStringLiteral("--max-request-bytes"), QString::number(cap)}));
        const QByteArray head = "POST /mp/collect HTTP/1.1\r\nHost: x\r\nContent-Length: ";
        const QByteArray answer =
            RawExchange(s.origin, head + QByteArray::number(cap) + "\r\n\r\n" + QByteArray(cap, 'u'), true);
        QVERIFY2(answer.startsWith("HTTP/1.1 204 "), answer.left(200).constData());
        QVERIFY2(s.waitForOutput("POST /mp/collect -> 204 (" + QByteArray::number(cap) + " bytes in)"),
                 s.output.right(500).constData());

        // Through Qt's client, as the program sends a song.
        const STFetched f = Fetch(s.origin + QStringLiteral("/mp/collect"), QByteArray(cap, 'v'));
        QCOMPARE(f.error, QNetworkReply::NoError);
        QCOMPARE(f.status, 204);

        // One byte more is refused as soon as the length is known.
        const QByteArray over = RawExchange(s.origin, head + QByteArray::number(cap + 1) + "\r\n\r\n");
        QVERIFY2(over.startsWith("HTTP/1.1 413 "), over.left(200).constData());
    }

    // The line of e-mail addresses behind the queue paths.
    void queueKeepsALine()
    {
        STStandIn s;
        QVERIFY(s.start({}));
        const auto json = [&s](const QString& pathAndQuery) {
            return QJsonDocument::fromJson(Fetch(s.origin + pathAndQuery).body).object();
        };
        QCOMPARE(json("/queue/enqueue?email=ann%2B1%40x.com").value("data").toInt(), 0);
        QCOMPARE(json("/queue/enqueue?email=bo%40x.com").value("data").toInt(), 1);
        QCOMPARE(json("/queue/enqueue?email=bo%40x.com").value("data").toInt(), 1); // once in line
        QCOMPARE(json("/queue/position?email=bo%40x.com").value("data").toObject().value("position").toInt(), 1);
        QCOMPARE(json("/queue/dequeue?email=ann%2B1%40x.com").value("message").toString(), QString("Success"));
        QCOMPARE(json("/queue/position?email=bo%40x.com").value("data").toObject().value("position").toInt(), 0);
        QVERIFY(json("/queue/enqueue?email=").value("message").toString() != QString("Success"));
    }

    // A cover in the making (a child process) or one never answered holds up nobody else.
    void slowCoversDoNotBlockOtherPaths_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("transcoding") << QStringList{"--cover-delay", "60000"};
        QTest::newRow("silent") << QStringList{"--cover-silent"};
    }

    void slowCoversDoNotBlockOtherPaths()
    {
        QFETCH(QStringList, args);
        STStandIn s;
        QVERIFY(s.start(args));
        QFile song(QStringLiteral(CANTORA_FIXTURES_DIR "/audio/song.wav"));
        QVERIFY(song.open(QIODevice::ReadOnly));
        QTcpSocket cover;
        QVERIFY(SendCover(cover, s.origin, song.readAll()));
        QVERIFY(s.waitForOutput("POST /client/cover -> "));
        const STFetched other = Fetch(s.origin + QStringLiteral("/queue/position?email=a%40b.c"));
        QCOMPARE(other.status, 200);
        QCOMPARE(cover.bytesAvailable(), qint64(0));
        QCOMPARE(cover.state(), QAbstractSocket::ConnectedState);
    }

    // Ended by a signal while a cover is being made: ffmpeg ends with it and its temporary
    // folder goes. The ffmpeg here takes its time, so it is surely running when the signal
    // comes.
    void endsItsChildrenWhenSignalled_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void endsItsChildrenWhenSignalled()
    {
        QFETCH(int, signal);
        QTemporaryDir tmp;
        QTemporaryDir tools;
        QVERIFY(tmp.isValid() && tools.isValid());
        QFile slow(tools.filePath(QStringLiteral("ffmpeg")));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write("#!/bin/sh\nexec sleep 600\n");
        slow.close();
        QVERIFY(slow.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        STStandIn s;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        s.process.setProcessEnvironment(env);
        QVERIFY(s.start({}));
        QTcpSocket cover;
        QVERIFY(SendCover(cover, s.origin, "RIFF"));
        QVERIFY(s.waitForOutput("POST /client/cover -> later"));
        const qint64 pid = s.process.processId();
        const auto children = [pid] {
            QList<qint64> found;
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = stat.readAll();
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
                    found << entry.toLongLong();
            }
            return found;
        };
        QList<qint64> running;
        QTRY_VERIFY_WITH_TIMEOUT(!(running = children()).isEmpty(), WaitMs);
        QVERIFY(!QDir(tmp.path()).isEmpty());

        QCOMPARE(::kill(pid_t(pid), signal), 0);
        QVERIFY(s.process.waitForFinished(WaitMs));
        QCOMPARE(s.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.process.exitCode(), 0);
        for (const qint64 child : running)
            QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)), qPrintable(QString::number(child)));
        QVERIFY2(QDir(tmp.path()).isEmpty(),
                 qPrintable(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
    }

    // --preview-stall: a preview request is taken and never answered, other paths still are.
    void previewStall()
    {
        STStandIn s;
        QVERIFY(s.start({QStringLiteral("--preview-stall")}));
        QTcpSocket preview;
        preview.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(s.origin).port()));
        QVERIFY(preview.waitForConnected(WaitMs));
        preview.write("GET /voices/preview/102.mp3 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(preview.waitForBytesWritten(WaitMs));
        QVERIFY(s.waitForOutput("GET /voices/preview/102.mp3 -> no answer"));
        QCOMPARE(Fetch(s.origin + QStringLiteral("/voices/portrait/102.png")).status, 200);
        QCOMPARE(preview.bytesAvailable(), qint64(0));
        QCOMPARE(preview.state(), QAbstractSocket::ConnectedState);
    }

    void switchesAreChecked_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("named"); // what the complaint names
        QTest::newRow("negative failures") << QStringList{"--cover-fail", "-1"} << QByteArray("--cover-");
        QTest::newRow("not a number") << QStringList{"--cover-queue", "x"} << QByteArray("--cover-");
        QTest::newRow("delay") << QStringList{"--cover-delay", "soon"} << QByteArray("--cover-");
        QTest::newRow("negative cap") << QStringList{"--max-request-bytes", "-1"} << QByteArray("--max-request-bytes");
        QTest::newRow("cap past what a buffer holds")
            << QStringList{"--max-request-bytes", "4294967296"} << QByteArray("--max-request-bytes");
    }

    void switchesAreChecked()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, named);
        QProcess process;
        process.start(QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"), QStringList{"--port", "0"} + args);
        QVERIFY(process.waitForFinished(WaitMs));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains(named));
    }

    void brokenRequestsGetAClearAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("not HTTP") << QByteArray("NONSENSE\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("body over the cap")
            << QByteArray("POST /mp/collect HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n")
            << QByteArray("HTTP/1.1 413 ");
        QTest::newRow("bad length") << QByteArray("POST /mp/collect HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400 ");
        QTest::newRow("head too large") << (QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(70000, 'h') + "\r\n\r\n")
                                        << QByteArray("HTTP/1.1 431 ");
        QTest::newRow("chunked body is read")
            << QByteArray("POST /v2/verinfo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
            << QByteArray("HTTP/1.1 200 ");
    }
    void brokenRequestsGetAClearAnswer()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        const STStandIn& s = m_shared;
        const QByteArray answer = RawExchange(s.origin, request);
        QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
        // Still serving.
        QCOMPARE(Fetch(s.origin + QStringLiteral("/api/tool/ip_info")).status, 200);
    }

    // --cover-queue P: the upload is queued without being taken, the address's position
    // requests count P, P-1, ..., 0, and its next upload gets the cover; other addresses are
    // queued on their own.
    void coverQueueMoves()
    {
        STStandIn s;
        QVERIFY(s.start({"--cover-delay", "0", "--cover-queue", "2"}));
        const auto position = [&s](const QString& email) {
            const QByteArray body =
                Fetch(s.origin + "/queue/position?email=" + QString::fromLatin1(QUrl::toPercentEncoding(email))).body;
            return QJsonDocument::fromJson(body).object().value("data").toObject().value("position").toInt(-99);
        };
        QJsonObject cover = PostForm(s.origin + "/client/cover", {{"singer_id", "3"}, {"email", "ann@x.com"}});
        QVERIFY(cover.value("data").isNull());
        QCOMPARE(cover.value("position").toInt(), 2);
        QCOMPARE(PostForm(s.origin + "/client/cover", {{"email", "bo@x.com"}}).value("position").toInt(), 2);
        QCOMPARE(position("ann@x.com"), 2);
        QCOMPARE(position("ann@x.com"), 1);
        QCOMPARE(position("ann@x.com"), 0);
        // Taken, not queued: without a song it is refused at once, where a song would be made
        // into a cover (a child process, the end-to-end job test's subject).
        cover = PostForm(s.origin + "/client/cover", {{"singer_id", "3"}, {"email", "ann@x.com"}}, false);
        QVERIFY2(!cover.contains("position"), qPrintable(QJsonDocument(cover).toJson()));
        QCOMPARE(cover.value("status").toInt(), 1002);
        // Once taken, a new upload of the same address is queued again.
        QCOMPARE(PostForm(s.origin + "/client/cover", {{"email", "ann@x.com"}}).value("position").toInt(), 2);
        // The other address has not moved; a dequeue takes it out of line.
        QCOMPARE(position("bo@x.com"), 2);
        Fetch(s.origin + "/queue/dequeue?email=bo%40x.com");
        QCOMPARE(position("bo@x.com"), 0);
        QCOMPARE(PostForm(s.origin + "/client/cover", {{"email", "bo@x.com"}}).value("position").toInt(), 2);
    }

    // "/client/vocal_remover": one address per stem (2 or 5), each one the stand-in serves; a
    // request without its parts gets an error in "data".
    void vocalRemover_data()
    {
        QTest::addColumn<QString>("stems");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two") << "2" << QStringList{"accompaniment", "vocals"};
        QTest::newRow("five") << "5" << QStringList{"bass", "drums", "other", "piano", "vocals"};
        QTest::newRow("three") << "3" << QStringList{};
    }

    void vocalRemover()
    {
        QFETCH(QString, stems);
        QFETCH(QStringList, names);
        const STStandIn& s = m_shared;
        const QJsonObject answer =
            PostForm(s.origin + "/client/vocal_remover", {{"email", "ann@x.com"}, {"stems", stems}});
        const QJsonObject data = answer.value("data").toObject();
        if (names.isEmpty()) {
            QVERIFY(!data.value("error").toString().isEmpty());
            return;
        }
        QCOMPARE(data.keys(), names);
        for (const QString& name : names) {
            const QString address = data.value(name).toString();
            QVERIFY2(address.startsWith(s.origin + "/"), qPrintable(address));
            // Made in the background: "being made" first, then the audio.
            STFetched stem;
            QTRY_VERIFY_WITH_TIMEOUT((stem = Fetch(address)).status == 200 || stem.status == 404, WaitMs);
            if (stem.status == 200)
                QVERIFY(!stem.body.isEmpty());
        }
        const QJsonObject missing = PostForm(s.origin + "/client/vocal_remover", {{"stems", stems}}, false);
        QVERIFY(!missing.value("data").toObject().value("error").toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_standin.moc"
