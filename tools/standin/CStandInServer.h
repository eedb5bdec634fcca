#pragma once

#include "RecordedRequest.h"

#include <QByteArray>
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
        // How the uninstaller's configuration service answers (--uninstall-config).
        enum class EConfigMode { Normal, Failing, Empty, Slow, NoProducts };
        EConfigMode configMode = EConfigMode::Normal;
    };

    struct STResponse
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        int delayMs = 0; // answer only after this long (a slow service)
    };

    // One service path and what answers it. A path ending in '*' matches every path that
    // starts with the part before it; an exact row beats a prefix, a longer prefix a shorter.
    using Handler = STResponse (*)(const STRecordedRequest& request, const STOptions& options);
    struct STRoute
    {
        const char* path;
        Handler handler;
    };
    static const QList<STRoute>& Routes();

    explicit CStandInServer(const STOptions& options, QObject* parent = nullptr);

    bool Listen();
    quint16 Port() const;

    // Answers one request; public so the routing can be checked without sockets.
    STResponse Answer(const STRecordedRequest& request) const;

    // Largest request body the stand-in reads (uploads of songs are tens of MiB).
    static constexpr qint64 kMaxRequestBytes = 64 * 1024 * 1024;
    // A connection that sends nothing for this long is dropped.
    static constexpr int kIdleMs = 60 * 1000;

private:
    struct STConnection;
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket, STConnection& connection);

    STOptions m_options;
    QTcpServer m_server;
};
