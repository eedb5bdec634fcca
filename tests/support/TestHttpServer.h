#pragma once

#include "RecordedRequest.h"
#include "TestHttpRoute.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>

class CTestHttpServerState;
class CTestHttpServerWorker;

// A scriptable HTTP/1.1 server on 127.0.0.1 for tests of network clients. It runs on its own
// thread with its own event loop, so it keeps answering while the test thread is blocked.
// Every member function may be called from the test thread at any time.
//
//   CTestHttpServer server;
//   QVERIFY(server.start());
//   server.setRoute("GET", "/voices", STResponse::Json(R"({"list":[]})"));
//   server.setRoute("POST", "/upload", STRoute::Sequence({STResponse::Status(503), STResponse::Json("{}")}));
//   … point the client at server.origin() …
//   QVERIFY(server.waitForRequests(1, 5000));
//   QCOMPARE(server.requests().first().query.queryItemValue("id"), QString("7"));
//
// Routes match on the percent-decoded path alone (the query is recorded, not matched); the
// method "*" (or an empty one) matches any method; a HEAD without its own route is answered
// like the GET. Unmatched requests get the default route, or 404.
class CTestHttpServer
{
public:
    CTestHttpServer();
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    bool start();
    void stop(); // drops every connection; routes and the request log stay
    bool isRunning() const;

    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:PORT"
    QUrl url(const QString& pathAndQuery) const;

    void setRoute(const QByteArray& method, const QString& path, const STRoute& route);
    void removeRoute(const QByteArray& method, const QString& path);
    void clearRoutes();
    void setDefaultRoute(const STRoute& route);

    QList<STRecordedRequest> requests() const;
    int requestCount() const;
    // The last request, or an empty one when there is none.
    STRecordedRequest lastRequest() const;
    // Waits until at least n requests were received; keeps the caller's event loop running
    // meanwhile, so it also serves GUI tests and clients on the test thread.
    bool waitForRequests(int n, int timeoutMs = 5000) const;
    void clearRequests();
    // TCP connections accepted since construction.
    int connectionCount() const;
    // TCP connections open right now (a client that leaks connections keeps this up).
    int openConnectionCount() const;

private:
    std::shared_ptr<CTestHttpServerState> m_state;
    mutable std::mutex m_lifecycle;
    CTestHttpServerWorker* m_worker = nullptr; // the server thread while running
    quint16 m_port = 0;
};
