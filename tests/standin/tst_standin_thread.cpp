// The stand-in run in-process on a thread of its own, as tests of the pages use it.
#include "CStandInThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int WaitMs = 30000; // only a hang reaches it

// One GET on a connection of its own; the whole answer, or what came before the wait ended.
// Blocking is fine here: the stand-in answers from its own thread.
QByteArray RawGet(quint16 port, const QByteArray& target, const QByteArray& host)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(WaitMs))
        return QByteArray();
    // Asking for the connection to be closed lets the loop below end as soon as the answer is
    // complete. On a connection kept open it would sit in waitForReadyRead() until WaitMs ran out.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(WaitMs))
        answer += socket.readAll();
    // Bytes that arrive together with the disconnect are still in the socket's buffer when the
    // loop ends, so one more read collects them.
    return answer + socket.readAll();
}

// Digs out the array at data.data.All of the JSON body. A missing key, a wrong type or a body that
// is no JSON gives an empty array rather than an error, so callers have to check for emptiness
// themselves.
QJsonArray AllVoices(const QByteArray& answer)
{
    // The blank line that ends the head is four bytes long: found at offset 120, the body starts
    // at 124.
    const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return QJsonDocument::fromJson(body)
        .object()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("All"))
        .toArray();
}

} // namespace

class TestStandInThread : public QObject
{
    Q_OBJECT

private slots:
    void addressesNameTheListeningOrigin_data();
    void addressesNameTheListeningOrigin();
    void portraitsAreServed();
    void twoStandInsSideBySide();
    void stalledPreviewIsNeverAnswered();
    void stopClosesThePort();
    void busyPortIsReported();
};

void TestStandInThread::addressesNameTheListeningOrigin_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("its own address") << QByteArray("127.0.0.1:%1");
    QTest::newRow("localhost") << QByteArray("localhost:%1");
    QTest::newRow("a host without a port") << QByteArray("elsewhere.example");
    QTest::newRow("another port") << QByteArray("127.0.0.1:1");
}

void TestStandInThread::addressesNameTheListeningOrigin()
{
    QFETCH(QByteArray, host);
    CStandInThread standIn{CStandInServer::STOptions()}; // any free port
    QVERIFY(standIn.Start());
    QVERIFY(standIn.Port() != 0);
    const QByteArray answer =
        RawGet(standIn.Port(), "/singers_list", host.replace("%1", QByteArray::number(standIn.Port())));
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
    const QJsonArray all = AllVoices(answer);
    // Without this check an empty list would pass, since the loop below would have nothing to
    // compare.
    QVERIFY(!all.isEmpty());
    for (const QJsonValue& voice : all) {
        const QString portrait = voice.toObject().value(QStringLiteral("portrait")).toString();
        const QString preview = voice.toObject().value(QStringLiteral("audition")).toString();
        QVERIFY2(portrait.startsWith(standIn.Origin() + QStringLiteral("/voices/portrait/")), qPrintable(portrait));
        QVERIFY2(preview.startsWith(standIn.Origin() + QStringLiteral("/voices/preview/")), qPrintable(preview));
    }
}

void TestStandInThread::portraitsAreServed()
{
    CStandInThread standIn{CStandInServer::STOptions()};
    QVERIFY(standIn.Start());
    const QByteArray list = RawGet(standIn.Port(), "/singers_list", "127.0.0.1");
    const QUrl portrait(AllVoices(list).first().toObject().value(QStringLiteral("portrait")).toString());
    // RawGet() below takes only the path from this address and connects to the known port, so a
    // wrong port in the address would go unnoticed there. QUrl gives -1 when an address names no
    // port.
    QCOMPARE(portrait.port(), int(standIn.Port()));
    const QByteArray answer = RawGet(standIn.Port(), portrait.path().toLatin1(), "127.0.0.1");
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
    QImage image;
    QVERIFY(image.loadFromData(answer.mid(answer.indexOf("\r\n\r\n") + 4), "PNG"));
    QCOMPARE(image.size(), QSize(256, 256));
}

void TestStandInThread::twoStandInsSideBySide()
{
    CStandInThread first{CStandInServer::STOptions()};
    CStandInThread second{CStandInServer::STOptions()};
    QVERIFY(first.Start());
    QVERIFY(second.Start());
    QVERIFY(first.Port() != second.Port());
    for (CStandInThread* standIn : {&first, &second}) {
        const QUrl preview(AllVoices(RawGet(standIn->Port(), "/singers_list", "x"))
                               .first()
                               .toObject()
                               .value(QStringLiteral("audition"))
                               .toString());
        QCOMPARE(preview.port(), int(standIn->Port()));
    }
}

void TestStandInThread::stalledPreviewIsNeverAnswered()
{
    CStandInServer::STOptions options;
    options.previewStall = true;
    CStandInThread stalled(options);
    QVERIFY(stalled.Start());
    CStandInThread plain{CStandInServer::STOptions()};
    QVERIFY(plain.Start());

    // The same preview path: the plain stand-in answers at once (ready, being made or no
    // ffmpeg), the stalled one keeps the connection open and silent.
    const QByteArray answered = RawGet(plain.Port(), "/voices/preview/101.mp3", "x");
    QVERIFY2(answered.startsWith("HTTP/1.1 "), answered.left(100).constData());
    // This request is written by hand because RawGet() would block until its wait ended on a
    // connection that stays silent.
    QTcpSocket preview;
    preview.connectToHost(QHostAddress::LocalHost, stalled.Port());
    QVERIFY(preview.waitForConnected(WaitMs));
    preview.write("GET /voices/preview/101.mp3 HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(preview.waitForBytesWritten(WaitMs));
    // Only previews stall: the list and an unknown preview are answered meanwhile.
    QVERIFY(RawGet(stalled.Port(), "/singers_list", "x").startsWith("HTTP/1.1 200"));
    QVERIFY(RawGet(stalled.Port(), "/voices/preview/999.mp3", "x").startsWith("HTTP/1.1 404"));
    QCOMPARE(preview.bytesAvailable(), qint64(0));
    QCOMPARE(preview.state(), QAbstractSocket::ConnectedState);
}

void TestStandInThread::stopClosesThePort()
{
    CStandInThread standIn{CStandInServer::STOptions()};
    QVERIFY(standIn.Start());
    // Read before Stop(), because the number is needed afterwards to try the same port again.
    const quint16 port = standIn.Port();
    standIn.Stop();
    // Asked straight after Stop(), so Stop() must not return before the thread has ended.
    QVERIFY(standIn.isFinished());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(WaitMs));
    standIn.Stop(); // twice is harmless
}

void TestStandInThread::busyPortIsReported()
{
    CStandInThread first{CStandInServer::STOptions()};
    QVERIFY(first.Start());
    CStandInServer::STOptions options;
    options.port = first.Port();
    CStandInThread second(options);
    QVERIFY(!second.Start());
    // After a failed start neither the port nor the origin may look like a usable address.
    QCOMPARE(second.Port(), quint16(0));
    QVERIFY(second.Origin().isEmpty());
}

// Runs on a QCoreApplication, so no display is needed; QImage can decode the portrait without a
// GUI application.
QTEST_GUILESS_MAIN(TestStandInThread)
#include "tst_standin_thread.moc"
