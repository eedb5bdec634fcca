/*
 * Owns the server thread's worker and gives tests a thread-safe front to it. m_lifecycle guards
 * the worker pointer and the port, while routes, request log and connection counts live in the
 * shared state behind its own lock. Because that state is created with the server and not with the
 * worker, routes can be set before start() and the log read after stop().
 */
#include "TestHttpServer.h"

#include "TestHttpServerState.h"
#include "TestHttpServerWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

CTestHttpServer::CTestHttpServer()
    : m_state(std::make_shared<CTestHttpServerState>())
{}

CTestHttpServer::~CTestHttpServer()
{
    stop();
}

bool CTestHttpServer::start()
{
    std::lock_guard<std::mutex> lock(m_lifecycle);
    if (m_worker)
        return true;
    auto* worker = new CTestHttpServerWorker(m_state);
    const quint16 port = worker->startListening();
    // Port 0 means listening failed. The worker is joined before it is deleted, and m_worker stays
    // null so that start() can be tried again.
    if (port == 0) {
        worker->stopAndJoin();
        delete worker;
        return false;
    }
    m_worker = worker;
    m_port = port;
    return true;
}

void CTestHttpServer::stop()
{
    std::lock_guard<std::mutex> lock(m_lifecycle);
    if (!m_worker)
        return;
    m_worker->stopAndJoin();
    delete m_worker;
    m_worker = nullptr;
    m_port = 0;
}

bool CTestHttpServer::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_lifecycle);
    return m_worker != nullptr;
}

quint16 CTestHttpServer::port() const
{
    std::lock_guard<std::mutex> lock(m_lifecycle);
    return m_port;
}

QString CTestHttpServer::origin() const
{
    // port() takes m_lifecycle, which isn't recursive, so this must not be called with that lock
    // held. While stopped, the port in the result is 0.
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl CTestHttpServer::url(const QString& pathAndQuery) const
{
    // A missing leading slash is added: "voices?id=7" becomes "/voices?id=7" after the origin.
    QString tail = pathAndQuery;
    if (!tail.startsWith(QLatin1Char('/')))
        tail.prepend(QLatin1Char('/'));
    return QUrl(origin() + tail);
}

void CTestHttpServer::setRoute(const QByteArray& method, const QString& path, const STRoute& route)
{
    m_state->setRoute(method, path, route);
}

void CTestHttpServer::removeRoute(const QByteArray& method, const QString& path)
{
    m_state->removeRoute(method, path);
}

void CTestHttpServer::clearRoutes()
{
    m_state->clearRoutes();
}

void CTestHttpServer::setDefaultRoute(const STRoute& route)
{
    m_state->setDefaultRoute(route);
}

QList<STRecordedRequest> CTestHttpServer::requests() const
{
    return m_state->requests();
}

int CTestHttpServer::requestCount() const
{
    return m_state->requestCount();
}

STRecordedRequest CTestHttpServer::lastRequest() const
{
    // The check and last() use the same snapshot, so a clearRequests() in between can't leave
    // last() with an empty list.
    const QList<STRecordedRequest> all = m_state->requests();
    return all.isEmpty() ? STRecordedRequest() : all.last();
}

bool CTestHttpServer::waitForRequests(int n, int timeoutMs) const
{
    // QDeadlineTimer takes -1 as "forever"; clamped to 0, a negative timeout checks once and gives
    // up. The count starts over at clearRequests().
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    if (m_state->requestCount() >= n)
        return true;
    // Without an event loop to keep going, a plain wait on the log does.
    if (!QCoreApplication::instance())
        return m_state->waitForCount(n, deadline);

    // The caller's own clients must make progress meanwhile, so its event loop runs until the
    // server thread signals a new request (through an eventfd) or the deadline passes.
    const int fd = m_state->addWakeFd();
    if (fd < 0)
        return m_state->waitForCount(n, deadline);
    QEventLoop loop;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        quint64 count = 0;
        // Reading resets the eventfd to zero. Otherwise it would stay readable and the notifier
        // would keep firing while fewer than n requests are in.
        [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
        if (m_state->requestCount() >= n)
            loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
    if (m_state->requestCount() < n) // one may have come in before the fd was registered
        loop.exec();
    // The notifier must stop watching before removeWakeFd closes the descriptor.
    notifier.setEnabled(false);
    m_state->removeWakeFd(fd);
    // Counted afresh, because the loop also ends on the timeout.
    return m_state->requestCount() >= n;
}

void CTestHttpServer::clearRequests()
{
    m_state->clearRequests();
}

int CTestHttpServer::connectionCount() const
{
    return m_state->connectionCount();
}

int CTestHttpServer::openConnectionCount() const
{
    return m_state->openConnectionCount();
}
