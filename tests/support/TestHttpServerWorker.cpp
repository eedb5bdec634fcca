/*
 * Runs a loopback TCP listener and its connections on one std::thread. startListening blocks until
 * run has published the port under m_mutex, then run spins its event loop until a 5 ms timer sees
 * the atomic flag set by stopAndJoin. Connections and listener are destroyed on that same thread
 * before the join returns.
 */
#include "TestHttpServerWorker.h"

#include "TestHttpConnection.h"
#include "TestHttpServerState.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

CTestHttpServerWorker::CTestHttpServerWorker(std::shared_ptr<CTestHttpServerState> state)
    : m_state(std::move(state))
{}

CTestHttpServerWorker::~CTestHttpServerWorker()
{
    stopAndJoin();
}

quint16 CTestHttpServerWorker::startListening()
{
    // While the thread is unjoined, a repeated call starts nothing and returns the stored port, 0
    // if listening failed.
    if (m_thread.joinable())
        return m_port;
    m_thread = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a notify that arrives before this wait begins.
    m_changed.wait(lock, [this] { return m_ready; });
    return m_port;
}

void CTestHttpServerWorker::stopAndJoin()
{
    if (!m_thread.joinable())
        return;
    m_stopRequested = true; // the loop looks every few milliseconds
    m_thread.join();
}

void CTestHttpServerWorker::run()
{
    const std::shared_ptr<CTestHttpServerState> state = m_state;
    QEventLoop loop;
    QObject root; // parent of the listener and every connection
    auto* server = new QTcpServer(&root);
    server->setMaxPendingConnections(1000);
    QObject::connect(server, &QTcpServer::newConnection, &root, [server, &root, state] {
        while (QTcpSocket* socket = server->nextPendingConnection())
            new CTestHttpConnection(socket, state->newConnectionId(), state, &root);
    });
    const bool listening = server->listen(QHostAddress::LocalHost, 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_port = listening ? server->serverPort() : 0;
        m_ready = true;
    }
    m_changed.notify_all();

    if (listening) {
        QTimer stopCheck;
        QObject::connect(&stopCheck, &QTimer::timeout, &loop, [this, &loop] {
            if (m_stopRequested)
                loop.quit();
        });
        stopCheck.start(5);
        loop.exec();
    }

    // Sockets from nextPendingConnection start out as children of the server, so the connections
    // go first.
    const auto connections = root.findChildren<CTestHttpConnection*>(QString(), Qt::FindDirectChildrenOnly);
    for (CTestHttpConnection* connection : connections)
        connection->abort();
    qDeleteAll(connections);
    delete server;
}
