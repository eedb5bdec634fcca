/*
 * Builds the scripted answers and picks which one a given call gets. The factories only set
 * fields, which the connection later reads to decide what to write and when to stop. The with…
 * methods change a copy, so a response can be shared between routes and refined separately.
 */
#include "TestHttpRoute.h"

STResponse STResponse::Ok(const QByteArray& body, const QByteArray& contentType)
{
    return Status(200, body, contentType);
}

STResponse STResponse::Json(const QByteArray& json, int status)
{
    return Status(status, json, "application/json");
}

STResponse STResponse::Status(int status, const QByteArray& body, const QByteArray& contentType)
{
    STResponse r;
    r.status = status;
    r.body = body;
    // An empty type leaves the header out altogether, which Redirect relies on.
    if (!contentType.isEmpty())
        r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

STResponse STResponse::Redirect(int status, const QByteArray& location)
{
    STResponse r = Status(status, QByteArray(), QByteArray());
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

STResponse STResponse::NoAnswer()
{
    STResponse r;
    r.neverAnswer = true;
    return r;
}

STResponse STResponse::CloseMidBody(const QByteArray& body, qint64 bytesSent)
{
    STResponse r = Ok(body, "application/octet-stream");
    // Clamped because a negative value means "send the whole body". For a 10-byte body, 50 becomes
    // 10 and -3 becomes 0, which sends headers only and then closes.
    r.partialBodyBytes = qBound<qint64>(0, bytesSent, body.size());
    return r;
}

STResponse STResponse::StallMidBody(const QByteArray& body, qint64 bytesSent)
{
    STResponse r = CloseMidBody(body, bytesSent);
    r.stallMidBody = true;
    return r;
}

STResponse STResponse::Huge(qint64 bytes, const QByteArray& contentType, bool declareLength)
{
    STResponse r = Ok(QByteArray(), contentType);
    // Kept at 0 or above, since a negative count would mark the body as not streamed.
    r.streamedBodyBytes = qMax<qint64>(0, bytes);
    r.declareStreamedLength = declareLength;
    return r;
}

STResponse STResponse::Malformed(const QByteArray& rawBytes)
{
    STResponse r;
    r.isRaw = true;
    r.raw = rawBytes;
    return r;
}

STResponse STResponse::withHeader(const QByteArray& name, const QByteArray& value) const
{
    STResponse r(*this);
    // Appends without replacing: a second Content-Type is sent next to the first, and header()
    // still returns the first.
    r.headers.append(qMakePair(name, value));
    return r;
}

STResponse STResponse::withDelay(int ms) const
{
    STResponse r(*this);
    r.delayMs = qMax(0, ms);
    return r;
}

STResponse STResponse::withReason(const QByteArray& reasonPhrase) const
{
    STResponse r(*this);
    r.reason = reasonPhrase;
    return r;
}

STResponse STResponse::withClose() const
{
    STResponse r(*this);
    r.closeConnection = true;
    return r;
}

QByteArray STResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool STResponse::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

STRoute::STRoute(const STResponse& response)
    : responses{response}
{}

STRoute STRoute::Sequence(const QList<STResponse>& list)
{
    STRoute r;
    r.responses = list;
    return r;
}

STRoute STRoute::asPrefix() const
{
    STRoute r(*this);
    r.prefixMatch = true;
    return r;
}

STResponse STRoute::responseForCall(int callIndex) const
{
    if (responses.isEmpty())
        return STResponse::Status(404, "not found\n");
    // Calls past the end repeat the last answer: with three responses, calls 0, 1, 2 and 7 get
    // items 0, 1, 2 and 2. The empty check above must come first, as there would be no valid index
    // to clamp to.
    return responses.at(qBound(0, callIndex, responses.size() - 1));
}
