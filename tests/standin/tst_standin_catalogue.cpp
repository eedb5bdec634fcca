// The stand-in's voice catalogue, portraits and previews, read as the program reads them.
#include "CHttpDownloadData.h"
#include "CSoundEffectConfigRW.h"
#include "TempAppFolder.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 30000; // only a hang reaches it

struct STStandIn
{
    QProcess process;
    QByteArray output;
    QString origin;
    quint16 port = 0;

    ~STStandIn()
    {
        // Asks first and kills only after 30 seconds without an exit. The last wait lets a killed
        // process be collected before the QProcess member is destroyed.
        process.terminate();
        if (!process.waitForFinished(WaitMs))
            process.kill();
        process.waitForFinished(WaitMs);
    }

    bool start()
    {
        // Error text goes straight to the test's own stderr, so output collects standard output
        // alone and the address search below isn't disturbed by it.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 names no fixed port; the one really in use is read back from the printed address,
        // so nothing here may assume a number.
        process.start(QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
                      {QStringLiteral("--port"), QStringLiteral("0")});
        if (!process.waitForStarted(WaitMs))
            return false;
        // One deadline covers the whole loop, so output arriving in small pieces can't stretch the
        // wait beyond WaitMs in total.
        const QDeadlineTimer deadline(WaitMs);
        while (!output.contains('\n') && process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            output += process.readAllStandardOutput();
        const int at = output.indexOf("http://");
        if (at < 0)
            return false;
        origin = QString::fromLatin1(output.mid(at, output.indexOf('\n', at) - at).trimmed());
        port = static_cast<quint16>(QUrl(origin).port());
        return port != 0;
    }
};

struct STFetched
{
    // Stays 0 when no HTTP answer came, since the missing status attribute converts to 0; a
    // comparison with 200 or 404 then fails.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Turns Qt's asynchronous request into a blocking call: the spy's wait runs the event loop until
// the reply finishes. HTTP errors aren't treated specially, so a 404 or 503 comes back as an
// ordinary status.
STFetched Fetch(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // Shorter than the 35-second wait below, so a stalled transfer is aborted and reported as
    // finished before the spy gives up.
    request.setTransferTimeout(WaitMs);
    QNetworkReply* reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(WaitMs + 5000);
    STFetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    f.body = reply->readAll();
    // Everything needed has been copied into f. The reply goes before the manager, which is its
    // parent and dies at the end of this function.
    delete reply;
    return f;
}

// One request written by hand, for targets and headers Qt's client would tidy up.
QByteArray RawGet(quint16 port, const QByteArray& target, const QByteArray& host)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(WaitMs))
        return QByteArray();
    // "Connection: close" has the server hang up after answering, which ends the read loop at once
    // instead of at the deadline.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    const QDeadlineTimer deadline(WaitMs);
    while (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// The category object sits two "data" levels deep. Malformed JSON or a missing level yields an
// empty object, not an error, so callers must check that they got entries.
QJsonObject Categories(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value("data").toObject().value("data").toObject();
}

} // namespace

class TestStandInCatalogue : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests, and stopped when the test object is destroyed. If initTestCase()
    // fails, Qt Test runs none of the tests that depend on it.
    STStandIn m_standIn;

private slots:
    void initTestCase() { QVERIFY(m_standIn.start()); }

    void singersList()
    {
        const STFetched f = Fetch(m_standIn.origin + QStringLiteral("/singers_list"));
        QCOMPARE(f.status, 200);
        QVERIFY(CSoundEffectConfigRW::IsCardListDocument(f.body));
        const QJsonObject categories = Categories(f.body);
        const QJsonArray all = categories.value("All").toArray();
        QVERIFY2(all.size() >= 30, qPrintable(QString::number(all.size())));

        QSet<int> ids;
        QSet<QString> badges;
        int fresh = 0;
        for (const QJsonValue& value : all) {
            const QJsonObject voice = value.toObject();
            ids.insert(voice.value("id").toInt());
            badges.insert(voice.value("Labelflag").toString());
            fresh += voice.value("is_new").toBool() ? 1 : 0;
            QVERIFY(!voice.value("display_name").toString().isEmpty());
            QVERIFY(voice.value("Name").toObject().size() >= 2);
            QVERIFY(voice.value("portrait").toString().startsWith(m_standIn.origin + "/voices/portrait/"));
            QVERIFY(voice.value("audition").toString().startsWith(m_standIn.origin + "/voices/preview/"));
        }
        // The set folds duplicates together, so equal sizes prove that every id is unique. Voices
        // without an id would all read as 0 and collide here too.
        QCOMPARE(ids.size(), all.size());
        QVERIFY(badges.contains("Vip") && badges.contains("Free"));
        QVERIFY(fresh > 0 && fresh < all.size());

        QSet<int> listedElsewhere;
        for (const char* key : {"Anime", "Celebrity", "Game", "Hot", "Music"}) {
            const QJsonArray voices = categories.value(QLatin1String(key)).toArray();
            QVERIFY2(!voices.isEmpty(), key);
            for (const QJsonValue& value : voices) {
                QVERIFY(ids.contains(value.toObject().value("id").toInt()));
                listedElsewhere.insert(value.toObject().value("id").toInt());
            }
        }
        // Equality works both ways: each voice in "All" is in at least one other category, and no
        // category lists a stranger. A voice in two categories counts once.
        QCOMPARE(listedElsewhere, ids);
    }

    void listPathsAndOrigin_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("ownPort");
        // An empty host means the plain loopback address with the port. In the other rows "%1"
        // marks where the test puts the port, so "localhost:%1" becomes "localhost:40123" for port
        // 40123.
        QTest::newRow("base address ending in a slash") << QByteArray("//singers_list") << QByteArray() << true;
        QTest::newRow("localhost") << QByteArray("/singers_list") << QByteArray("localhost:%1") << true;
        QTest::newRow("outside host named") << QByteArray("/singers_list") << QByteArray("evil.example:%1") << true;
        QTest::newRow("outside host, no port") << QByteArray("/singers_list") << QByteArray("evil.example") << true;
    }

    void listPathsAndOrigin()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, host);
        QFETCH(bool, ownPort);
        const QByteArray port = QByteArray::number(m_standIn.port);
        const QByteArray hostHeader = host.isEmpty() ? "127.0.0.1:" + port : host.replace("%1", port);
        const QByteArray answer = RawGet(m_standIn.port, target, hostHeader);
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
        // The body starts after the blank line, four bytes past its start. It is parsed as
        // received, so a chunked answer would not read as JSON and "All" would come out empty.
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        const QJsonArray all = Categories(body).value("All").toArray();
        QVERIFY(!all.isEmpty());
        const QString portrait = all.first().toObject().value("portrait").toString();
        // Every address leads back to the loopback stand-in, never to a host a request names.
        QVERIFY2(portrait.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(portrait));
        if (ownPort)
            QVERIFY2(portrait.startsWith(m_standIn.origin + "/"), qPrintable(portrait));
    }

    void portraits()
    {
        const QJsonArray all = Categories(Fetch(m_standIn.origin + "/singers_list").body).value("All").toArray();
        QImage first;
        for (int i = 0; i < 3; ++i) {
            const STFetched f = Fetch(all.at(i).toObject().value("portrait").toString());
            QCOMPARE(f.status, 200);
            QCOMPARE(f.contentType, QByteArray("image/png"));
            QImage image;
            QVERIFY(image.loadFromData(f.body, "PNG"));
            QCOMPARE(image.size(), QSize(256, 256));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // a disc on a clear ground
            QVERIFY(image.pixelColor(128, 128).alpha() > 0);
            if (i == 0)
                first = image;
            else
                QVERIFY(image != first); // each voice has its own
        }
    }

    void unknownAddresses_data()
    {
        QTest::addColumn<QString>("path");
        // These rows need 999 to be absent from the catalogue, and the 101 rows test suffix or
        // spelling only while 101 is a real id. The encoded slash keeps the climbing path a single
        // segment.
        QTest::newRow("unknown portrait") << "/voices/portrait/999.png";
        QTest::newRow("portrait, other suffix") << "/voices/portrait/101.jpg";
        QTest::newRow("portrait, padded id") << "/voices/portrait/0101.png";
        QTest::newRow("portrait, no id") << "/voices/portrait/.png";
        QTest::newRow("portrait, climbing") << "/voices/portrait/..%2F101.png";
        QTest::newRow("unknown preview") << "/voices/preview/999.mp3";
        QTest::newRow("preview, other suffix") << "/voices/preview/101.wav";
    }

    void unknownAddresses()
    {
        QFETCH(QString, path);
        QCOMPARE(Fetch(m_standIn.origin + path).status, 404);
    }

    void previews()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
                 "the previews need the ffmpeg program (tools/install-deps)");
        const QJsonArray all = Categories(Fetch(m_standIn.origin + "/singers_list").body).value("All").toArray();
        const QString last = all.last().toObject().value("audition").toString();
        // Made in the background: asked again until ready, and the stand-in answers meanwhile.
        STFetched f;
        // The macro evaluates its expression repeatedly, fetching anew each time, so f ends up
        // holding the first answer that isn't 503. The checks below rely on that.
        QTRY_VERIFY_WITH_TIMEOUT((f = Fetch(last)).status != 503, 120000);
        QCOMPARE(f.status, 200);
        QCOMPARE(f.contentType, QByteArray("audio/mpeg"));
        QVERIFY(f.body.size() > 2000);
        // An MP3 opens either with an ID3 tag or directly with a frame, whose first byte is 0xff.
        // The size check above makes at(0) valid.
        QVERIFY(f.body.startsWith("ID3") || static_cast<uchar>(f.body.at(0)) == 0xff);
        // Every voice has one.
        for (const QJsonValue& value : all) {
            STFetched g;
            QTRY_VERIFY_WITH_TIMEOUT((g = Fetch(value.toObject().value("audition").toString())).status != 503, 120000);
            QCOMPARE(g.status, 200);
        }
    }

    void catalogueReadsTheList()
    {
        CTempAppFolder folder;
        QVERIFY(folder.isValid());
        qputenv("CANTORA_AI_ORIGIN", m_standIn.origin.toUtf8());
        CSoundEffectConfigRW* catalogue = CSoundEffectConfigRW::GetInstance(nullptr);
        // The spy sees only what is emitted after this line, so the refresh has to finish from the
        // event loop, not inside GetInstance().
        QSignalSpy refreshed(catalogue, &CSoundEffectConfigRW::SignalCacheRefreshed);
        QVERIFY(refreshed.wait(WaitMs));
        QVERIFY(refreshed.first().at(0).toBool());
        delete catalogue; // the next start decodes what the refresh saved
        catalogue = CSoundEffectConfigRW::GetInstance(nullptr);
        // The order is compared as well as the names, with favorites last.
        QCOMPARE(catalogue->GetCategoryNames(), (QStringList{"All", "Hot", "Anime", "Celebrity", "Game", "Music",
                                                             CSoundEffectConfigRW::FavoritesName()}));
        const auto all = catalogue->GetSoundEffectList().first();
        QVERIFY(all->cards.size() >= 30);

        const auto card = all->cards.first();
        // Connected before Download() starts, so even a quick finish is recorded.
        QSignalSpy fetched(card->ImageDownloader(), &CHttpDownloadData::SignalHttpFinished);
        QVERIFY(card->ImageDownloader()->Download(card->imageUrl));
        QVERIFY(fetched.wait(WaitMs));
        QVERIFY(fetched.first().at(0).toBool());
        // Held at the size the card draws it; the file keeps the whole 256-pixel picture.
        QCOMPARE(card->image.size(), STSoundEffectCardInfo::PortraitKeepSize(QSize(256, 256)));
        // Keeps the size comparison above meaningful: it would also pass if PortraitKeepSize()
        // returned the full 256 pixels.
        QVERIFY(card->image.width() < 256);
        QVERIFY(card->imageDownloaded);
        QCOMPARE(QImage(folder.appDir() + QStringLiteral("/image/%1.png").arg(card->id)).size(), QSize(256, 256));
        delete catalogue;
        // Objects released with deleteLater() would otherwise wait for an event loop; this deletes
        // them now, while the temporary folder still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestStandInCatalogue)
#include "tst_standin_catalogue.moc"
