#include "CStandInServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrlQuery>

#include <cstdio>

namespace {

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    default: return "Status";
    }
}

QByteArray JsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

CStandInServer::CStandInServer(const STOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CStandInServer::OnNewConnection);
}

bool CStandInServer::Listen()
{
    return m_server.listen(QHostAddress::LocalHost, m_options.port);
}

quint16 CStandInServer::Port() const
{
    return m_server.serverPort();
}

CStandInServer::STResponse CStandInServer::Answer(const STRequest& request) const
{
    STResponse response;
    if (request.path == "/api/tool/ip_info") {
        QJsonObject data{{QStringLiteral("country"),
                          m_options.countryCode == "CN" ? QStringLiteral("China") : QStringLiteral("Somewhere")},
                         {QStringLiteral("regionName"), QStringLiteral("Region")},
                         {QStringLiteral("city"), QStringLiteral("City")},
                         {QStringLiteral("countryCode"), QString::fromLatin1(m_options.countryCode)}};
        response.body = JsonBody({{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}});
        return response;
    }
    if (request.path == "/mp/collect") {
        // Analytics events are recorded (printed) and accepted as the real endpoint does.
        response.status = 204;
        response.contentType.clear();
        return response;
    }
    if (request.path == "/v2/verinfo") {
        response.body = JsonBody({{QStringLiteral("code"), 0}, {QStringLiteral("update"), false}});
        return response;
    }
    response.status = 404;
    response.body = JsonBody({{QStringLiteral("code"), 404}, {QStringLiteral("msg"), QStringLiteral("not found")}});
    return response;
}

void CStandInServer::OnNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void CStandInServer::OnReadyRead(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const auto reply = [socket](const STResponse& r) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + ReasonPhrase(r.status) + "\r\n";
        if (!r.contentType.isEmpty())
            out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
        socket->write(out);
        socket->disconnectFromHost();
    };

    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > 64 * 1024)
            reply({400, "text/plain", "header too large"});
        else
            socket->setProperty("buffer", buffer);
        return;
    }

    STRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 2) {
        reply({400, "text/plain", "bad request line"});
        return;
    }
    request.method = first.at(0);
    const QByteArray target = first.at(1);
    const int q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    bool ok = true;
    const qint64 length = request.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxRequestBytes) {
        reply({413, "text/plain", "request too large"});
        return;
    }
    if (buffer.size() - headerEnd - 4 < length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    request.body = buffer.mid(headerEnd + 4, static_cast<int>(length));
    socket->setProperty("buffer", QByteArray());

    const STResponse response = Answer(request);
    std::printf("%s %s%s%s -> %d (%lld bytes in)\n", request.method.constData(), request.path.constData(),
                request.query.isEmpty() ? "" : "?", request.query.constData(), response.status,
                static_cast<long long>(request.body.size()));
    std::fflush(stdout);
    reply(response);
}
