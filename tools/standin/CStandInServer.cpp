/*
 * Answers HTTP requests on the loopback address, one per connection, from a single event loop.
 * Bytes from a socket go into that connection's parser; once it reports a whole request, the
 * request becomes a response and a log line, which Send prints and then writes out or holds back.
 * Deferred and delayed responses come back into Send later. A timer owned by the socket drops
 * quiet clients, and Send stops it for answers that are meant to take time. Listen has to succeed
 * before a connection can arrive.
 */
#include "CStandInServer.h"

#include "HttpRequestParser.h"
#include "MultipartParser.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// A status without a case still gets a phrase: the 503 for a preview in the making goes out as
// "HTTP/1.1 503 Status".
const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

void Reply(QTcpSocket* socket, const CStandInServer::STResponse& r)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + ReasonPhrase(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    socket->write(out);
    // Closes once the bytes queued by write have gone out; abort would throw them away.
    socket->disconnectFromHost();
}

} // namespace

void CStandInServer::STLogLine::Print(const QByteArray& outcome) const
{
    std::printf("%s -> %s%s\n", head.constData(), outcome.constData(), tail.constData());
    std::fflush(stdout);
}

// What one connection has read so far.
struct CStandInServer::STConnection
{
    explicit STConnection(qint64 maxBodyBytes)
        : parser(maxBodyBytes)
    {}
    CHttpRequestParser parser;
    bool answered = false;
};

CStandInServer::CStandInServer(const STOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CStandInServer::OnNewConnection);
}

bool CStandInServer::Listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, m_options.port))
        return false;
    // With port 0 the system picks a free one. The real number is stored back because the
    // catalogue's Origin takes a port of 0 as not listening.
    m_options.port = m_server.serverPort();
    return true;
}

QString CStandInServer::Origin() const
{
    return m_server.isListening() ? QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) : QString();
}

quint16 CStandInServer::Port() const
{
    return m_server.serverPort();
}

void CStandInServer::OnNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The state lives as long as the connection's handlers do.
        auto connection = std::make_shared<STConnection>(m_options.maxRequestBytes);
        // A client that goes quiet mid-request does not hold its connection for ever.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        idle->start(kIdleMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection, idle] {
            idle->start(kIdleMs);
            OnReadyRead(socket, *connection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CStandInServer::OnReadyRead(QTcpSocket* socket, STConnection& connection)
{
    const QByteArray data = socket->readAll();
    if (connection.answered)
        return; // one request per connection; whatever follows is dropped
    CHttpRequestParser& parser = connection.parser;
    parser.append(data);
    STRecordedRequest request;
    const CHttpRequestParser::ENParseResult result = parser.next(&request);
    // A client may hold its body back until it hears this, so it goes out before the return for an
    // unfinished request.
    if (parser.takeContinueWanted())
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (result == CHttpRequestParser::NeedMore)
        return;
    // Set before the answer exists, so bytes arriving during a deferred or delayed answer cannot
    // start a second one.
    connection.answered = true;
    if (result == CHttpRequestParser::Failed) {
        Reply(socket, {parser.errorStatus(), "text/plain", parser.errorText() + '\n'});
        return;
    }

    CMultipartParser::AttachParts(&request); // uploads come as form data
    const STResponse response = Answer(request);
    // Printed as "<method> <target> -> <status> (<n> bytes in)".
    const STLogLine line{request.method + ' ' + request.rawTarget,
                         " (" + QByteArray::number(request.body.size()) + " bytes in)"};
    Send(socket, response, line);
}

// May run more than once for one request. A deferred answer beats neverAnswer, which beats
// delayMs; a deferred one prints "later" now and its own outcome when it comes back through here.
void CStandInServer::Send(QTcpSocket* socket, const STResponse& response, const STLogLine& line)
{
    const QPointer<QTcpSocket> guarded(socket);
    if (response.deferred) {
        line.Print("later");
        // Whatever makes the answer keeps the connection waiting for it.
        if (auto* idle = socket->findChild<QTimer*>())
            idle->stop();
        response.deferred([this, guarded, line](const STResponse& later) {
            if (guarded)
                Send(guarded, later, line);
        });
        return;
    }
    if (response.neverAnswer) {
        line.Print("no answer");
        if (auto* idle = socket->findChild<QTimer*>())
            idle->stop();
        return;
    }
    if (response.delayMs > 0) {
        if (auto* idle = socket->findChild<QTimer*>())
            idle->stop();
        STResponse now = response;
        // Without this the second pass would find the delay again and put the answer off for ever.
        now.delayMs = 0;
        QTimer::singleShot(response.delayMs, socket, [this, guarded, now, line]() {
            if (guarded)
                Send(guarded, now, line);
        });
        return;
    }
    line.Print(QByteArray::number(response.status));
    Reply(socket, response);
}
