#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// Serves the paths of the outside services on 127.0.0.1 with plausible answers. One request
// per connection; every request is printed as one line on standard output.
class CStandInServer : public QObject
{
    Q_OBJECT

public:
    struct STOptions
    {
        quint16 port = 0;
        QByteArray countryCode = "US"; // what the IP-location service answers
    };

    explicit CStandInServer(const STOptions& options, QObject* parent = nullptr);

    bool Listen();
    quint16 Port() const;

    struct STRequest
    {
        QByteArray method;
        QByteArray path;
        QByteArray query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct STResponse
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    // Answers one request; public so the routing can be checked without sockets.
    STResponse Answer(const STRequest& request) const;

    // Largest request the stand-in reads.
    static constexpr qint64 kMaxRequestBytes = 64 * 1024 * 1024;

private:
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket);

    STOptions m_options;
    QTcpServer m_server;
};
