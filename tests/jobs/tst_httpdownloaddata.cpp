// The portrait fetcher against the loopback server: pictures shown and saved, failures held
// off, hostile names and addresses, oversized pictures, and cards that go mid-request.
#include "CHttpDownloadData.h"
#include "CRoundedImagePath.h"
#include "STSoundEffectCardInfo.h"
#include "TempAppFolder.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtEndian>
#include <QtTest>

#include <memory>

// Registers STResponse with Qt's meta types so that it can be a column of a data table:
// failedPortrait_data stores it in rows and QFETCH takes it out again. It stands at global scope
// because the macro specialises a Qt template.
Q_DECLARE_METATYPE(STResponse)

namespace {

// Every pixel gets the same colour, so a test can check any one of them. The default size is not
// square, which makes swapped sides show up in a size check.
QByteArray Picture(const QColor& color, const char* format = "PNG", QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bitwise, table-free CRC-32 that PNG uses. It starts from all ones and returns the
// complement, so empty input gives ~0xffffffff, which is 0.
quint32 Crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        // Plain char may be signed. Without the cast a byte such as 0x89 would be sign-extended
        // and flip the upper 24 bits of the sum as well.
        crc ^= static_cast<quint8>(c);
        // One round per bit, lowest first. 0u - (crc & 1u) is all ones when the low bit is set and
        // zero otherwise, so the polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds one PNG chunk: length, type, data, checksum. An IHDR with its 13 data bytes becomes 4 + 4
// + 13 + 4 = 25 bytes.
QByteArray Chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    // The length counts the data alone, not the type or the checksum, and PNG stores its numbers
    // big-endian whatever the host's byte order.
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    // The checksum covers the type together with the data. It has to be right, or a decoder could
    // reject the chunk for its checksum before it ever looks at the announced size.
    qToBigEndian<quint32>(Crc32(body), crc.data());
    return out + body + crc;
}

// A valid PNG header announcing a picture that would take 1.6 GB once decoded.
QByteArray PngBomb(quint32 side)
{
    // Width sits at offset 0, height at 4, then depth and colour type. The last three bytes stay
    // zero, the valid value for compression, filter and interlace.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(side, ihdr.data());
    qToBigEndian<quint32>(side, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    // The whole file is 8 + 25 + 20 + 12 = 65 bytes, so a limit on the body size cannot stop it;
    // only the announced sides give it away.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr)
           + Chunk("IDAT", QByteArray::fromHex("789c030000000001")) + Chunk("IEND", QByteArray());
}

// arg() replaces all four %1 marks with the same number, so picture and rectangle match. The text
// stays about as short for a side of 20000 as for 64, so here too only the announced size tells
// them apart.
QByteArray Svg(int side)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\">"
                          "<rect width=\"%1\" height=\"%1\" fill=\"#6040c0\"/></svg>")
        .arg(side)
        .toUtf8();
}

// Sorted, because the iterator promises no order and two listings are compared as a whole. Hidden
// and system files count too, so a stray dot file would show; folders are not listed.
QStringList FilesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

} // namespace

// Qt Test runs init before and cleanup after each test and each row of its _data table. A test
// usually sets a route, asks a card's fetcher for the address, then checks the card, the temporary
// folder and the server's request log.
class TestHttpDownloadData : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that each run gets a new, empty folder and cleanup can remove it at a
    // chosen moment.
    std::unique_ptr<CTempAppFolder> m_folder;
    // One server runs for the whole class. init empties its routes and its log, which is why tests
    // can compare requestCount() with absolute numbers.
    CTestHttpServer m_server;

    // The path is appended as it stands, so escapes such as ..%2Fx.png stay escaped in the address
    // handed to the fetcher.
    QString Url(const QString& path) const { return m_server.origin() + path; }

    // Fetches through a fresh card and waits for the end; the result of the signal.
    bool Fetch(STSoundEffectCardInfo& card, const QString& address)
    {
        // The spy has to be connected before Download starts, or an early signal would be lost.
        // False can also mean that Download refused or that the wait ran out, so tests that expect
        // a failure check the fetcher's state as well.
        QSignalSpy finished(card.ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
        if (!card.ImageDownloader()->Download(address))
            return false;
        if (!finished.wait(30000))
            return false;
        return finished.first().at(0).toBool();
    }

private slots:
    // If the server does not start, the failure here makes Qt Test skip the test functions instead
    // of letting each run into its timeout.
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        // cleanup has already emptied the pointer. reset() on its own would build the new folder
        // while the old one still existed.
        m_folder.reset(new CTempAppFolder);
        QVERIFY(m_folder->isValid());
        m_server.clearRoutes();
        m_server.clearRequests();
        // A path without a route answers 404. holdOffAndGiveUp relies on this: it never sets a
        // route for its missing picture.
        m_server.setDefaultRoute(STResponse::Status(404));
    }

    void cleanup()
    {
        // The hold-off is a static setting and would leak into the next test. Zero does not switch
        // holding off: failedPortrait runs with it and still expects an immediate second ask to be
        // refused.
        CHttpDownloadData::SetHoldOffMsForTesting(0);
        // Objects waiting in deleteLater() are destroyed now, while the folder still exists and
        // before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_folder.reset();
    }

    void pictureShownAndSaved()
    {
        const QByteArray png = Picture(Qt::red);
        m_server.setRoute("GET", QStringLiteral("/img/aria.png"), STResponse::Ok(png, "image/png"));
        STSoundEffectCardInfo card;
        QVERIFY(Fetch(card, Url(QStringLiteral("/img/aria.png"))));
        QCOMPARE(card.ImageDownloader()->State(), int(CHttpDownloadData::STATE_DONE));
        QCOMPARE(card.image.size(), QSize(40, 30));
        QCOMPARE(card.image.pixelColor(5, 5), QColor(Qt::red));
        // The fetcher keeps the body byte for byte, while the saved file is checked only by its
        // decoded size and colour.
        QCOMPARE(card.ImageDownloader()->GetData(), png);
        QVERIFY(card.imageDownloaded);
        QCOMPARE(card.imageLocal, m_folder->appDir() + QStringLiteral("/image/aria.png"));
        const QImage saved(card.imageLocal);
        QCOMPARE(saved.size(), QSize(40, 30));
        QCOMPARE(saved.pixelColor(1, 1), QColor(Qt::red));
        // Written through a temporary file: nothing else is left in the folder.
        QCOMPARE(QDir(m_folder->appDir() + QStringLiteral("/image")).entryList(QDir::Files),
                 QStringList{QStringLiteral("aria.png")});
    }

    // A large portrait is held at the size the card draws, the whole picture only in its file;
    // a small one is never scaled up. A wide one still covers the drawn portrait.
    void portraitKeptAtDrawnSize_data()
    {
        // The kept sizes fit scaling to cover 124 by 120. For 1200 x 600 the larger factor is 120
        // / 600 = 0.2, giving 240 x 120; for 2048 x 2048 it is 124 / 2048, giving 124 x 124.
        QTest::addColumn<QSize>("downloaded");
        QTest::addColumn<QSize>("kept");
        QTest::newRow("large square") << QSize(2048, 2048) << QSize(124, 124);
        QTest::newRow("wide") << QSize(1200, 600) << QSize(240, 120);
        QTest::newRow("small") << QSize(40, 30) << QSize(40, 30);
    }

    void portraitKeptAtDrawnSize()
    {
        QFETCH(QSize, downloaded);
        QFETCH(QSize, kept);
        const QByteArray png = Picture(Qt::blue, "PNG", downloaded);
        m_server.setRoute("GET", QStringLiteral("/img/big.png"), STResponse::Ok(png, "image/png"));
        STSoundEffectCardInfo card;
        QVERIFY(Fetch(card, Url(QStringLiteral("/img/big.png"))));
        QCOMPARE(card.image.size(), kept);
        QCOMPARE(card.image.pixelColor(kept.width() / 2, kept.height() / 2), QColor(Qt::blue));
        // QImageReader takes the size from the file's header, so this proves the file holds the
        // full picture although the card keeps a smaller one.
        QCOMPARE(QImageReader(card.imageLocal).size(), downloaded);
        // Read back from the file by the grid's reader: the same kept size, decoded scaled.
        QCOMPARE(CRoundedImagePath::ReadPicture(card.imageLocal, &STSoundEffectCardInfo::PortraitKeepSize).size(),
                 kept);
    }

    // In these rows the fetch succeeds but leaves no file: the address yields no name, the name
    // has no picture suffix, or the picture is an SVG.
    void pictureShownNotSaved_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("address ends in a slash") << "/img/" << Picture(Qt::blue);
        QTest::newRow("no picture suffix") << "/img/portrait" << Picture(Qt::blue);
        QTest::newRow("svg within bounds") << "/img/v.svg" << Svg(64);
    }

    void pictureShownNotSaved()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // The default route answers whatever path the row uses. The content type names no picture,
        // so the fetch has to succeed on the body's bytes.
        m_server.setDefaultRoute(STResponse::Ok(body, "application/octet-stream"));
        STSoundEffectCardInfo card;
        QVERIFY(Fetch(card, Url(path)));
        QVERIFY(!card.image.isNull());
        QVERIFY(!card.imageDownloaded);
        QVERIFY(card.imageLocal.isEmpty());
    }

    void failedPortrait_data()
    {
        QTest::addColumn<STResponse>("reply");
        QTest::newRow("not found") << STResponse::Status(404);
        QTest::newRow("text body") << STResponse::Ok("this is no picture");
        QTest::newRow("error page as png") << STResponse::Ok("<html>busy</html>", "image/png");
        // 60 bytes still hold the signature (8) and the whole IHDR chunk (25), so the size can be
        // read and the failure must come from what follows.
        QTest::newRow("cut short") << STResponse::Ok(Picture(Qt::red).left(60), "image/png");
        QTest::newRow("png bomb") << STResponse::Ok(PngBomb(20000), "image/png");
        // One past the limit pins the bound exactly; the row above alone would pass with a far
        // looser one.
        QTest::newRow("png just over the bound")
            << STResponse::Ok(PngBomb(CHttpDownloadData::kMaxSide + 1), "image/png");
        QTest::newRow("svg bomb") << STResponse::Ok(Svg(20000), "image/svg+xml");
        QTest::newRow("oversized body") << STResponse::Huge(CHttpDownloadData::kMaxBodyBytes + 1, "image/png");
        // Without an announced length the fetcher cannot refuse up front and has to notice the
        // excess while the body arrives.
        QTest::newRow("oversized, no length")
            << STResponse::Huge(CHttpDownloadData::kMaxBodyBytes + 1, "image/png", false);
        // The first address is a proper web address, so the check made when Download is called
        // cannot catch this; the redirect target has to be refused too.
        QTest::newRow("redirect to a file") << STResponse::Redirect(302, "file:///etc/passwd");
    }

    void failedPortrait()
    {
        QFETCH(STResponse, reply);
        m_server.setRoute("GET", QStringLiteral("/img/x.png"), reply);
        STSoundEffectCardInfo card;
        QVERIFY(!Fetch(card, Url(QStringLiteral("/img/x.png"))));
        QCOMPARE(card.ImageDownloader()->State(), int(CHttpDownloadData::STATE_FAILED));
        // One failed fetch counts once, also when the body was broken off midway. The refused ask
        // further down must not raise the count either.
        QCOMPARE(card.ImageDownloader()->FailureCount(), 1);
        QVERIFY(!card.ImageDownloader()->IsBusy());
        QVERIFY(card.image.isNull());
        QVERIFY(!card.imageDownloaded);
        QVERIFY(card.imageLocal.isEmpty());
        QVERIFY(!m_folder->exists(QStringLiteral("app/image/x.png")));
        // Held off: the next paint asks again and nothing is sent. (Qt itself may send a GET
        // again when a kept-alive connection drops under an aborted body, so count from here.)
        const int sent = m_server.requestCount();
        QVERIFY(sent >= 1);
        QVERIFY(!card.ImageDownloader()->Download(Url(QStringLiteral("/img/x.png"))));
        QCOMPARE(card.ImageDownloader()->FailureCount(), 1);
        QVERIFY(!card.ImageDownloader()->IsBusy());
    }

    // The expected name is the last path segment after percent-decoding, or an empty string when
    // that cannot serve as a plain file name. A bad name is refused whole, not repaired.
    void safeFileName_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/p/aria.png"
                               << "aria.png";
        // The query has to go before the last slash is looked for, otherwise this address would
        // yield "x".
        QTest::newRow("query ignored") << "http://h/p/aria.png?v=2/../../x"
                                       << "aria.png";
        QTest::newRow("encoded letters") << "http://h/p/caf%C3%A9%20b.png" << QStringLiteral("caf\u00e9 b.png");
        QTest::newRow("trailing slash") << "http://h/p/"
                                        << "";
        QTest::newRow("no path") << "http://h"
                                 << "";
        QTest::newRow("dot dot") << "http://h/p/.."
                                 << "";
        // The check must follow the decoding: the raw text %2E%2E looks harmless and only becomes
        // ".." once decoded.
        QTest::newRow("encoded dot dot") << "http://h/p/%2E%2E"
                                         << "";
        QTest::newRow("encoded dot") << "http://h/p/%2e"
                                     << "";
        QTest::newRow("encoded slash up") << "http://h/p/..%2Fx.png"
                                          << "";
        // Decodes to a/../b.png. Cutting at the last slash would give b.png, but the expected
        // answer is no name at all.
        QTest::newRow("encoded slash inside") << "http://h/p/a%2F..%2Fb.png"
                                              << "";
        QTest::newRow("encoded backslash") << "http://h/p/a%5C..%5Cb.png"
                                           << "";
        QTest::newRow("line feed") << "http://h/p/x%0A.png"
                                   << "";
        QTest::newRow("nul") << "http://h/p/x%00.png"
                             << "";
        QTest::newRow("delete") << "http://h/p/x%7F.png"
                                << "";
        // The byte FF occurs nowhere in valid UTF-8, so there is no faithful text for this name.
        QTest::newRow("bad UTF-8") << "http://h/p/x%FF.png"
                                   << "";
        // 304 characters with the suffix, more than the 255 that common file systems allow for one
        // name.
        QTest::newRow("very long") << QStringLiteral("http://h/p/") + QString(300, QLatin1Char('a')) + ".png"
                                   << "";
    }

    void safeFileName()
    {
        QFETCH(QString, address);
        QTEST(CHttpDownloadData::SafeFileName(address), "name");
    }

    void hostileNamesStayInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("up and out") << "/img/..%2Fx.png";
        QTest::newRow("up inside a name") << "/img/a%2F..%2Fb.png";
        QTest::newRow("up twice") << "/img/..%2F..%2F..%2Fhome%2Fx.png";
        QTest::newRow("backslashes") << "/img/..%5C..%5Cx.png";
        QTest::newRow("dot dot") << "/img/%2E%2E";
        QTest::newRow("control character") << "/img/x%0D%0A.png";
    }

    void hostileNamesStayInside()
    {
        QFETCH(QString, path);
        m_server.setDefaultRoute(STResponse::Ok(Picture(Qt::green), "image/png"));
        // Taken after init has set up the folder, so the comparison at the end sees just what the
        // fetch added, anywhere below the root and not only in the image folder.
        const QStringList before = FilesBelow(m_folder->root());
        STSoundEffectCardInfo card;
        QVERIFY(Fetch(card, Url(path)));
        QVERIFY(!card.image.isNull()); // shown, never written
        QVERIFY(!card.imageDownloaded);
        QVERIFY(card.imageLocal.isEmpty());
        QCOMPARE(FilesBelow(m_folder->root()), before);
    }

    void onlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file://%1";
        QTest::newRow("file, upper case") << "FILE://%1";
        QTest::newRow("bare path") << "%1";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x.png";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
        QTest::newRow("no host") << "http:///x.png";
        QTest::newRow("empty") << "";
    }

    void onlyWebAddresses()
    {
        QFETCH(QString, address);
        const QString local = m_folder->path(QStringLiteral("home/secret.png"));
        // A real, readable picture lies at the local address, so a refusal cannot be put down to a
        // missing file.
        QVERIFY(m_folder->writeFile(QStringLiteral("home/secret.png"), Picture(Qt::red)));
        STSoundEffectCardInfo card;
        QSignalSpy finished(card.ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
        QVERIFY(
            !card.ImageDownloader()->Download(address.contains(QLatin1String("%1")) ? address.arg(local) : address));
        QCOMPARE(card.ImageDownloader()->State(), int(CHttpDownloadData::STATE_FAILED));
        QVERIFY(card.image.isNull());
        QVERIFY(!card.ImageDownloader()->IsBusy());
        QVERIFY(!m_folder->exists(QStringLiteral("app/image")));
        // Given up for the run: the grid's next paint sends nothing either.
        QVERIFY(!card.ImageDownloader()->Download(Url(QStringLiteral("/img/x.png"))));
        QCOMPARE(m_server.requestCount(), 0);
        // A refusal before sending shows only in the return value and the state. No signal
        // follows, so a caller must not wait for one.
        QCOMPARE(finished.count(), 0);
    }

    void oneRequestWhileBusy()
    {
        // The 300 ms delay keeps the first request open while the two further asks are made.
        m_server.setRoute("GET", QStringLiteral("/img/slow.png"),
                          STResponse::Ok(Picture(Qt::red), "image/png").withDelay(300));
        STSoundEffectCardInfo card;
        QSignalSpy finished(card.ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
        QVERIFY(card.ImageDownloader()->Download(Url(QStringLiteral("/img/slow.png"))));
        QVERIFY(card.ImageDownloader()->IsBusy());
        QVERIFY(!card.ImageDownloader()->Download(Url(QStringLiteral("/img/slow.png"))));
        // A different address is refused as well, not queued: the request count at the end stays
        // at 1.
        QVERIFY(!card.ImageDownloader()->Download(Url(QStringLiteral("/img/other.png"))));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_server.requestCount(), 1);
    }

    void holdOffAndGiveUp()
    {
        // Short enough to wait out in a test, yet long enough that the ask made right after a
        // failure still falls within it.
        const int holdOffMs = 100;
        CHttpDownloadData::SetHoldOffMsForTesting(holdOffMs);
        const QString url = Url(QStringLiteral("/img/missing.png"));
        STSoundEffectCardInfo card;
        CHttpDownloadData* fetcher = card.ImageDownloader();
        QSignalSpy finished(fetcher, &CHttpDownloadData::SignalHttpFinished);
        for (int attempt = 1; attempt <= CHttpDownloadData::kMaxTries; ++attempt) {
            // Repaints ask all the time; only one ask per hold-off gets through. (QTRY_ evaluates
            // its expression once more at the end, so the first true is kept.)
            bool started = false;
            QTRY_VERIFY_WITH_TIMEOUT(started || (started = fetcher->Download(url)), 30000);
            // Refused because a request is running. The same ask after the signal is refused for
            // another reason: the hold-off, or on the last round because the tries are used up.
            QVERIFY(!fetcher->Download(url));
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), attempt, 30000);
            QVERIFY(!fetcher->Download(url));
            QCOMPARE(m_server.requestCount(), attempt);
        }
        QCOMPARE(fetcher->FailureCount(), CHttpDownloadData::kMaxTries);
        // Long past every hold-off: given up for the run.
        QTest::qWait(holdOffMs << (CHttpDownloadData::kMaxTries + 1));
        QVERIFY(!fetcher->Download(url));
        QCOMPARE(m_server.requestCount(), CHttpDownloadData::kMaxTries);
    }

    void successAfterFailure()
    {
        CHttpDownloadData::SetHoldOffMsForTesting(50);
        // The first request gets the 503 and the second the picture, so the same address fails
        // once and then works.
        m_server.setRoute("GET", QStringLiteral("/img/flaky.png"),
                          STRoute::Sequence({STResponse::Status(503), STResponse::Ok(Picture(Qt::red), "image/png")}));
        STSoundEffectCardInfo card;
        QVERIFY(!Fetch(card, Url(QStringLiteral("/img/flaky.png"))));
        bool started = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            started || (started = card.ImageDownloader()->Download(Url(QStringLiteral("/img/flaky.png")))), 30000);
        // The spy inside Fetch ended with that call, so the second download is followed by the
        // picture appearing on the card.
        QTRY_VERIFY_WITH_TIMEOUT(!card.image.isNull(), 30000);
        // A success clears the count, so earlier failures no longer bring the card closer to
        // kMaxTries.
        QCOMPARE(card.ImageDownloader()->FailureCount(), 0);
        QVERIFY(card.imageDownloaded);
    }

    void eachCardItsOwnPortrait()
    {
        // The request sent first is answered last. If replies were matched to cards by order, the
        // two colours would be swapped.
        m_server.setRoute("GET", QStringLiteral("/img/slow.png"),
                          STResponse::Ok(Picture(Qt::red), "image/png").withDelay(300));
        m_server.setRoute("GET", QStringLiteral("/img/fast.png"), STResponse::Ok(Picture(Qt::blue), "image/png"));
        STSoundEffectCardInfo slow;
        STSoundEffectCardInfo fast;
        QVERIFY(slow.ImageDownloader() != fast.ImageDownloader());
        // Two calls on the same thread must return the same manager, even though each card has a
        // fetcher of its own.
        QCOMPARE(CBoundedRequest::ThreadManager(), CBoundedRequest::ThreadManager());
        QSignalSpy slowDone(slow.ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
        QSignalSpy fastDone(fast.ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
        QVERIFY(slow.ImageDownloader()->Download(Url(QStringLiteral("/img/slow.png"))));
        QVERIFY(fast.ImageDownloader()->Download(Url(QStringLiteral("/img/fast.png"))));
        QTRY_VERIFY_WITH_TIMEOUT(slowDone.count() == 1 && fastDone.count() == 1, 30000);
        QCOMPARE(slow.image.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(fast.image.pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(slowDone.count(), 1);
        QCOMPARE(fastDone.count(), 1);
    }

    void cardDeletedMidRequest()
    {
        m_server.setRoute("GET", QStringLiteral("/img/hang.png"),
                          STResponse::Ok(Picture(Qt::red), "image/png").withDelay(500));
        auto* card = new STSoundEffectCardInfo;
        // A QPointer turns null when its object is destroyed, which lets the test watch the
        // fetcher after the card is gone.
        QPointer<CHttpDownloadData> fetcher = card->ImageDownloader();
        QSignalSpy finished(fetcher.data(), &CHttpDownloadData::SignalHttpFinished);
        QVERIFY(fetcher->Download(Url(QStringLiteral("/img/hang.png"))));
        // Waiting until the server has the request makes sure the card is deleted while an answer
        // is pending; cardDeletedBeforeReply leaves this wait out on purpose.
        QVERIFY(m_server.waitForRequests(1, 10000));
        delete card;
        QTRY_VERIFY_WITH_TIMEOUT(fetcher.isNull(), 10000);
        QTest::qWait(800); // past the answer's delay: a late reply would land now
        QCOMPARE(finished.count(), 0);
        QVERIFY(!m_folder->exists(QStringLiteral("app/image/hang.png")));
    }

    void cardDeletedBeforeReply()
    {
        m_server.setRoute("GET", QStringLiteral("/img/late.png"),
                          STResponse::Ok(Picture(Qt::red), "image/png").withDelay(200));
        auto* card = new STSoundEffectCardInfo;
        QPointer<CHttpDownloadData> fetcher = card->ImageDownloader();
        QVERIFY(fetcher->Download(Url(QStringLiteral("/img/late.png"))));
        delete card; // before the request has even left
        QTRY_VERIFY_WITH_TIMEOUT(fetcher.isNull(), 10000);
        QTest::qWait(400); // past the answer's delay: a late reply would land now
        QVERIFY(!m_folder->exists(QStringLiteral("app/image/late.png")));
    }

    void cardDeletedInsideItsSignal()
    {
        m_server.setRoute("GET", QStringLiteral("/img/a.png"), STResponse::Ok(Picture(Qt::red), "image/png"));
        auto* card = new STSoundEffectCardInfo;
        QPointer<CHttpDownloadData> fetcher = card->ImageDownloader();
        // The lambda captures locals by reference, so the test must not return before it has run.
        // The fetcher is the sender of this signal and may outlive the card until the emission is
        // over, hence the waiting check at the end.
        bool handled = false;
        // The grid may drop its model, and so the card, while it repaints on the signal.
        connect(fetcher.data(), &CHttpDownloadData::SignalHttpFinished, this, [&card, &handled] {
            delete card;
            card = nullptr;
            handled = true;
        });
        QVERIFY(fetcher->Download(Url(QStringLiteral("/img/a.png"))));
        QTRY_VERIFY_WITH_TIMEOUT(handled, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fetcher.isNull(), 10000);
    }

    void copyHasItsOwnFetcher()
    {
        m_server.setRoute("GET", QStringLiteral("/img/a.png"), STResponse::Ok(Picture(Qt::red), "image/png"));
        m_server.setRoute("GET", QStringLiteral("/img/b.png"), STResponse::Ok(Picture(Qt::blue), "image/png"));
        STSoundEffectCardInfo original;
        original.id = 7;
        original.name = QStringLiteral("Aria");
        original.favourite = true;
        QVERIFY(Fetch(original, Url(QStringLiteral("/img/a.png"))));

        STSoundEffectCardInfo copy(original);
        // Reads the member directly, because ImageDownloader() creates a fetcher when there is
        // none and would hide a copy that lacks one.
        QVERIFY(copy.imageDownloader && copy.imageDownloader != original.imageDownloader);
        // The copy takes over the downloaded bytes but not the decoded picture, so its image stays
        // null until it fetches for itself.
        QCOMPARE(copy.imageDownloader->GetData(), original.imageDownloader->GetData());
        QCOMPARE(copy.id, 7);
        QCOMPARE(copy.name, QStringLiteral("Aria"));
        QVERIFY(!copy.favourite); // not copied
        QVERIFY(copy.image.isNull());
        QVERIFY(Fetch(copy, Url(QStringLiteral("/img/b.png"))));
        QCOMPARE(copy.image.pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(original.image.pixelColor(0, 0), QColor(Qt::red));

        STSoundEffectCardInfo assigned;
        // This call gives the card a fetcher before the assignment, which then has to replace it
        // and let the old one go.
        QPointer<CHttpDownloadData> previous = assigned.ImageDownloader();
        assigned.favourite = true;
        assigned = original;
        QVERIFY(assigned.favourite); // kept
        QVERIFY(assigned.imageDownloader != previous.data());
        QTRY_VERIFY_WITH_TIMEOUT(previous.isNull(), 10000);

        // A card that never fetched hands no fetcher on.
        const STSoundEffectCardInfo idle;
        const STSoundEffectCardInfo idleCopy(idle);
        QVERIFY(!idle.imageDownloader && !idleCopy.imageDownloader);
    }

    // The table of waiting portraits: each call takes the first address through its manager
    // and counts one request more; a finished one counts one less first.
    void downloadNextTakesTheWaitingAddress()
    {
        // The body need not be a picture, since only the request and the count are looked at here.
        m_server.setRoute("GET", "/portraits/next.png", STResponse::Ok(QByteArray("x"), "image/png"));
        // The waiting table is keyed by the manager's address, so the manager has to stay alive
        // for as long as it has an entry.
        QNetworkAccessManager manager;
        CHttpDownloadData::PendingTable().insert(&manager, m_server.origin() + QStringLiteral("/portraits/next.png"));
        // The count is static, so the test takes its starting value n from the first call, which
        // returns n + 1. Then true gives n + 1 (one less, one more), false gives n + 2, and the
        // last true stays at n + 2.
        const int before = CHttpDownloadData::DownloadNext(false) - 1;
        QVERIFY(CHttpDownloadData::PendingTable().isEmpty());
        QVERIFY(m_server.waitForRequests(1, 10000));
        QCOMPARE(m_server.requests().last().path, QString("/portraits/next.png"));
        // Nothing waits: nothing is sent, the count still moves.
        QCOMPARE(CHttpDownloadData::DownloadNext(true), before + 1);
        QCOMPARE(CHttpDownloadData::DownloadNext(false), before + 2);
        // An address that is no web address is dropped unsent.
        CHttpDownloadData::PendingTable().insert(&manager, QStringLiteral("file:///etc/passwd"));
        QCOMPARE(CHttpDownloadData::DownloadNext(true), before + 2);
        QVERIFY(CHttpDownloadData::PendingTable().isEmpty());
        // Of the four calls only the first sent anything: two found the table empty and one
        // dropped its address.
        QCOMPARE(m_server.requestCount(), 1);
    }
};

// Supplies main() with the application object and its event loop. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestHttpDownloadData)
#include "tst_httpdownloaddata.moc"
