#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

// One scripted answer of CTestHttpServer. Build it with the factories and refine it with the
// with…() copies, e.g. STResponse::Json("{}").withDelay(200).withHeader("X-A", "1").
struct STResponse
{
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    int delayMs = 0;              // wait this long before the first byte of the answer
    bool neverAnswer = false;     // keep the connection open and say nothing
    bool closeConnection = false; // close the connection after this answer

    // Declare the full body length but send only this many body bytes, then close (or, with
    // stallMidBody, stay connected and silent).
    qint64 partialBodyBytes = -1;
    bool stallMidBody = false;

    // Stream this many filler bytes as the body, produced on the fly.
    qint64 streamedBodyBytes = -1;
    bool declareStreamedLength = true; // false: no Content-Length, the end is the close

    // Write these bytes verbatim instead of a proper answer, then close.
    bool isRaw = false;
    QByteArray raw;

    static STResponse Ok(const QByteArray& body, const QByteArray& contentType = "text/plain");
    static STResponse Json(const QByteArray& json, int status = 200);
    static STResponse Status(int status, const QByteArray& body = QByteArray(),
                             const QByteArray& contentType = "text/plain");
    static STResponse Redirect(int status, const QByteArray& location);
    static STResponse NoAnswer();
    static STResponse CloseMidBody(const QByteArray& body, qint64 bytesSent);
    static STResponse StallMidBody(const QByteArray& body, qint64 bytesSent);
    static STResponse Huge(qint64 bytes, const QByteArray& contentType = "application/octet-stream",
                           bool declareLength = true);
    static STResponse Malformed(const QByteArray& raw);

    STResponse withHeader(const QByteArray& name, const QByteArray& value) const;
    STResponse withDelay(int ms) const;
    STResponse withReason(const QByteArray& reasonPhrase) const;
    STResponse withClose() const;

    // First value of a header, case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What a route answers: one response, or a sequence where call 1 gets the first, call 2 the
// second, … and the last one repeats.
struct STRoute
{
    QList<STResponse> responses;
    bool prefixMatch = false; // match every path that starts with the route's path

    STRoute() = default;
    STRoute(const STResponse& response); // NOLINT: implicit on purpose, setRoute(m, p, STResponse::Ok(…))

    static STRoute Sequence(const QList<STResponse>& responses);
    STRoute asPrefix() const;

    // The response for the given 0-based call; an empty route answers 404.
    STResponse responseForCall(int callIndex) const;
};
