// The request parser shared by the test server and the stand-in, fed in every split.
#include "HttpRequestParser.h"

#include <QTest>

// Feeds raw bytes to CHttpRequestParser through append() and collects requests with next(), which
// answers Complete, NeedMore or Failed.
class HttpRequestParserTest : public QObject
{
    Q_OBJECT

private slots:
    void anySplitGivesTheSameRequests_data();
    void anySplitGivesTheSameRequests();
    void bodyInManySmallPieces();
};

void HttpRequestParserTest::anySplitGivesTheSameRequests_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("bodies"); // of the complete requests, in order
    QTest::addColumn<QByteArray>("lastPath");
    QTest::addColumn<int>("errorStatus"); // 0: no failure after the complete requests

    // Three requests in one stream. Content-Length 5 ends the second body after "hello", and the
    // empty line before the third request must be skipped. The GET requests have empty bodies.
    QTest::newRow("pipelined") << QByteArray("GET /a?x=1 HTTP/1.1\r\nHost: x\r\n\r\n"
                                             "POST /b%20c HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
                                             "\r\nGET /d HTTP/1.0\r\n\r\n")
                               << QList<QByteArray>{"", "hello", ""} << QByteArray("/d") << 0;
    // Chunks of 5 and 6 bytes join to the 11 bytes "hello world". The extension after the
    // semicolon and the trailer must not end up in the body.
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n")
        << QList<QByteArray>{"hello world"} << QByteArray("/c") << 0;
    QTest::newRow("folded header, bare LF")
        << QByteArray("GET /f HTTP/1.1\nX-A: one\n two\n\n") << QList<QByteArray>{""} << QByteArray("/f") << 0;
    // The valid request must still be delivered before the failure is reported.
    QTest::newRow("good, then garbage") << QByteArray("GET /ok HTTP/1.1\r\n\r\nNONSENSE\r\n\r\n")
                                        << QList<QByteArray>{""} << QByteArray("/ok") << 400;
    // 67108865 is 64 MiB plus one byte. No body follows, so the refusal has to come from the
    // header alone.
    QTest::newRow("body over the cap") << QByteArray("POST /r HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n")
                                       << QList<QByteArray>() << QByteArray() << 413;
    QTest::newRow("negative length") << QByteArray("POST /r HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
                                     << QList<QByteArray>() << QByteArray() << 400;
    // The header line never ends, so the parser must give up on size instead of waiting for a line
    // end.
    QTest::newRow("head too large, no line end") << (QByteArray("GET /r HTTP/1.1\r\nX: ") + QByteArray(70000, 'h'))
                                                 << QList<QByteArray>() << QByteArray() << 431;
    QTest::newRow("unknown version") << QByteArray("GET / HTTP/3.0\r\n\r\n") << QList<QByteArray>() << QByteArray()
                                     << 505;
    QTest::newRow("bad chunk size") << QByteArray("POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << QList<QByteArray>() << QByteArray() << 400;
}

void HttpRequestParserTest::anySplitGivesTheSameRequests()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QByteArray, lastPath);
    QFETCH(int, errorStatus);

    // 1 << 30 is larger than every input, so the last round passes everything in a single append.
    // Split 1 cuts inside every line end, number and chunk.
    for (const int split : {1, 2, 3, 7, 64, 1 << 30}) {
        CHttpRequestParser parser;
        QList<STRecordedRequest> complete;
        int failedWith = 0;
        for (int at = 0; at < input.size() && failedWith == 0; at += split) {
            parser.append(input.mid(at, split));
            // One append can complete several requests, so next() is called until it reports
            // something other than Complete. With the whole pipelined input it delivers three.
            for (;;) {
                STRecordedRequest request;
                const CHttpRequestParser::ENParseResult result = parser.next(&request);
                if (result == CHttpRequestParser::Complete) {
                    complete.append(request);
                    continue;
                }
                // A non-zero status also ends the outer loop, so nothing is appended after a
                // failure.
                if (result == CHttpRequestParser::Failed)
                    failedWith = parser.errorStatus();
                break;
            }
        }
        const QByteArray where = "split " + QByteArray::number(split);
        // Comes before the loop below, which uses the same index for both lists.
        QVERIFY2(complete.size() == bodies.size(), where.constData());
        for (int i = 0; i < complete.size(); ++i)
            QVERIFY2(complete.at(i).body == bodies.at(i), where.constData());
        // last() needs a non-empty list; rows that fail on their first request have no path to
        // compare.
        if (!complete.isEmpty())
            QCOMPARE(complete.last().path.toUtf8(), lastPath);
        QVERIFY2(failedWith == errorStatus, (where + ": " + QByteArray::number(failedWith)).constData());
    }
}

// A 32 MiB body in 4 KiB pieces: every piece is taken as it comes (a parser that copied what
// it had so far on every piece would spend minutes here).
void HttpRequestParserTest::bodyInManySmallPieces()
{
    const int size = 32 * 1024 * 1024;
    CHttpRequestParser parser;
    parser.append("POST /upload HTTP/1.1\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n");
    const QByteArray piece(4096, 'p');
    STRecordedRequest request;
    // 32 MiB is exactly 8192 pieces of 4096 bytes. A size that is not a multiple of the piece
    // would send more than Content-Length announces.
    for (int sent = 0; sent < size; sent += piece.size()) {
        // Asked before every piece, so the parser must not report the request complete while even
        // the last piece is outstanding.
        QCOMPARE(parser.next(&request), CHttpRequestParser::NeedMore);
        parser.append(piece);
    }
    QCOMPARE(parser.next(&request), CHttpRequestParser::Complete);
    QCOMPARE(request.body.size(), size);
    // Every byte must be a 'p', which shows that nothing from the head slipped into the body.
    QCOMPARE(request.body.count('p'), size);
}

QTEST_GUILESS_MAIN(HttpRequestParserTest)
#include "tst_HttpRequestParser.moc"
