/*
 * Turns a byte stream, fed in pieces of any size through append(), into HTTP/1.x requests that
 * next() hands out one at a time. A state machine walks from the head to a fixed-length or chunked
 * body and on to Done, keeping its place between calls, so NeedMore simply means to append more
 * and call again. Bytes after a finished request stay in the buffer for the next one, so the
 * caller should repeat next() until it stops returning Complete. A failure is final: the error
 * state is kept and later input is dropped.
 */
#include "HttpRequestParser.h"

#include <QUrl>

namespace {

bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

// Applied to methods and header names. An empty text is no token, and "Host " with a space before
// the colon is refused.
bool IsToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!IsTokenChar(c))
            return false;
    }
    return true;
}

// Compares whole list items without regard to case: "keep-alive, Close" contains "close", while
// "closed" does not.
bool HasConnectionToken(const QByteArray& headerValue, const QByteArray& token)
{
    for (const QByteArray& part : headerValue.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

CHttpRequestParser::CHttpRequestParser(qint64 maxBodyBytes, int maxHeadBytes)
    : m_maxBodyBytes(maxBodyBytes)
    , m_maxHeadBytes(maxHeadBytes)
{}

void CHttpRequestParser::append(const QByteArray& data)
{
    if (m_state == Error)
        return;
    m_buffer.append(data);
}

bool CHttpRequestParser::takeContinueWanted()
{
    const bool wanted = m_continueWanted;
    m_continueWanted = false;
    return wanted;
}

bool CHttpRequestParser::ClientWantsClose(const STRecordedRequest& request)
{
    const QByteArray connection = request.header("Connection");
    if (request.httpVersion == "HTTP/1.0")
        return !HasConnectionToken(connection, "keep-alive");
    return HasConnectionToken(connection, "close");
}

// Takes one line without its ending, which may be CRLF or a bare LF. Without a complete line it
// consumes nothing and returns false.
bool CHttpRequestParser::takeLine(QByteArray* line)
{
    // A line that arrives in many pieces is scanned once, not once per piece.
    const int end = m_buffer.indexOf('\n', qMax(m_pos, m_lineScan));
    if (end < 0) {
        // After "GET / HT" the scan position is 8, so the next search starts at the first new
        // byte.
        m_lineScan = m_buffer.size();
        return false;
    }
    *line = m_buffer.mid(m_pos, end - m_pos);
    if (line->endsWith('\r'))
        line->chop(1);
    m_pos = end + 1;
    return true;
}

// Returns Failed so that callers can leave with it in one statement. The status and text are kept
// for the answer to the client.
CHttpRequestParser::ENParseResult CHttpRequestParser::fail(int status, const QByteArray& text)
{
    m_state = Error;
    m_errorStatus = status;
    m_errorText = text;
    m_buffer.clear();
    m_pos = 0;
    m_lineScan = 0;
    return Failed;
}

// Removing the consumed front shifts all offsets, so the scan position has to move along with
// m_pos.
void CHttpRequestParser::compact()
{
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_lineScan = qMax(0, m_lineScan - m_pos);
        m_pos = 0;
    }
}

CHttpRequestParser::ENParseResult CHttpRequestParser::parseRequestLine(const QByteArray& line)
{
    // Splitting at every single space means that two spaces in a row give a fourth, empty word and
    // are refused.
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 3 || !IsToken(words.at(0)) || words.at(1).isEmpty())
        return fail(400, "malformed request line");
    const QByteArray& version = words.at(2);
    // Something that is no HTTP version at all gives 400, while a well-formed but unsupported one
    // such as "HTTP/2.0" gives 505.
    if (!version.startsWith("HTTP/"))
        return fail(400, "malformed request line");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(505, "HTTP version not supported");

    m_current.method = words.at(0);
    m_current.httpVersion = version;
    m_current.rawTarget = words.at(1);

    QByteArray target = m_current.rawTarget;
    if (!target.startsWith('/') && target != "*") {
        // Absolute form, as sent to proxies.
        const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            return fail(400, "malformed request target");
        target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    const int hash = target.indexOf('#');
    if (hash >= 0)
        target.truncate(hash);
    // The split comes before percent-decoding, so an encoded "%3F" stays part of the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1".
    const int question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    m_current.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    m_current.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    m_current.query = QUrlQuery(QString::fromLatin1(m_current.rawQuery));
    m_haveRequestLine = true;
    // Means no more than "no failure" here; next() goes on with the lines already buffered.
    return NeedMore;
}

// Chooses how the body is read once the empty line ends the head. Transfer-Encoding takes
// precedence over Content-Length, and with neither header the request has no body.
CHttpRequestParser::ENParseResult CHttpRequestParser::finishHead()
{
    const QByteArray transferEncoding = m_current.header("Transfer-Encoding");
    if (m_current.hasHeader("Transfer-Encoding")) {
        const QList<QByteArray> codings = transferEncoding.split(',');
        if (codings.last().trimmed().compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(400, "unsupported transfer coding");
        m_current.chunked = true;
        m_state = ChunkSize;
    } else if (m_current.hasHeader("Content-Length")) {
        QByteArray value;
        for (const auto& h : m_current.headers) {
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            // Repeated headers are accepted when their values agree: "5" and "5" pass, "5" and "6"
            // do not.
            if (!value.isNull() && h.second.trimmed() != value)
                return fail(400, "conflicting Content-Length");
            value = h.second.trimmed();
        }
        // Eighteen digits always fit into a qint64, so the conversion cannot overflow. The digit
        // check also refuses signs, which toLongLong() would accept.
        bool ok = value.size() <= 18 && !value.isEmpty();
        for (char c : value)
            ok = ok && c >= '0' && c <= '9';
        const qint64 length = ok ? value.toLongLong(&ok) : -1;
        if (!ok || length < 0)
            return fail(400, "malformed Content-Length");
        if (length > m_maxBodyBytes)
            return fail(413, "request body too large");
        m_remaining = length;
        m_state = length > 0 ? FixedBody : Done;
    } else {
        m_state = Done;
    }
    // A request without a body is already Done here and needs no go-ahead from the server.
    if (m_state != Done && HasConnectionToken(m_current.header("Expect"), "100-continue"))
        m_continueWanted = true;
    return NeedMore;
}

// Takes what is there, up to the end of the current body or chunk, so bytes of a following request
// are left alone.
void CHttpRequestParser::takeBodyBytes()
{
    const qint64 available = m_buffer.size() - m_pos;
    const int take = static_cast<int>(qMin(available, m_remaining));
    m_current.body.append(m_buffer.constData() + m_pos, take);
    m_pos += take;
    m_remaining -= take;
    // Removing the front of the buffer moves all the bytes behind it, so this waits until more
    // than 1 MiB has been consumed.
    if (m_pos > 1024 * 1024)
        compact();
}

CHttpRequestParser::ENParseResult CHttpRequestParser::next(STRecordedRequest* request)
{
    QByteArray line;
    for (;;) {
        switch (m_state) {
        case Error: return Failed;
        case Head:
            if (!takeLine(&line)) {
                // The unfinished line counts too; otherwise a line without an end could grow
                // without limit.
                if (m_headBytes + (m_buffer.size() - m_pos) > m_maxHeadBytes)
                    return fail(431, "request head too large");
                return NeedMore;
            }
            // The 2 stands for the line ending that takeLine() removed.
            m_headBytes += line.size() + 2;
            if (m_headBytes > m_maxHeadBytes)
                return fail(431, "request head too large");
            if (!m_haveRequestLine) {
                if (line.isEmpty())
                    continue; // stray empty lines between requests are allowed
                if (parseRequestLine(line) == Failed)
                    return Failed;
            } else if (line.isEmpty()) {
                if (finishHead() == Failed)
                    return Failed;
            } else if (line.at(0) == ' ' || line.at(0) == '\t') {
                // A continuation line needs a header to belong to. Its text is joined to that
                // header's value with one space.
                if (m_current.headers.isEmpty())
                    return fail(400, "malformed header");
                m_current.headers.last().second.append(' ').append(line.trimmed());
            } else {
                const int colon = line.indexOf(':');
                // Covers both a missing colon (-1) and an empty name (0).
                if (colon <= 0 || !IsToken(line.left(colon)))
                    return fail(400, "malformed header");
                m_current.headers.append(qMakePair(line.left(colon), line.mid(colon + 1).trimmed()));
            }
            break;
        case FixedBody:
            takeBodyBytes();
            if (m_remaining > 0)
                return NeedMore;
            m_state = Done;
            break;
        case ChunkSize: {
            if (!takeLine(&line)) {
                if (m_buffer.size() - m_pos > 1024)
                    return fail(400, "malformed chunk size");
                return NeedMore;
            }
            // Anything after a semicolon is a chunk extension and is ignored: "1A;x=y" means 26
            // bytes.
            const int semicolon = line.indexOf(';');
            const QByteArray hex = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
            // Fifteen hex digits stay below 2 to the power of 60, which fits into a qint64.
            bool ok = !hex.isEmpty() && hex.size() <= 15;
            const qint64 size = ok ? hex.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0)
                return fail(400, "malformed chunk size");
            // Subtracting avoids an overflow that adding the sizes could cause. With a limit of 10
            // and 6 bytes read, a chunk of 5 exceeds the remaining 4.
            if (size > m_maxBodyBytes - m_current.body.size())
                return fail(413, "request body too large");
            if (size == 0) {
                m_state = Trailers;
            } else {
                m_remaining = size;
                m_state = ChunkData;
            }
            break;
        }
        case ChunkData:
            takeBodyBytes();
            if (m_remaining > 0)
                return NeedMore;
            m_state = ChunkDataEnd;
            break;
        case ChunkDataEnd:
            if (!takeLine(&line)) {
                // Only a line ending may follow the chunk data, so more than two bytes without one
                // cannot become valid.
                if (m_buffer.size() - m_pos > 2)
                    return fail(400, "malformed chunk end");
                return NeedMore;
            }
            if (!line.isEmpty())
                return fail(400, "malformed chunk end");
            m_state = ChunkSize;
            break;
        // Trailer lines are read and dropped; they do not join the request's headers.
        case Trailers:
            if (!takeLine(&line)) {
                if (m_buffer.size() - m_pos > m_maxHeadBytes)
                    return fail(431, "trailers too large");
                return NeedMore;
            }
            if (line.isEmpty())
                m_state = Done;
            break;
        case Done:
            *request = m_current;
            m_current = STRecordedRequest();
            m_state = Head;
            m_haveRequestLine = false;
            m_headBytes = 0;
            m_remaining = 0;
            // A go-ahead nobody collected is pointless once the body is complete. The caller
            // therefore has to ask takeContinueWanted() after a NeedMore.
            m_continueWanted = false;
            compact();
            return Complete;
        }
    }
}
