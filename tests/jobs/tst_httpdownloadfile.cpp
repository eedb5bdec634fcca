// The file downloader against the loopback test server: whole downloads, sizes, skips,
// failures, stalls, hostile names and progress texts.
#include "CHttpDownLoadFile.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

// Runs the downloader against servers on the loopback address and checks what it reports and what
// it leaves on disk. A test sets the server's routes, then Run starts one download, spins the
// event loop until a success or failure signal arrives and returns the signals as an STOutcome,
// which the test compares along with the recorded requests and the files below a temporary folder.
// Routes, requests and folder are renewed before each data row, so rows do not depend on one
// another. Abort, file name and progress checks call the downloader directly instead. The metatype
// declaration lets a server answer be a column in the data tables.
Q_DECLARE_METATYPE(STResponse)

namespace {

// A body whose bytes differ along its length, so a misplaced piece shows.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    // The i / 251 term breaks the repeat that i * 7 alone would have every 256 bytes: byte 0 is 0,
    // but byte 256 is (1792 + 1) & 0xff = 1. A piece shifted by 256 bytes therefore still differs.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Free space under the test's control.
class CSizedDownload : public CHttpDownLoadFile
{
public:
    // A negative value stands for unknown free space, and is the default; see the rows of
    // freeSpace_data.
    qint64 m_nFree = -1;

protected:
    qint64 FreeBytes() const override { return m_nFree; }
};

// Every file below dir, relative to it, sorted.
QStringList FilesBelow(const QString& dir)
{
    QStringList files;
    // Hidden and system entries are included so that a leftover under such a name still counts.
    // Folders are not listed, and a folder that does not exist gives an empty list, so comparing
    // with an empty list holds whether or not the target folder was made.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what makes the lists comparable.
    files.sort();
    return files;
}

// Answers a HEAD at once and a GET with a declared body sent in pieces, one every interval,
// so the whole transfer lasts far longer than any single gap.
class CDripServer : public QObject
{
public:
    CDripServer(int pieces, int pieceBytes, int intervalMs)
    {
        // The lambdas copy the three numbers because they run long after the constructor's
        // arguments are gone.
        connect(&m_server, &QTcpServer::newConnection, this, [=]() {
            // One newConnection signal may cover several waiting connections, so the queue is
            // emptied until it gives null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A pending socket belongs to its QTcpServer. Moved to this object, it outlives
                // the m_server member and is deleted by the QObject base destructor.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [=]() {
                    const QByteArray request = socket->readAll();
                    // HEAD and GET get the same header, so the announced size equals what the drip
                    // later sends: 12 pieces of 1000 bytes give 12000.
                    const QByteArray head =
                        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(pieces * pieceBytes) + "\r\n\r\n";
                    socket->write(head);
                    if (request.startsWith("HEAD"))
                        return;
                    // The timer is the socket's child, so it ends with the connection. The counter
                    // lives behind a shared pointer because a lambda that is not mutable cannot
                    // change an int it captured by value.
                    auto* drip = new QTimer(socket);
                    auto sent = std::make_shared<int>(0);
                    connect(drip, &QTimer::timeout, socket, [=]() {
                        socket->write(QByteArray(pieceBytes, 'd'));
                        // Counted after the write, so exactly the declared number of pieces goes
                        // out; one more would exceed the Content-Length.
                        if (++*sent == pieces)
                            drip->stop();
                    });
                    drip->start(intervalMs);
                });
            }
        });
        // No port is given, so the system picks a free one; Url() asks for it afterwards.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/drip.bin").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// What one download reported, filled in by the lambdas in Run. The order list lets a test demand
// that the status signal comes before the finished or failed one, and that neither is repeated.
struct STOutcome
{
    int successes = 0;
    int failures = 0;
    // Three values: success, the network flag and a size. The flag is true for successes, HTTP
    // errors and broken transfers, and false for a refused address or too little free space.
    QList<QVariant> status; // the one SignalDownLoadStatus
    QString path;
    QStringList order; // signal names in order of emission
};

} // namespace

class TestHttpDownloadFile : public QObject
{
    Q_OBJECT

private:
    CTestHttpServer m_server;
    // Made anew in init() and dropped in cleanup(), so a file left by one row cannot make the next
    // one look complete.
    std::unique_ptr<CTempAppFolder> m_folder;

    // Gives the path without creating the folder.
    QString Target() const { return m_folder->path(QStringLiteral("downloads")); }

    // Counts the GET requests, leaving out the HEAD that goes before, so zero means that no body
    // was asked for.
    int GetCount() const
    {
        int count = 0;
        for (const STRecordedRequest& request : m_server.requests())
            count += request.method == "GET" ? 1 : 0;
        return count;
    }

    // Runs one download to its outcome and checks there is exactly one.
    STOutcome Run(CHttpDownLoadFile& download, const QString& url, const QString& folder)
    {
        STOutcome outcome;
        connect(&download, &CHttpDownLoadFile::SignalDownLoadStatus, this,
                [&outcome](bool ok, bool network, long size) {
                    outcome.order << QStringLiteral("status");
                    // The long is widened to qlonglong so that the stored type matches the
                    // expected lists on platforms where long has 32 bits.
                    outcome.status = {ok, network, qlonglong(size)};
                });
        connect(&download, &CHttpDownload::SignalDownloadFinished, this, [&outcome](const QString& path) {
            outcome.order << QStringLiteral("finished");
            outcome.path = path;
            ++outcome.successes;
        });
        connect(&download, &CHttpDownload::SignalDownloadFailed, this, [&outcome]() {
            outcome.order << QStringLiteral("failed");
            ++outcome.failures;
        });
        download.StartDownload(url, folder, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        // The macro contains a plain return on failure, which would not compile in a function
        // returning STOutcome, hence the lambda around it. After a timeout Run still returns, with
        // both counters at zero, and the caller's own comparisons run on that outcome.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.successes + outcome.failures > 0, 30000); }();
        // The lambdas hold a reference to the local outcome, so they must be gone before it is.
        // This cuts every connection from the download to this object, including the progress one
        // that outcomes() makes before calling Run.
        disconnect(&download, nullptr, this, nullptr);
        return outcome;
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        // Clearing the requests matters as much as the routes: tests read the first recorded
        // request and compare counts with zero.
        m_server.clearRoutes();
        m_server.clearRequests();
        m_folder.reset(new CTempAppFolder);
        QVERIFY(m_folder->isValid());
    }
    // Called after the test function has returned, when its local download object is already
    // destroyed.
    void cleanup() { m_folder.reset(); }

    void outcomes_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("file"); // null: no file is left
        const QByteArray body = Pattern(700 * 1024);
        QTest::newRow("whole") << STResponse::Ok(body, "application/octet-stream") << true << body;
        QTest::newRow("unknown size, ends at the close")
            << STResponse::Huge(300000, "application/octet-stream", false) << true << QByteArray(300000, '\0');
        // The expected file is empty but not null: a file of zero bytes must exist, unlike in the
        // failing rows.
        QTest::newRow("empty file") << STResponse::Ok(QByteArray()) << true << QByteArray("");
        QTest::newRow("404") << STResponse::Status(404, "no such file") << false << QByteArray();
        QTest::newRow("500") << STResponse::Status(500, "broken") << false << QByteArray();
        QTest::newRow("cut short") << STResponse::CloseMidBody(body, 100000) << false << QByteArray();
        QTest::newRow("malformed") << STResponse::Malformed("garbage\r\n\r\n") << false << QByteArray();
    }
    void outcomes()
    {
        QFETCH(STResponse, response);
        QFETCH(bool, ok);
        QFETCH(QByteArray, file);
        // Only GET is routed. The server answers a HEAD from the same route, as the skipped rows
        // of alreadyComplete show: they learn the size without any GET.
        m_server.setRoute("GET", QStringLiteral("/files/song.bin"), response);

        CHttpDownLoadFile download;
        QList<QStringList> progress;
        connect(&download, &CHttpDownLoadFile::SignalValueInfo, this,
                [&progress](const QList<QString>& texts) { progress << texts; });
        const STOutcome outcome = Run(download, m_server.url(QStringLiteral("/files/song.bin")).toString(), Target());

        const QString path = QDir(Target()).filePath(QStringLiteral("song.bin"));
        QVERIFY(!download.IsRunning());
        if (ok) {
            QCOMPARE(outcome.order, QStringList({QStringLiteral("status"), QStringLiteral("finished")}));
            QCOMPARE(outcome.status, QList<QVariant>({true, true, qlonglong(0)}));
            QCOMPARE(outcome.path, path);
            QCOMPARE(download.GetFilePath(), path);
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.size(), qint64(file.size()));
            // A body made only of zero bytes is checked by size alone: in the 300000-byte row the
            // count equals the size. An empty file passes the second condition and is compared.
            if (file.count('\0') != file.size() || file.isEmpty())
                QVERIFY(written.readAll() == file);
        } else {
            QCOMPARE(outcome.order, QStringList({QStringLiteral("status"), QStringLiteral("failed")}));
            QCOMPARE(outcome.status, QList<QVariant>({false, true, qlonglong(0)}));
        }
        // Nothing else is left behind, least of all a part that looks complete.
        QCOMPARE(FilesBelow(Target()), ok ? QStringList{QStringLiteral("song.bin")} : QStringList());
        // Every progress text is a plain number.
        for (const QStringList& texts : qAsConst(progress)) {
            // In order: percent, speed, received, total.
            QCOMPARE(texts.size(), 4);
            for (const QString& text : texts) {
                bool number = false;
                const double value = text.toDouble(&number);
                QVERIFY2(number && std::isfinite(value) && value >= 0, qPrintable(texts.join(QLatin1Char(' '))));
            }
        }
        if (ok && !file.isEmpty()) {
            QVERIFY(!progress.isEmpty());
            // The first text is the percentage times 100, so 10000.00 means complete. The row
            // without a known size is left out, since it has no total to reach.
            if (response.hasHeader("Content-Length") || !response.body.isEmpty())
                QCOMPARE(progress.last().first(), QStringLiteral("10000.00"));
        }
    }

    // The HEAD request tells the size; a file already there and at least that large is not
    // fetched again, but a file of unknown size is always fetched.
    void alreadyComplete_data()
    {
        QTest::addColumn<STResponse>("response");
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<bool>("fetched");
        const QByteArray body = Pattern(4096);
        // The existing bytes differ from the served ones on purpose of the check: size alone
        // decides, and the old content must survive a skip.
        QTest::newRow("same size: skipped") << STResponse::Ok(body) << QByteArray(4096, 'o') << false;
        QTest::newRow("larger: skipped") << STResponse::Ok(body) << QByteArray(5000, 'o') << false;
        QTest::newRow("smaller: fetched") << STResponse::Ok(body) << QByteArray(100, 'o') << true;
        // The 9000 bytes on disk exceed the 4096 served, yet without an announced size that
        // comparison cannot be made, so the file is fetched and replaced.
        QTest::newRow("unknown size: fetched")
            << STResponse::Huge(4096, "application/octet-stream", false) << QByteArray(9000, 'o') << true;
        QTest::newRow("nothing there: fetched") << STResponse::Ok(body) << QByteArray() << true;
    }
    void alreadyComplete()
    {
        QFETCH(STResponse, response);
        QFETCH(QByteArray, existing);
        QFETCH(bool, fetched);
        m_server.setRoute("GET", QStringLiteral("/a/take.wav"), response);
        // A null array means no file is put there at all.
        if (!existing.isNull())
            QVERIFY(m_folder->writeFile(QStringLiteral("downloads/take.wav"), existing));

        CHttpDownLoadFile download;
        const STOutcome outcome = Run(download, m_server.url(QStringLiteral("/a/take.wav")).toString(), Target());
        // A skipped download counts as a success too, though nothing was transferred.
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(m_server.requests().first().method, QByteArray("HEAD"));
        // A connection closed under a request may make the client send it again.
        QVERIFY2(fetched ? GetCount() >= 1 : GetCount() == 0, qPrintable(QString::number(GetCount())));
        // The size property stays 0 when the answer announced no length.
        QCOMPARE(download.property("HttpFileSize").toLongLong(),
                 response.hasHeader("Content-Length") || !response.body.isEmpty() ? qlonglong(4096) : qlonglong(0));
        const QByteArray now = m_folder->readFile(QStringLiteral("downloads/take.wav"));
        // Exactly 4096 after a fetch shows that the old file was replaced: neither appended to,
        // nor left with a tail of its 9000 bytes.
        QCOMPARE(now.size(), fetched ? 4096 : existing.size());
        if (!fetched)
            QCOMPARE(now, existing);
    }

    // The announced size must be strictly below the free space; an unknown free space does
    // not stop a download.
    void freeSpace_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("ok");
        const qint64 size = 3 * 1024 * 1024;
        QTest::newRow("exactly the size") << size << false;
        QTest::newRow("one byte less") << size - 1 << false;
        QTest::newRow("one byte more") << size + 1 << true;
        QTest::newRow("unknown") << qint64(-1) << true;
    }
    void freeSpace()
    {
        QFETCH(qint64, free);
        QFETCH(bool, ok);
        m_server.setRoute("GET", QStringLiteral("/big.iso"), STResponse::Huge(3 * 1024 * 1024));
        CSizedDownload download;
        download.m_nFree = free;
        const STOutcome outcome = Run(download, m_server.url(QStringLiteral("/big.iso")).toString(), Target());
        QCOMPARE(outcome.successes, ok ? 1 : 0);
        if (!ok) {
            // The third value is the needed size in units of 1024 * 1024 bytes, so 3145728 bytes
            // are reported as 3. The network flag is false because the refusal comes from the disk
            // space check.
            QCOMPARE(outcome.status, QList<QVariant>({false, false, qlonglong(3)}));
            QCOMPARE(GetCount(), 0); // the HEAD only
            QCOMPARE(FilesBelow(Target()), QStringList());
        }
    }

    // A transfer that goes quiet is stopped and reported; the partial file is not left.
    void stall()
    {
        const QByteArray body = Pattern(200000);
        // The HEAD has a complete answer of its own, so the stall can only happen in the GET.
        m_server.setRoute("HEAD", QStringLiteral("/slow.bin"), STResponse::Ok(body));
        m_server.setRoute("GET", QStringLiteral("/slow.bin"), STResponse::StallMidBody(body, 50000));
        CHttpDownLoadFile download;
        download.SetStallTimeoutMs(400);
        const STOutcome outcome = Run(download, m_server.url(QStringLiteral("/slow.bin")).toString(), Target());
        QCOMPARE(outcome.order, QStringList({QStringLiteral("status"), QStringLiteral("failed")}));
        QCOMPARE(outcome.status, QList<QVariant>({false, true, qlonglong(0)}));
        QVERIFY(!download.IsRunning());
        QCOMPARE(FilesBelow(Target()), QStringList());
    }

    // Data that keeps coming keeps the download alive, however long it takes in all.
    void slowButSteadyIsNoStall()
    {
        // Twelve pieces at 120 ms take about 1440 ms, well over the 500 ms limit set below, while
        // each gap stays far under it. A timer that was not restarted by arriving data would stop
        // the download after about four pieces.
        CDripServer drip(12, 1000, 120);
        CHttpDownLoadFile download;
        download.SetStallTimeoutMs(500);
        const STOutcome outcome = Run(download, drip.Url(), Target());
        QCOMPARE(outcome.successes, 1);
        QCOMPARE(QFileInfo(QDir(Target()).filePath(QStringLiteral("drip.bin"))).size(), qint64(12000));
    }

    // A server that never sends a byte of the body is a stall as well.
    void silentServer()
    {
        m_server.setRoute("HEAD", QStringLiteral("/mute.bin"), STResponse::Ok("12345"));
        m_server.setRoute("GET", QStringLiteral("/mute.bin"), STResponse::NoAnswer());
        CHttpDownLoadFile download;
        download.SetStallTimeoutMs(400);
        const STOutcome outcome = Run(download, m_server.url(QStringLiteral("/mute.bin")).toString(), Target());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(FilesBelow(Target()), QStringList());
    }

    // A failed download leaves an earlier copy of the file as it was.
    void failureKeepsTheEarlierFile()
    {
        const QByteArray body = Pattern(50000);
        m_server.setRoute("GET", QStringLiteral("/keep.bin"), STResponse::CloseMidBody(body, 1000));
        // Seven bytes are fewer than the 50000 served, so the earlier file is not taken for a
        // complete one and the GET really goes out.
        QVERIFY(m_folder->writeFile(QStringLiteral("downloads/keep.bin"), "earlier"));
        CHttpDownLoadFile download;
        const STOutcome outcome = Run(download, m_server.url(QStringLiteral("/keep.bin")).toString(), Target());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(m_folder->readFile(QStringLiteral("downloads/keep.bin")), QByteArray("earlier"));
        QCOMPARE(FilesBelow(Target()), QStringList{QStringLiteral("keep.bin")});
    }

    // Uses spies instead of Run, because Abort() has to be called in the middle of the transfer.
    void abortStopsTheTransfer()
    {
        const QByteArray body = Pattern(100000);
        m_server.setRoute("HEAD", QStringLiteral("/long.bin"), STResponse::Ok(body));
        m_server.setRoute("GET", QStringLiteral("/long.bin"), STResponse::StallMidBody(body, 10000));
        CHttpDownLoadFile download;
        QSignalSpy failed(&download, &CHttpDownload::SignalDownloadFailed);
        QSignalSpy status(&download, &CHttpDownLoadFile::SignalDownLoadStatus);
        download.StartDownload(m_server.url(QStringLiteral("/long.bin")).toString(), Target(), QString());
        QVERIFY(download.IsRunning());
        // The IsRunning() method is true as soon as the download starts, during the HEAD; the
        // property of the same name turns true later, so waiting for it puts the abort inside the
        // GET.
        QTRY_VERIFY_WITH_TIMEOUT(download.property("IsRunning").toBool(), 10000); // the body is coming
        download.Abort();
        // No event loop runs between the two lines, so the failure must be signalled from within
        // Abort() itself.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(status.first().first().toBool(), false);
        QVERIFY(!download.IsRunning());
        QCOMPARE(FilesBelow(Target()), QStringList());
        download.Abort(); // nothing running: nothing more
        QCOMPARE(failed.count(), 1);
    }

    // A target that cannot be made reports a failure instead of going quiet.
    void unwritableTarget_data()
    {
        QTest::addColumn<QString>("folder"); // below the temporary root
        QTest::addColumn<bool>("requested"); // whether the GET went out
        // All three rows expect no GET: the obstacle has to be found before the body is requested.
        QTest::newRow("folder is a file") << QStringLiteral("blocker") << false;
        QTest::newRow("folder below a file") << QStringLiteral("blocker/sub") << false;
        QTest::newRow("target is a folder") << QStringLiteral("taken") << false;
    }
    void unwritableTarget()
    {
        QFETCH(QString, folder);
        QFETCH(bool, requested);
        QVERIFY(m_folder->writeFile(QStringLiteral("blocker"), "a file"));
        // Makes data.bin itself a folder, so the name the download needs is already taken by
        // something that is not a file.
        QVERIFY(QDir().mkpath(m_folder->path(QStringLiteral("taken/data.bin"))));
        m_server.setRoute("GET", QStringLiteral("/data.bin"), STResponse::Ok(Pattern(5000)));
        CHttpDownLoadFile download;
        const STOutcome outcome =
            Run(download, m_server.url(QStringLiteral("/data.bin")).toString(), m_folder->path(folder));
        QCOMPARE(outcome.order, QStringList({QStringLiteral("status"), QStringLiteral("failed")}));
        QCOMPARE(outcome.status.value(0).toBool(), false);
        QCOMPARE(GetCount(), requested ? 1 : 0);
        QCOMPARE(m_folder->readFile(QStringLiteral("blocker")), QByteArray("a file"));
        // Checked separately because FilesBelow does not list folders.
        QVERIFY(QFileInfo(m_folder->path(QStringLiteral("taken/data.bin"))).isDir());
        QCOMPARE(FilesBelow(m_folder->path(QStringLiteral("taken"))), QStringList());
    }

    // The file name comes from the address's last segment and is a plain name or nothing.
    void safeFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/a/b/song.mp3"
                               << "song.mp3";
        QTest::newRow("query ignored") << "http://h/a/song.mp3?x=../../y"
                                       << "song.mp3";
        QTest::newRow("encoded space") << "http://h/a/my%20song.mp3"
                                       << "my song.mp3";
        // The literal is split because a hex escape takes every hex digit that follows: in one
        // piece, the b and e of "ber" would become part of \xBC.
        QTest::newRow("utf-8") << "http://h/a/%C3%BCber.mp3"
                               << QString::fromUtf8("\xC3\xBC"
                                                    "ber.mp3");
        QTest::newRow("dot dot") << "http://h/a/.."
                                 << "";
        QTest::newRow("encoded dot dot") << "http://h/a/%2E%2E"
                                         << "";
        QTest::newRow("dot") << "http://h/a/."
                             << "";
        QTest::newRow("trailing slash") << "http://h/a/"
                                        << "";
        QTest::newRow("no path") << "http://h"
                                 << "";
        // The decoded segment contains slashes. It is refused as a whole rather than cut down to
        // b.png.
        QTest::newRow("encoded slash") << "http://h/a%2F..%2Fb.png"
                                       << "";
        QTest::newRow("encoded backslash") << "http://h/..%5Cx.png"
                                           << "";
        QTest::newRow("nul") << "http://h/x%00.png"
                             << "";
        QTest::newRow("newline") << "http://h/x%0A.png"
                                 << "";
        QTest::newRow("escape") << "http://h/x%1B[2J.png"
                                << "";
        // The encoded character is U+202E, which shows the text after it from right to left: the
        // name would look like xexe.png while really ending in .exe.
        QTest::newRow("bidi override") << "http://h/x%E2%80%AEgnp.exe"
                                       << "";
        // 300 characters exceed the 255 bytes that common file systems allow for a name.
        QTest::newRow("too long") << "http://h/" + QString(300, QLatin1Char('n')) << "";
        // Refused rather than trimmed.
        QTest::newRow("leading space") << "http://h/%20x.png"
                                       << "";
    }
    void safeFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(CHttpDownLoadFile::SafeFileName(QUrl(url)), name);
    }

    // A hostile name or address fails the download and writes nothing anywhere.
    void hostileAddresses_data()
    {
        QTest::addColumn<QString>("address"); // "@" stands for the server's origin
        QTest::addColumn<int>("requests");
        // If the decoded name were used, a/../../../escaped.png would climb from deep/downloads to
        // the temporary root, which is why the test searches from the root and not just the
        // target.
        QTest::newRow("encoded traversal") << "@/d/a%2F..%2F..%2Fescaped.png" << 0;
        QTest::newRow("dot dot") << "@/d/%2E%2E" << 0;
        QTest::newRow("file scheme") << "file:///etc/hostname" << 0;
        QTest::newRow("bare path") << "/etc/hostname" << 0;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.bin" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void hostileAddresses()
    {
        QFETCH(QString, address);
        QFETCH(int, requests);
        address.replace(QLatin1Char('@'), m_server.origin());
        // Any request would be answered with success, so a failure can only come from the
        // downloader's own refusal; the count of zero shows that not even a HEAD was sent.
        m_server.setDefaultRoute(STResponse::Ok("payload"));
        CHttpDownLoadFile download;
        const STOutcome outcome = Run(download, address, m_folder->path(QStringLiteral("deep/downloads")));
        QCOMPARE(outcome.order, QStringList({QStringLiteral("status"), QStringLiteral("failed")}));
        QCOMPARE(outcome.status, QList<QVariant>({false, false, qlonglong(0)}));
        QCOMPARE(m_server.requestCount(), requests);
        QCOMPARE(FilesBelow(m_folder->root()).filter(QStringLiteral("escaped")), QStringList());
        QCOMPARE(FilesBelow(m_folder->path(QStringLiteral("deep"))), QStringList());
    }

    // Progress with an unknown total or no elapsed time gives numbers, never a division by zero.
    void progressTexts_data()
    {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QStringList>("texts"); // percent, speed, received, total
        QTest::addColumn<int>("percent");
        QTest::newRow("nothing yet") << 0LL << 0LL << QStringList{"0.00", "0.00", "0.00", "0.00"} << 0;
        QTest::newRow("unknown total") << 1048576LL << -1LL << QStringList{"0.00", "0.00", "1.00", "0.00"} << 0;
        // 1 of 2 MiB is one half: 5000.00 in hundredths of a percent for the text, and 50 for the
        // plain percent signal. Sizes are shown in MiB.
        QTest::newRow("half") << 1048576LL << 2097152LL << QStringList{"5000.00", "0.00", "1.00", "2.00"} << 50;
        // 3 of 2 MiB would be 150 percent; the percentage is held at 100 while the received size
        // is still shown as it is.
        QTest::newRow("more than announced")
            << 3145728LL << 2097152LL << QStringList{"10000.00", "0.00", "3.00", "2.00"} << 100;
    }
    void progressTexts()
    {
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(QStringList, texts);
        QFETCH(int, percent);
        CHttpDownLoadFile download; // never started: no time has passed
        QSignalSpy info(&download, &CHttpDownLoadFile::SignalValueInfo);
        QSignalSpy progress(&download, &CHttpDownload::SignalDownloadProgress);
        download.SlotDownloadProgress(received, total);
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.first().first().value<QList<QString>>(), texts);
        QCOMPARE(progress.first().first().toInt(), percent);
    }

    // Without a total from the transfer, the size the HEAD answer gave serves.
    void progressFallsBackOnTheAnnouncedSize()
    {
        CHttpDownLoadFile download;
        // Stands in for the HEAD answer: 1 of 4 MiB received gives 25 percent, shown as 2500.00,
        // although the transfer itself reports a total of -1.
        download.setProperty("HttpFileSize", qlonglong(4 * 1048576));
        download.SlotDownloadProgress(1048576, -1);
        QCOMPARE(download.GetValueInfo().first(), QStringLiteral("2500.00"));
        QCOMPARE(download.GetValueInfo().last(), QStringLiteral("4.00"));
    }
};

// Runs on a QCoreApplication, which supplies the event loop the sockets and timers need without
// requiring a display.
QTEST_GUILESS_MAIN(TestHttpDownloadFile)
#include "tst_httpdownloadfile.moc"
