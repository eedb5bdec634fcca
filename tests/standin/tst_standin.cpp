// The stand-in of the outside services, run as the program that tools/run starts.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QtTest>

class TestStandIn : public QObject
{
    Q_OBJECT

private:
    struct STStandIn
    {
        QProcess process;
        QString origin;
    };

    static bool Start(STStandIn& s, const QStringList& extra)
    {
        s.process.start(QStringLiteral(CANTORA_BIN_DIR "/cantora-standin"),
                        QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra);
        if (!s.process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && s.origin.isEmpty(); ++i) {
            s.process.waitForReadyRead(100);
            const QByteArray line = s.process.readLine();
            const int at = line.indexOf("http://");
            if (at >= 0)
                s.origin = QString::fromLatin1(line.mid(at).trimmed());
        }
        return !s.origin.isEmpty();
    }

    static QByteArray Fetch(const QString& url, int& status, const QByteArray& post = QByteArray())
    {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(5000);
        QNetworkReply* reply = post.isNull() ? manager.get(request) : manager.post(request, post);
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(6000);
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

private slots:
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
        STStandIn s;
        QVERIFY(Start(s, args));
        int status = 0;
        const QByteArray body = Fetch(s.origin + QStringLiteral("/api/tool/ip_info"), status);
        QCOMPARE(status, 200);
        QCOMPARE(QJsonDocument::fromJson(body)
                     .object()
                     .value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("countryCode"))
                     .toString(),
                 code);
        s.process.kill();
        s.process.waitForFinished();
    }

    void analyticsIsRecorded()
    {
        STStandIn s;
        QVERIFY(Start(s, {}));
        int status = 0;
        Fetch(s.origin + QStringLiteral("/mp/collect?measurement_id=G-1&api_secret=s"), status, "{\"events\":[]}");
        QCOMPARE(status, 204);
        Fetch(s.origin + QStringLiteral("/nowhere"), status);
        QCOMPARE(status, 404);
        s.process.waitForReadyRead(1000);
        const QByteArray log = s.process.readAll();
        QVERIFY2(log.contains("POST /mp/collect?measurement_id=G-1&api_secret=s -> 204"), log.constData());
        s.process.kill();
        s.process.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_standin.moc"
