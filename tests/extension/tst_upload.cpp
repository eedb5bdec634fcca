// The signed upload client against the loopback test server.
#include "Upload/CUploadFileInterFace.h"

#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(STResponse)

namespace {

constexpr qint64 kNow = 1700000000;

QString Md5Sign(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((text + QStringLiteral("&key=KTX518e204bc93f7")).toUtf8(), QCryptographicHash::Md5)
            .toHex()
            .toUpper());
}

struct SChild
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private:
    CTestHttpServer m_server;
    QTemporaryDir m_dir;

    QString File(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // One request through the chosen form; for the asynchronous forms the code the callback
    // received, after checking it came exactly once.
    int Request(bool query, bool synchronous, const QString& file)
    {
        if (synchronous) {
            if (!query)
                return CUploadFileInterFace::UploadFile(QStringLiteral("d"), file, QStringLiteral("p"), 0);
            QString text = QStringLiteral("text");
            return CUploadFileInterFace::SendQuery(text, QStringLiteral("d"), QStringLiteral("p"), 0);
        }
        QList<int> codes;
        const int sent = query ? CUploadFileInterFace::SendQuery(QStringLiteral("d"), QStringLiteral("p"), 0,
                                                                 [&codes](int code, const QString& text) {
                                                                     codes << code;
                                                                     if (!text.isEmpty())
                                                                         codes << -100;
                                                                 })
                               : CUploadFileInterFace::UploadFile(QStringLiteral("d"), file, QStringLiteral("p"), 0,
                                                                  [&codes](int code) { codes << code; });
        if (sent != 0)
            return 1000 + sent;
        if (!QTest::qWaitFor([&codes] { return !codes.isEmpty(); }, 60000))
            return -1;
        // A second callback would come from the event loop: run it through one more request.
        m_server.setRoute("GET", QStringLiteral("/api/upload/log"), STResponse::Ok("ok"));
        QString text;
        CUploadFileInterFace::SendQuery(text, QStringLiteral("d"), QStringLiteral("p"), 1);
        CUploadFileInterFace::SetUploadCallback(nullptr);
        CUploadFileInterFace::SetQueryCallback(nullptr);
        return codes.size() == 1 ? codes.first() : -2;
    }

    SChild RunHost(const QStringList& args, const QString& origin, const QByteArray& input = QByteArray())
    {
        SChild r;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CANTORA_UPLOAD_ORIGIN"), origin);
        // Under AddressSanitizer freed blocks wait in a quarantine and stay resident; without
        // it the peak memory shows what the upload itself keeps.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(UPLOAD_HOST), args);
        if (!p.waitForStarted(30000))
            return r;
        if (!input.isEmpty()) {
            // Answer once the child says it has started its request and the server has it.
            while (!r.out.contains("started\n") && p.waitForReadyRead(60000))
                r.out += p.readAllStandardOutput();
            if (!m_server.waitForRequests(1, 60000))
                r.err = "no request arrived";
            p.write(input);
        }
        p.closeWriteChannel();
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished(30000);
            return r;
        }
        r.out += p.readAllStandardOutput();
        r.err += p.readAllStandardError();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    QString ClosedOrigin()
    {
        CTestHttpServer closed;
        if (!closed.start())
            return QString();
        const QString origin = closed.origin();
        closed.stop();
        return origin;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        // Read once, when the instance is made.
        qputenv("CANTORA_UPLOAD_ORIGIN", m_server.origin().toUtf8());
        CUploadFileInterFace::SetClockForTest([] { return kNow; });
    }
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        CUploadFileInterFace::SetDeadlinesForTest(30000, 600000);
        CUploadFileInterFace::SetUploadCallback(nullptr);
        CUploadFileInterFace::SetQueryCallback(nullptr);
    }

    void makeSign_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("sign");
        const QString ts = QStringLiteral("timestamp=1700000000");
        QTest::newRow("plain") << QStringList{"dddd=a", "productDir=b", ts} << "221E6CFF7680C2DEEDA15EA2691BDB37";
        QTest::newRow("with a file name")
            << QStringList{"dddd=a", "productDir=b", "fileName=f.txt", ts} << "DC6468A163296278CD6F79CB6044C30C";
        QTest::newRow("separators and blanks stay raw")
            << QStringList{"dddd=a&b c", "productDir=Pro/dir+1", ts} << "D626E074E1EEC68DFDC082EC68F78A80";
        QTest::newRow("non-ASCII as UTF-8")
            << QStringList{QStringLiteral("dddd=Grüße"), "productDir=b", ts} << "7EF19856AEDFC0D04D371A530EF6A2C8";
    }
    void makeSign()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, sign);
        QCOMPARE(CUploadFileInterFace::MakeSign(fields), sign);
        QCOMPARE(Md5Sign(fields.join(QLatin1Char('&'))), sign);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("dddd");
        QTest::addColumn<QString>("file"); // "<good>", "<missing>", "<folder>"
        QTest::addColumn<QString>("productDir");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("upload: empty dddd wins over a missing file") << "upload"
                                                                     << ""
                                                                     << "<missing>"
                                                                     << "" << 7 << 1;
        QTest::newRow("upload: missing file") << "upload"
                                              << "d"
                                              << "<missing>"
                                              << "p" << 0 << 2;
        QTest::newRow("upload: a folder") << "upload"
                                          << "d"
                                          << "<folder>"
                                          << "p" << 0 << 2;
        QTest::newRow("upload: empty path") << "upload"
                                            << "d"
                                            << ""
                                            << "p" << 0 << 2;
        QTest::newRow("upload: empty productDir") << "upload"
                                                  << "d"
                                                  << "<good>"
                                                  << "" << 0 << 3;
        QTest::newRow("upload: kind 3") << "upload"
                                        << "d"
                                        << "<good>"
                                        << "p" << 3 << 4;
        QTest::newRow("upload: kind -1") << "upload"
                                         << "d"
                                         << "<good>"
                                         << "p" << -1 << 4;
        QTest::newRow("async upload without callback") << "async-upload"
                                                       << "d"
                                                       << "<good>"
                                                       << "p" << 0 << 5;
        QTest::newRow("query: empty dddd") << "query"
                                           << ""
                                           << ""
                                           << "" << 0 << 1;
        QTest::newRow("query: empty productDir") << "query"
                                                 << "d"
                                                 << ""
                                                 << "" << 0 << 3;
        QTest::newRow("query: kind 3") << "query"
                                       << "d"
                                       << ""
                                       << "p" << 3 << 4;
        QTest::newRow("async query without callback") << "async-query"
                                                      << "d"
                                                      << ""
                                                      << "p" << 0 << 6;
    }
    void refusals()
    {
        QFETCH(QString, call);
        QFETCH(QString, dddd);
        QFETCH(QString, file);
        QFETCH(QString, productDir);
        QFETCH(int, kind);
        QFETCH(int, code);
        if (file == QLatin1String("<good>"))
            file = File(QStringLiteral("good.txt"), "bytes");
        else if (file == QLatin1String("<missing>"))
            file = m_dir.filePath(QStringLiteral("missing.txt"));
        else if (file == QLatin1String("<folder>"))
            file = m_dir.path();
        m_server.setDefaultRoute(STResponse::Ok("ok"));

        int result = -1;
        QString text = QStringLiteral("text");
        if (call == QLatin1String("upload"))
            result = CUploadFileInterFace::UploadFile(dddd, file, productDir, kind);
        else if (call == QLatin1String("async-upload"))
            result = CUploadFileInterFace::UploadFile(dddd, file, productDir, kind, nullptr);
        else if (call == QLatin1String("query"))
            result = CUploadFileInterFace::SendQuery(text, dddd, productDir, kind);
        else
            result = CUploadFileInterFace::SendQuery(dddd, productDir, kind, nullptr);
        QCOMPARE(result, code);
        // Anything sent would arrive before this one.
        QCOMPARE(CUploadFileInterFace::SendQuery(text, QStringLiteral("d"), QStringLiteral("p"), 2), 0);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().path, QStringLiteral("/api/upload/crash"));
        m_server.setDefaultRoute(STRoute());
    }

    void uploadForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("headerName"); // the name as the part header carries it
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain name, kind 0") << "song.mp3" << QByteArray("song.mp3") << 0 << "/api/upload/feedback";
        QTest::newRow("blank and non-ASCII, kind 1")
            << QStringLiteral("Grüße 見出し.wav") << QStringLiteral("Grüße 見出し.wav").toUtf8() << 1
            << "/api/upload/log";
        QTest::newRow("quote, CR and LF are escaped in the header, kind 2")
            << "a\"b\rc\nd.txt" << QByteArray("a%22b%0Dc%0Ad.txt") << 2 << "/api/upload/crash";
    }
    void uploadForm()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, headerName);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QByteArray bytes;
        for (int i = 0; i < 70000; ++i)
            bytes += char(i * 7 + i / 256);
        const QString file = File(name, bytes);
        QVERIFY(!file.isEmpty());
        m_server.setRoute("POST", path, STResponse::Ok("done"));

        QCOMPARE(CUploadFileInterFace::UploadFile(QStringLiteral("a&b c"), file, QStringLiteral("Pro/dir+1"), kind), 0);
        QCOMPARE(m_server.requestCount(), 1);
        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, path);
        QVERIFY(request.isMultipart && !request.multipartDamaged);
        QStringList names;
        for (const STMultipartPart& part : request.parts)
            names << part.name;
        QCOMPARE(names, QStringList({"file", "dddd", "productDir", "fileName", "timestamp", "sign"}));
        QCOMPARE(request.parts.at(0).header("Content-Disposition"),
                 "form-data; name=\"file\";filename=\"" + headerName + "\"");
        QCOMPARE(request.parts.at(0).data, bytes);
        QCOMPARE(request.parts.at(1).header("Content-Disposition"), QByteArray("form-data; name=\"dddd\""));
        QCOMPARE(QString::fromUtf8(request.parts.at(1).data), QStringLiteral("a&b c"));
        QCOMPARE(QString::fromUtf8(request.parts.at(2).data), QStringLiteral("Pro/dir+1"));
        QCOMPARE(QString::fromUtf8(request.parts.at(3).data), name); // raw, unescaped
        QCOMPARE(request.parts.at(4).data, QByteArray("1700000000"));
        const QString signed_ =
            QStringLiteral("dddd=a&b c&productDir=Pro/dir+1&fileName=%1&timestamp=1700000000").arg(name);
        QCOMPARE(QString::fromLatin1(request.parts.at(5).data), Md5Sign(signed_));
    }

    void query()
    {
        m_server.setRoute("GET", QStringLiteral("/api/upload/log"), STResponse::Ok("answer"));
        const QString dddd = QStringLiteral("a&b c+#Grüße");
        const QString dir = QStringLiteral("Pro/dir+1");
        QString text = QStringLiteral("kept as given");
        QCOMPARE(CUploadFileInterFace::SendQuery(text, dddd, dir, 1), 0);
        QCOMPARE(text, QStringLiteral("kept as given"));
        QCOMPARE(m_server.requestCount(), 1);
        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path, QStringLiteral("/api/upload/log"));
        const QByteArray sign =
            Md5Sign(QStringLiteral("dddd=%1&productDir=%2&timestamp=1700000000").arg(dddd, dir)).toLatin1();
        QCOMPARE(request.rawQuery,
                 "dddd=a%26b%20c%2B%23Gr%C3%BC%C3%9Fe&productDir=Pro%2Fdir%2B1&timestamp=1700000000&sign=" + sign);
        QCOMPARE(request.query.queryItemValue(QStringLiteral("dddd"), QUrl::FullyDecoded), dddd);
        QCOMPARE(request.query.queryItemValue(QStringLiteral("productDir"), QUrl::FullyDecoded), dir);
    }

    void outcomes_data()
    {
        QTest::addColumn<bool>("query");
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<int>("code");
        const QList<QPair<const char*, QPair<STResponse, int>>> answers{
            {"200", {STResponse::Ok("fine"), 0}},
            {"204", {STResponse::Status(204), 0}},
            {"404", {STResponse::Status(404, "missing"), 7}},
            {"500", {STResponse::Status(500, "broken"), 7}},
            {"302 is not followed", {STResponse::Redirect(302, "/api/upload/log"), 7}},
            {"closed mid-body", {STResponse::CloseMidBody(QByteArray(5000, 'x'), 100), 7}},
            {"over 1 MiB", {STResponse::Huge(1024 * 1024 + 1), 7}},
            {"over 1 MiB without a length", {STResponse::Huge(3 * 1024 * 1024, "text/plain", false), 7}},
            {"no answer", {STResponse::NoAnswer(), 8}},
            {"stalls mid-body", {STResponse::StallMidBody(QByteArray(5000, 'x'), 100), 8}},
        };
        for (bool query : {false, true}) {
            for (bool synchronous : {true, false}) {
                for (const auto& answer : answers)
                    QTest::addRow("%s %s: %s", synchronous ? "sync" : "async", query ? "query" : "upload", answer.first)
                        << query << synchronous << answer.second.first << answer.second.second;
            }
        }
    }
    void outcomes()
    {
        QFETCH(bool, query);
        QFETCH(bool, synchronous);
        QFETCH(STResponse, response);
        QFETCH(int, code);
        // Shortened so that a silent server ends the request within the test.
        CUploadFileInterFace::SetDeadlinesForTest(3000, 20000);
        m_server.setRoute("*", QStringLiteral("/api/upload/feedback"), response);
        const QString file = File(QStringLiteral("f.bin"), QByteArray(200000, 'f'));
        QCOMPARE(Request(query, synchronous, file), code);
    }

    void callbackReplacedForRequestsInFlight()
    {
        m_server.setRoute("POST", QStringLiteral("/api/upload/feedback"), STResponse::Ok("late").withDelay(300));
        QList<int> first;
        QList<int> second;
        QCOMPARE(CUploadFileInterFace::UploadFile(QStringLiteral("d"), File(QStringLiteral("a"), "a"),
                                                  QStringLiteral("p"), 0, [&first](int c) { first << c; }),
                 0);
        QCOMPARE(CUploadFileInterFace::UploadFile(QStringLiteral("d"), File(QStringLiteral("b"), "b"),
                                                  QStringLiteral("p"), 0, [&second](int c) { second << c; }),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(second.size(), 2, 30000);
        QCOMPARE(second, QList<int>({0, 0}));
        QCOMPARE(first, QList<int>());
    }

    void refusedConnection_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("sync upload") << "sync-upload" << QByteArray("result=7\n");
        QTest::newRow("async upload") << "async-upload" << QByteArray("sent=0\ncallback=7\n");
        QTest::newRow("sync query") << "sync-query" << QByteArray("result=7\n");
        QTest::newRow("async query") << "async-query" << QByteArray("sent=0\ncallback=7\n");
    }
    void refusedConnection()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, expected);
        const QString origin = ClosedOrigin();
        QVERIFY(!origin.isEmpty());
        const SChild child = RunHost({mode, File(QStringLiteral("r.txt"), "r")}, origin);
        QVERIFY2(child.exitCode == 0, child.err.constData());
        QByteArray out;
        for (const QByteArray& line : child.out.split('\n')) {
            if (!line.isEmpty() && !line.startsWith("vmhwm") && !line.startsWith("warm_up"))
                out += line + '\n';
        }
        QCOMPARE(out, expected);
    }

    void quitWithRequestInFlight()
    {
        m_server.setRoute("*", QStringLiteral("/api/upload/feedback"), STResponse::NoAnswer());
        const SChild child = RunHost({QStringLiteral("quit-in-flight"), File(QStringLiteral("q.txt"), "q")},
                                     m_server.origin(), "quit\n");
        QVERIFY2(child.exitCode == 0, child.err.constData());
        QCOMPARE(child.out, QByteArray("sent=0\nstarted\nloop ended\n"));
    }

    // The file goes out from disk piece by piece: the host's memory grows by far less than the
    // file. A file held whole adds its own size at least; the streamed one adds the network
    // buffers, a fixed amount (about 100 KiB, some 2.5 MiB under AddressSanitizer), so a file of
    // a few times that tells them apart as well as any larger one would.
    void largeUpload()
    {
        const int blocks = 16;
        const qint64 size = qint64(blocks) * 1024 * 1024;
        const QString path = m_dir.filePath(QStringLiteral("large.bin"));
        QCryptographicHash sha(QCryptographicHash::Sha256);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray block(1024 * 1024, Qt::Uninitialized);
            for (int b = 0; b < blocks; ++b) {
                for (int i = 0; i < block.size(); ++i)
                    block[i] = char((i * 31 + b * 17) ^ (i >> 9));
                sha.addData(block);
                QCOMPARE(file.write(block), qint64(block.size()));
            }
        }
        m_server.setRoute("POST", QStringLiteral("/api/upload/feedback"), STResponse::Ok("stored"));
        const SChild child = RunHost({QStringLiteral("sync-upload"), path}, m_server.origin());
        QVERIFY2(child.exitCode == 0, child.err.constData());
        QVERIFY2(child.out.contains("result=0\n"), child.out.constData());
        long before = -1;
        long after = -1;
        for (const QByteArray& line : child.out.split('\n')) {
            if (line.startsWith("vmhwm_before="))
                before = line.mid(13).toLong();
            if (line.startsWith("vmhwm_after="))
                after = line.mid(12).toLong();
        }
        QVERIFY(before > 0 && after > 0);
        qInfo("peak resident memory of the host: %ld KiB before, %ld KiB after a %lld KiB upload (+%ld KiB)", before,
              after, size / 1024, after - before);
        QVERIFY2(after - before < size / 1024 / 4, "the upload was held in memory");

        QCOMPARE(m_server.requestCount(), 2); // the warm-up and the file
        const STRecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.parts.size(), 6);
        QCOMPARE(qint64(request.parts.at(0).data.size()), size);
        QCOMPARE(QCryptographicHash::hash(request.parts.at(0).data, QCryptographicHash::Sha256), sha.result());
    }
};

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
