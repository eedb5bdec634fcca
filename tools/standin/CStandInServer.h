#pragma once

#include "RecordedRequest.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <memory>

class QTcpSocket;

// Serves the paths of the outside services on 127.0.0.1 with plausible answers. One request
// per connection; every request is printed as one line on standard output.
class CStandInServer : public QObject
{
    Q_OBJECT

public:
    // What the job paths remember between requests.
    struct STJobState
    {
        int coverUploads = 0; // cover uploads received so far
        QStringList queue;    // e-mail addresses waiting, first in line first
        // Queued covers (coverQueuePosition): the position each address hears next. An address
        // that has heard 0 is admitted: its next upload gets the cover.
        QHash<QString, int> coverQueue;
        QSet<QString> coverAdmitted;
    };

    // Largest request body the stand-in reads by default (uploads of songs are tens of MiB).
    static constexpr qint64 kMaxRequestBytes = 64 * 1024 * 1024;

    struct STOptions
    {
        quint16 port = 0;
        QByteArray countryCode = "US"; // what the IP-location service answers
        // How the uninstaller's configuration service answers (--uninstall-config).
        enum class EConfigMode { Normal, Failing, Empty, Slow, NoProducts };
        EConfigMode configMode = EConfigMode::Normal;
        // The cover path: how it answers, so every path of a job can be tried.
        int coverDelayMs = 1500;  // a cover takes this long at least
        int coverFailures = 0;    // the first N uploads fail with HTTP 500
        bool coverRefuse = false; // "data": "" with "message" and "status"
        // 0 or more: an upload gets "data": null with this "position"; the position requests
        // then count down to 0, and the next upload gets the cover.
        int coverQueuePosition = -1;
        bool coverNeverAnswer = false; // keep the connection open and say nothing
        // Previews are never answered (--preview-stall), so a player's loading deadline can be tried.
        bool previewStall = false;
        // Largest request body read (--max-request-bytes); a larger one is refused with 413.
        qint64 maxRequestBytes = kMaxRequestBytes;
        std::shared_ptr<STJobState> jobs = std::make_shared<STJobState>();
    };

    struct STResponse
    {
        STResponse() = default;
        // Keeps the short form {status, content type, body} of plain answers.
        STResponse(int status_, QByteArray contentType_ = "application/json", QByteArray body_ = QByteArray())
            : status(status_)
            , contentType(std::move(contentType_))
            , body(std::move(body_))
        {}

        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        int delayMs = 0;          // answer this much later
        bool neverAnswer = false; // keep the connection open and silent
        // Makes the answer later (e.g. when a child process is done) and hands it to the
        // function it is given, exactly once, on the server's thread. The function may be
        // called after the client has gone; the answer is dropped then.
        std::function<void(std::function<void(const STResponse&)>)> deferred;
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

    // Listens on 127.0.0.1; from then on every address the stand-in hands out (portraits,
    // previews) names the port it really listens on, also when it was asked for any free one.
    bool Listen();
    quint16 Port() const;
    // "http://127.0.0.1:<port>"; empty before Listen.
    QString Origin() const;

    // Answers one request; public so the routing can be checked without sockets.
    STResponse Answer(const STRecordedRequest& request) const;

    // A connection that sends nothing for this long is dropped.
    static constexpr int kIdleMs = 60 * 1000;

private:
    struct STConnection;
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket, STConnection& connection);
    // One printed line per request: "<method> <target> -> <outcome> (<n> bytes in)".
    struct STLogLine
    {
        QByteArray head;
        QByteArray tail;
        void Print(const QByteArray& outcome) const;
    };
    void Send(QTcpSocket* socket, const STResponse& response, const STLogLine& line);

    STOptions m_options;
    QTcpServer m_server;
};
