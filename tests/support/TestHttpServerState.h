#pragma once

#include "RecordedRequest.h"
#include "TestHttpRoute.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <condition_variable>
#include <mutex>

// What the test thread and the server thread share: the routes and the request log.
// Every member function locks; nothing hands out references into the guarded data.
// (Standard primitives on purpose: ThreadSanitizer sees through them.)
class CTestHttpServerState
{
public:
    void setRoute(const QByteArray& method, const QString& path, const STRoute& route);
    void removeRoute(const QByteArray& method, const QString& path);
    void clearRoutes();
    void setDefaultRoute(const STRoute& route);

    // Picks the answer for a request and counts the call on its route.
    STResponse pickResponse(const QByteArray& method, const QString& path);

    void record(STRecordedRequest request);
    QList<STRecordedRequest> requests() const;
    int requestCount() const;
    void clearRequests();
    // Blocks until the log holds at least n requests or the deadline passes.
    bool waitForCount(int n, const QDeadlineTimer& deadline) const;
    // An eventfd that becomes readable whenever a request is recorded, for a waiter that must
    // keep its own event loop running; give it back with removeWakeFd (which closes it).
    int addWakeFd();
    void removeWakeFd(int fd);

    int newConnectionId();
    int connectionCount() const;
    void connectionClosed();
    int openConnectionCount() const;

private:
    struct STRouteEntry
    {
        QByteArray method; // upper case; "*" for any
        QString path;
        STRoute route;
        int calls = 0;
    };

    STRouteEntry* findRoute(const QByteArray& method, const QString& path);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<STRouteEntry> m_routes;
    STRouteEntry m_default;
    bool m_hasDefault = false;
    QList<STRecordedRequest> m_requests;
    int m_sequence = 0;
    int m_connections = 0;
    int m_openConnections = 0;
    QList<int> m_wakeFds;
};
