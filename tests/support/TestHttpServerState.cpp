/*
 * Holds what the test thread and the server thread share: routes, the request log and the
 * connection counts, all under one mutex. For each request a connection calls pickResponse, which
 * finds the best route and advances its call counter, then record, which logs the request and
 * wakes waiters. Waiters either block in waitForCount or register an eventfd that an event loop
 * can watch.
 */
#include "TestHttpServerState.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace {

// Makes "get" and "GET" the same key and turns an empty method into "*". Set, remove and lookup
// all use it, so they agree on the key.
QByteArray NormalMethod(const QByteArray& method)
{
    return method.isEmpty() ? QByteArray("*") : method.toUpper();
}

} // namespace

void CTestHttpServerState::setRoute(const QByteArray& method, const QString& path, const STRoute& route)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const QByteArray m = NormalMethod(method);
    for (auto& entry : m_routes) {
        if (entry.method == m && entry.path == path) {
            // Replacing a route restarts its sequence at the first response. The key is method and
            // path only, so an exact route also replaces a prefix route with the same path.
            entry.route = route;
            entry.calls = 0;
            return;
        }
    }
    STRouteEntry entry;
    entry.method = m;
    entry.path = path;
    entry.route = route;
    m_routes.append(entry);
}

void CTestHttpServerState::removeRoute(const QByteArray& method, const QString& path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const QByteArray m = NormalMethod(method);
    for (int i = 0; i < m_routes.size(); ++i) {
        if (m_routes.at(i).method == m && m_routes.at(i).path == path) {
            m_routes.removeAt(i);
            return;
        }
    }
}

void CTestHttpServerState::clearRoutes()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_routes.clear();
    // The default route goes too, so unmatched requests get 404 again.
    m_hasDefault = false;
    m_default = STRouteEntry();
}

void CTestHttpServerState::setDefaultRoute(const STRoute& route)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_default.route = route;
    m_default.calls = 0;
    m_hasDefault = true;
}

// Takes no lock itself: the caller must hold m_mutex and use the pointer only while holding it,
// since it points into m_routes.
CTestHttpServerState::STRouteEntry* CTestHttpServerState::findRoute(const QByteArray& method, const QString& path)
{
    // Exact paths beat prefixes, longer prefixes beat shorter ones, a named method beats "*".
    STRouteEntry* best = nullptr;
    // Doubling the length leaves room for the method's extra point, so one more matching character
    // outweighs a named method. For GET /api/v1/x, a "*" prefix /api/v1 scores 14 and beats a GET
    // prefix /api with 9; an exact path starts at 4000000. An empty prefix scores at least 0 and
    // so still matches.
    int bestScore = -1;
    for (auto& entry : m_routes) {
        if (entry.method != method && entry.method != "*")
            continue;
        int score = -1;
        if (entry.path == path)
            score = 4 * 1000000;
        else if (entry.route.prefixMatch && path.startsWith(entry.path))
            score = 2 * entry.path.size();
        if (score < 0)
            continue;
        if (entry.method == method)
            score += 1;
        if (score > bestScore) {
            best = &entry;
            bestScore = score;
        }
    }
    return best;
}

STResponse CTestHttpServerState::pickResponse(const QByteArray& method, const QString& path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const QByteArray m = NormalMethod(method);
    STRouteEntry* entry = findRoute(m, path);
    if (!entry && m == "HEAD")
        entry = findRoute("GET", path); // a HEAD is answered like its GET, without the body
    if (!entry && m_hasDefault)
        entry = &m_default;
    if (!entry)
        return STResponse::Status(404, "not found\n");
    // The counter belongs to the entry, so a HEAD answered through its GET route also moves that
    // route's sequence on. The default route likewise has one counter for all unmatched paths.
    return entry->route.responseForCall(entry->calls++);
}

void CTestHttpServerState::record(STRecordedRequest request)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // clearRequests() doesn't reset the numbering: after three requests and a clear, the next one
    // is number 4.
    request.sequence = ++m_sequence;
    m_requests.append(request);
    m_changed.notify_all();
    // Written under the lock, so removeWakeFd can't close a descriptor between its lookup here and
    // the write.
    for (const int fd : qAsConst(m_wakeFds)) {
        const quint64 one = 1;
        // A full counter already means "readable", so a failed write loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
}

QList<STRecordedRequest> CTestHttpServerState::requests() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A list of its own, not a shared copy: the server thread appends to m_requests in place
    // once the caller has dropped its copy, and the reference count that orders the two is
    // read inside Qt, where the race detector cannot see it. The requests themselves are never
    // changed once recorded.
    QList<STRecordedRequest> copy;
    copy.reserve(m_requests.size());
    for (const STRecordedRequest& request : m_requests)
        copy.append(request);
    return copy;
}

int CTestHttpServerState::requestCount() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void CTestHttpServerState::clearRequests()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.clear();
}

bool CTestHttpServerState::waitForCount(int n, const QDeadlineTimer& deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait releases the mutex so that record() can append. The predicate covers spurious
    // wakeups and requests already logged, and its value at the deadline is the result.
    return m_changed.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(),
                                [this, n] { return m_requests.size() >= n; });
}

int CTestHttpServerState::addWakeFd()
{
    // Non-blocking, so a full counter can't hold up record() while it has the mutex.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return -1;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeFds.append(fd);
    return fd;
}

void CTestHttpServerState::removeWakeFd(int fd)
{
    {
        // Taken off the list before it is closed; otherwise record() could write to a number the
        // system has since given to another file.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeFds.removeAll(fd);
    }
    if (fd >= 0)
        ::close(fd);
}

int CTestHttpServerState::newConnectionId()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_openConnections;
    // Ids start at 1 and aren't reused, because connectionClosed() lowers only the open count. The
    // latest id thus equals the total accepted.
    return ++m_connections;
}

void CTestHttpServerState::connectionClosed()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_openConnections;
}

int CTestHttpServerState::openConnectionCount() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_openConnections;
}

int CTestHttpServerState::connectionCount() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_connections;
}
