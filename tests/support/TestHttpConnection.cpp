/*
 * Serves one client socket of the test server, one request at a time. Incoming bytes go to the
 * parser; processNext takes a complete request, picks its scripted answer from the shared state,
 * records it, and has sendResponse write the answer at once or after the delay timer.
 * finishResponse then closes the socket or goes back to processNext for input buffered meanwhile.
 * m_busy, m_silent and m_closing steer this: while one of them is set, processNext takes no new
 * request.
 */
#include "TestHttpConnection.h"

#include "MultipartParser.h"
#include "TestHttpServerState.h"

#include <QTcpSocket>

namespace {

constexpr int StreamChunkBytes = 64 * 1024;
// Streamed bodies are topped up only while less than this waits in the socket's buffer, so a huge
// answer needs little memory. One more chunk may go on top, which keeps the buffer below 320 KiB.
constexpr qint64 StreamHighWaterBytes = 256 * 1024;

// Codes outside the table get a neutral word: 418 goes out as "418 Status" unless the response
// sets its own reason.
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// HTTP gives 1xx, 204 and 304 answers no body, so sendResponse adds no Content-Length of its own
// for them and stops after the headers.
bool StatusAllowsBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

} // namespace

CTestHttpConnection::CTestHttpConnection(QTcpSocket* socket, int connectionId,
                                         std::shared_ptr<CTestHttpServerState> state, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_connectionId(connectionId)
    , m_state(std::move(state))
{
    m_socket->setParent(this);
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &CTestHttpConnection::SlotDelayElapsed);
    connect(m_socket, &QTcpSocket::readyRead, this, &CTestHttpConnection::SlotReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &CTestHttpConnection::SlotBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &CTestHttpConnection::SlotDisconnected);
    // Bytes that arrived before readyRead was connected may raise no further signal. Without this
    // call, a client that has already sent its whole request could wait in vain.
    if (m_socket->bytesAvailable() > 0)
        SlotReadyRead();
}

CTestHttpConnection::~CTestHttpConnection()
{
    // Counterpart of newConnectionId. After a disconnect the open count falls only when the event
    // loop carries out deleteLater, not at the disconnect itself.
    m_state->connectionClosed();
}

void CTestHttpConnection::abort()
{
    m_delay.stop();
    m_silent = true;
    m_socket->abort();
}

void CTestHttpConnection::SlotReadyRead()
{
    // Read before the silent check, so the socket's buffer is drained even when the bytes are
    // dropped. During an answer the bytes just collect in the parser until finishResponse asks for
    // the next request.
    const QByteArray data = m_socket->readAll();
    if (m_silent)
        return; // a connection that never answers also ignores what follows
    m_parser.append(data);
    processNext();
}

void CTestHttpConnection::SlotDisconnected()
{
    m_delay.stop();
    m_silent = true;
    deleteLater();
}

void CTestHttpConnection::processNext()
{
    while (!m_busy && !m_silent && !m_closing) {
        STRecordedRequest request;
        const CHttpRequestParser::ENParseResult result = m_parser.next(&request);
        // Must come before the NeedMore return: a client waiting for 100 Continue may hold its
        // body back, and the request stays incomplete until that body arrives.
        if (m_parser.takeContinueWanted())
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (result == CHttpRequestParser::NeedMore)
            return;
        if (result == CHttpRequestParser::Failed) {
            sendError(m_parser.errorStatus(), m_parser.errorText());
            return;
        }

        request.connectionId = m_connectionId;
        CMultipartParser::AttachParts(&request);
        // The answer is fixed before the request is recorded, so a test woken by the log can
        // change the routes without affecting this request. Recording in turn precedes the answer,
        // so a client that has its answer also finds its request in the log, and delayed or
        // unanswered requests are logged too.
        m_response = m_state->pickResponse(request.method, request.path);
        m_headRequest = request.method.compare("HEAD", Qt::CaseInsensitive) == 0;
        // Set before the answer is built so that its Connection header says close. This request is
        // still answered; later pipelined ones are not.
        if (CHttpRequestParser::ClientWantsClose(request))
            m_closing = true;
        m_state->record(request);

        m_busy = true;
        if (m_response.neverAnswer) {
            m_silent = true;
            return;
        }
        if (m_response.delayMs > 0) {
            m_delay.start(m_response.delayMs);
            return;
        }
        sendResponse();
    }
}

void CTestHttpConnection::SlotDelayElapsed()
{
    if (m_busy && !m_silent)
        sendResponse();
}

void CTestHttpConnection::sendError(int status, const QByteArray& text)
{
    // Both flags stay set because finishResponse is bypassed: after a parse error the rest of the
    // input has no known request boundary. The failed request is neither matched to a route nor
    // recorded.
    m_busy = true;
    m_closing = true;
    const QByteArray body = text + '\n';
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    head += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head + body);
    m_socket->disconnectFromHost();
}

void CTestHttpConnection::sendResponse()
{
    // A reference into m_response, which finishResponse resets and the next request may overwrite,
    // so each branch returns right after that call without touching r again.
    const STResponse& r = m_response;
    if (r.isRaw) {
        m_socket->write(r.raw);
        m_closing = true;
        finishResponse();
        return;
    }

    const bool bodyAllowed = StatusAllowsBody(r.status);
    const bool streamed = r.streamedBodyBytes >= 0;
    const qint64 bodyLength = streamed ? r.streamedBodyBytes : r.body.size();
    // A stalled answer must keep its connection, so it doesn't set m_closing here. A stream
    // without a declared length has to close, since the close is what marks the end of its body.
    if (r.closeConnection || (streamed && !r.declareStreamedLength) || r.partialBodyBytes >= 0)
        m_closing = m_closing || !r.stallMidBody;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' '
                      + (r.reason.isEmpty() ? ReasonPhrase(r.status) : r.reason) + "\r\n";
    for (const auto& h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    const bool declareLength = !streamed || r.declareStreamedLength;
    // The length is that of the full body even if less is sent: CloseMidBody with 1000 bytes and a
    // limit of 100 declares 1000, sends 100 and closes. A scripted Content-Length or
    // Transfer-Encoding header takes precedence.
    if (bodyAllowed && declareLength && !r.hasHeader("Content-Length") && !r.hasHeader("Transfer-Encoding"))
        head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    if (!r.hasHeader("Connection"))
        head += m_closing ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    m_socket->write(head);

    if (!bodyAllowed || m_headRequest) {
        finishResponse();
        return;
    }
    if (r.partialBodyBytes >= 0) {
        m_socket->write(r.body.left(static_cast<int>(r.partialBodyBytes)));
        if (r.stallMidBody) {
            m_silent = true; // stay connected, say nothing more
            return;
        }
        finishResponse();
        return;
    }
    if (streamed) {
        m_streamRemaining = r.streamedBodyBytes;
        pumpStream();
        return;
    }
    m_socket->write(r.body);
    finishResponse();
}

// Writes filler until the buffer is full enough, then returns; SlotBytesWritten resumes it as the
// socket drains. A stream of 150000 bytes goes out as 65536, 65536 and 18928. A length of 0 skips
// the loop and finishes at once.
void CTestHttpConnection::pumpStream()
{
    static const QByteArray filler(StreamChunkBytes, 'x');
    while (m_streamRemaining > 0 && m_socket->bytesToWrite() < StreamHighWaterBytes
           && m_socket->state() == QAbstractSocket::ConnectedState) {
        const int n = static_cast<int>(qMin<qint64>(m_streamRemaining, StreamChunkBytes));
        const qint64 written = m_socket->write(filler.constData(), n);
        if (written <= 0)
            return;
        m_streamRemaining -= written;
    }
    if (m_streamRemaining == 0 && m_busy)
        finishResponse();
}

void CTestHttpConnection::SlotBytesWritten()
{
    // The signal also fires for headers and ordinary bodies, where nothing remains to be streamed.
    if (m_busy && m_streamRemaining > 0)
        pumpStream();
}

void CTestHttpConnection::finishResponse()
{
    m_busy = false;
    m_streamRemaining = 0;
    m_response = STResponse();
    if (m_closing) {
        // Bytes still in the buffer are sent before the socket closes, so the answer isn't cut
        // short here.
        m_socket->disconnectFromHost();
        return;
    }
    // The next pipelined request may already be buffered.
    processNext();
}
