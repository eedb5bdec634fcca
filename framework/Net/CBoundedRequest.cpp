#include "CBoundedRequest.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QThread>
#include <QThreadStorage>

#ifndef QT_NO_SSL
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <atomic>

namespace {

bool IsSuccess(int status)
{
    return status >= 200 && status < 300;
}

bool IsRedirectError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError;
}

const int kResultTypeId = qRegisterMetaType<CBoundedRequest::STResult>("CBoundedRequest::STResult");

// Left unbounded, Qt's transfer thread reads the socket as fast as the server sends and queues
// all of it for this thread: an endless body grew by hundreds of megabytes before the cap was
// even looked at. With a bound it stops reading until this thread has taken what it holds.
constexpr qint64 kReadBufferBytes = 512 * 1024;

// The calling thread's shared manager, for looking it up. The application thread's belongs to
// the application object; any other thread's to WorkerManagers().
thread_local QPointer<QNetworkAccessManager> t_threadManager;

// The shared managers of the other threads. Qt deletes what a QThreadStorage holds on the thread
// itself as it ends (after the deletions posted there), for the threads it started and those it
// adopted alike. Unlike a connection to the thread's finished signal, this leaves the thread
// object alone: that object belongs to the thread that made it, which deletes it once the join
// returns, and the ending thread must not be reading it then.
QThreadStorage<QNetworkAccessManager*>& WorkerManagers()
{
    static QThreadStorage<QNetworkAccessManager*> managers;
    return managers;
}

// Set while the application object ends and takes its thread's shared manager along.
std::atomic<bool> g_bApplicationManagerEnding{false};

// Runs first thing in the application object's destructor, while Qt's network classes still
// work: afterwards the manager's own transfer thread would be torn down beside a half-gone
// application.
void ReleaseApplicationManager()
{
    QNetworkAccessManager* manager = t_threadManager.data();
    if (!manager)
        return;
    g_bApplicationManagerEnding.store(true);
    delete manager;
    g_bApplicationManagerEnding.store(false);
}

} // namespace

QByteArray CBoundedRequest::STResult::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

QString CBoundedRequest::FailureName(EFailure failure)
{
    switch (failure) {
    case EFailure::None: return QStringLiteral("none");
    case EFailure::Network: return QStringLiteral("network");
    case EFailure::HttpStatus: return QStringLiteral("HTTP status");
    case EFailure::TooLarge: return QStringLiteral("too large");
    case EFailure::RedirectRefused: return QStringLiteral("redirect refused");
    case EFailure::TimedOut: return QStringLiteral("timed out");
    case EFailure::LocalWrite: return QStringLiteral("local write");
    }
    return QString();
}

CBoundedRequest::CBoundedRequest(QNetworkAccessManager* manager, const STLimits& limits, QObject* parent)
    : QObject(parent)
    , m_pManager(manager)
    , m_limits(limits)
{
    Q_UNUSED(kResultTypeId)
    m_limits.deadlineMs = qMax(1, m_limits.deadlineMs);
    m_limits.maxBodyBytes = qMax<qint64>(0, m_limits.maxBodyBytes);
    m_limits.maxRedirects = qMax(0, m_limits.maxRedirects);
    m_limits.idleMs = qMax(0, m_limits.idleMs);
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &CBoundedRequest::SlotDeadline);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this]() {
        if (!m_bDone)
            Fail(EFailure::TimedOut, QStringLiteral("no data for %1 ms").arg(m_limits.idleMs));
    });
}

QNetworkAccessManager* CBoundedRequest::ThreadManager()
{
    if (t_threadManager)
        return t_threadManager;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    const bool applicationThread = application->thread() == QThread::currentThread();
    auto* manager = new QNetworkAccessManager(applicationThread ? application : nullptr);
    if (applicationThread) {
        // Each application object runs the routines added for it once.
        qAddPostRoutine(&ReleaseApplicationManager);
    } else {
        WorkerManagers().setLocalData(manager);
    }
    t_threadManager = manager;
    return manager;
}

bool CBoundedRequest::Wait(CBoundedRequest* request, STResult* result, QEventLoop::ProcessEventsFlags flags,
                           int maxWaitMs)
{
    if (!request)
        return false;
    if (request->thread() != QThread::currentThread()) {
        qWarning("CBoundedRequest: a request is waited for on its own thread");
        return false;
    }
    // Not started, or already over: nothing is coming.
    if (!request->m_bStarted || request->m_bDone || request->m_pWaitLoop) {
        if (!request->m_pWaitLoop)
            delete request;
        return false;
    }
    if (maxWaitMs >= 0 && request->m_deadline.remainingTime() > maxWaitMs) {
        request->m_nCutDeadlineMs = maxWaitMs;
        request->m_deadline.start(maxWaitMs);
    }

    QEventLoop loop;
    bool answered = false;
    QPointer<CBoundedRequest> alive(request);
    connect(request, &CBoundedRequest::Finished, &loop, [&](const STResult& answer) {
        answered = true;
        if (result)
            *result = answer;
        loop.quit();
    });
    // Deleted by its owner meanwhile; an Abort quits the loop itself.
    connect(request, &QObject::destroyed, &loop, &QEventLoop::quit);
    request->m_pWaitLoop = &loop;
    loop.exec(flags);
    // Deleted here rather than later: a thread without an event loop of its own would keep it
    // until the thread ends.
    delete alive.data();
    return answered;
}

CBoundedRequest::~CBoundedRequest()
{
    m_bDone = true;
    EndTransfer();
}

bool CBoundedRequest::Get(const QNetworkRequest& request)
{
    return Start(QByteArrayLiteral("GET"), request, nullptr, nullptr, nullptr);
}

bool CBoundedRequest::Post(const QNetworkRequest& request, const QByteArray& body)
{
    return Start(QByteArrayLiteral("POST"), request, &body, nullptr, nullptr);
}

bool CBoundedRequest::Post(const QNetworkRequest& request, QIODevice* body)
{
    return Start(QByteArrayLiteral("POST"), request, nullptr, body, nullptr);
}

bool CBoundedRequest::Post(const QNetworkRequest& request, QHttpMultiPart* body)
{
    return Start(QByteArrayLiteral("POST"), request, nullptr, nullptr, body);
}

bool CBoundedRequest::Head(const QNetworkRequest& request)
{
    return Start(QByteArrayLiteral("HEAD"), request, nullptr, nullptr, nullptr);
}

void CBoundedRequest::SetBodySink(QIODevice* sink)
{
    if (m_bStarted) {
        qWarning("CBoundedRequest: the body sink is set before the start");
        return;
    }
    m_pSink = sink;
}

QNetworkRequest CBoundedRequest::Prepared(const QNetworkRequest& request) const
{
    QNetworkRequest prepared(request);
    prepared.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    prepared.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    // Left alone, Qt asks for gzip and inflates on its own thread before a byte reaches us, so
    // a small compressed body could grow without bound under the cap. Asking for the body as
    // it is makes the cap count what travels; an encoding sent anyway is refused.
    if (!prepared.hasRawHeader("Accept-Encoding"))
        prepared.setRawHeader("Accept-Encoding", "identity");
#ifndef QT_NO_SSL
    // Only a TLS request reads its TLS settings: reading them loads and sets up the TLS
    // library, which a plain request (and the program's start) does without. A plain request
    // redirected to https keeps Qt's default, which verifies the peer.
    if (prepared.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return prepared;
    QSslConfiguration ssl = prepared.sslConfiguration();
    if (ssl.peerVerifyMode() == QSslSocket::VerifyNone || ssl.peerVerifyMode() == QSslSocket::QueryPeer) {
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        prepared.setSslConfiguration(ssl);
    }
#endif
    return prepared;
}

bool CBoundedRequest::Start(const QByteArray& verb, const QNetworkRequest& request, const QByteArray* bytes,
                            QIODevice* device, QHttpMultiPart* multiPart)
{
    if (m_bStarted || m_bDone) {
        qWarning("CBoundedRequest: a request object is started only once");
        if (multiPart)
            multiPart->deleteLater();
        return false;
    }
    m_bStarted = true;
    m_bHead = verb == "HEAD";

    // Refusals found here are delivered from the event loop like every other result.
    const auto refuse = [this](QNetworkReply::NetworkError error, const QString& reason) {
        QMetaObject::invokeMethod(
            this,
            [this, error, reason]() {
                if (m_bDone)
                    return;
                STResult result;
                result.failure = EFailure::Network;
                result.networkError = error;
                result.reason = reason;
                Deliver(result);
            },
            Qt::QueuedConnection);
    };

    const QString scheme = request.url().scheme().toLower();
    if (!request.url().isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        if (multiPart)
            multiPart->deleteLater();
        refuse(QNetworkReply::ProtocolUnknownError, QStringLiteral("not an http or https address"));
        return true;
    }
    if (!m_pManager)
        m_pManager = ThreadManager();
    // Without an application object there is no shared one; nothing else would work then.
    if (!m_pManager)
        m_pManager = new QNetworkAccessManager(this);
    if (m_pManager->thread() != QThread::currentThread() || thread() != QThread::currentThread()) {
        qWarning("CBoundedRequest: the request, its manager and its caller must share one thread");
        if (multiPart)
            multiPart->deleteLater();
        refuse(QNetworkReply::UnknownNetworkError, QStringLiteral("the network manager belongs to another thread"));
        return true;
    }

    const QNetworkRequest prepared = Prepared(request);
    m_strAskedEncoding = prepared.rawHeader("Accept-Encoding").trimmed();
    QNetworkReply* reply = nullptr;
    if (multiPart) {
        reply = m_pManager->post(prepared, multiPart);
        // Qt's own idiom: the parts live exactly as long as the reply that reads them.
        multiPart->setParent(reply);
    } else if (device) {
        reply = m_pManager->sendCustomRequest(prepared, verb, device);
    } else if (bytes) {
        reply = m_pManager->sendCustomRequest(prepared, verb, *bytes);
    } else if (m_bHead) {
        reply = m_pManager->head(prepared);
    } else {
        reply = m_pManager->get(prepared);
    }
    m_pReply = reply;
    reply->setReadBufferSize(qMin(kReadBufferBytes, m_limits.maxBodyBytes + 1));

    connect(reply, &QNetworkReply::metaDataChanged, this, &CBoundedRequest::SlotMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &CBoundedRequest::SlotReadyRead);
    connect(reply, &QNetworkReply::finished, this, &CBoundedRequest::SlotReplyFinished);
    // Qt ends a transfer with a (0, 0) report; a progress bar would jump back to nothing.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (sent > 0)
            Active();
        if (sent != 0 || total != 0 || !m_bUploadReported)
            emit UploadProgress(sent, total);
        m_bUploadReported = true;
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (received != 0 || total != 0 || !m_bDownloadReported)
            emit DownloadProgress(received, total);
        m_bDownloadReported = true;
    });
    // A manager deleted under a running request takes the reply along. The application's
    // shared one goes when the program ends: its requests end quietly then, as every client's
    // own exit clean-up ends its requests.
    const bool shared = m_pManager == t_threadManager;
    connect(reply, &QObject::destroyed, this, [this, shared]() {
        if (m_bDone)
            return;
        if (shared && g_bApplicationManagerEnding.load())
            Abort();
        else
            Fail(EFailure::Network, QStringLiteral("the transfer was dropped"));
    });
    // The one deadline: no transfer time-out of Qt's races it.
    m_deadline.start(m_limits.deadlineMs);
    if (m_limits.idleMs > 0)
        m_idle.start(m_limits.idleMs);
    return true;
}

void CBoundedRequest::Abort()
{
    if (m_bDone)
        return;
    m_bDone = true;
    EndTransfer();
    if (m_pWaitLoop)
        m_pWaitLoop->quit();
    deleteLater();
}

void CBoundedRequest::Active()
{
    if (m_limits.idleMs > 0 && !m_bDone)
        m_idle.start(m_limits.idleMs);
}

void CBoundedRequest::SlotMetaData()
{
    if (m_bDone || !m_pReply)
        return;
    Active();
    const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool known = false;
    const qint64 declared = m_pReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // A success that announces more than the cap is refused before its first byte.
    if (!m_bHead && IsSuccess(status) && known && declared > m_limits.maxBodyBytes)
        Fail(EFailure::TooLarge, QStringLiteral("over the size cap of %1 bytes").arg(m_limits.maxBodyBytes));
}

bool CBoundedRequest::TakeBody()
{
    if (!m_pReply)
        return m_body.size() <= m_limits.maxBodyBytes;
    if (m_pSink && IsSuccess(m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
        // Read in bounded pieces so a fast server never makes one large allocation.
        const qint64 piece = 256 * 1024;
        while (m_pReply->bytesAvailable() > 0) {
            const QByteArray chunk = m_pReply->read(piece);
            if (chunk.isEmpty())
                break;
            if (m_nSunkBytes + chunk.size() > m_limits.maxBodyBytes)
                return false;
            if (m_pSink->write(chunk) != chunk.size()) {
                m_bSinkFailed = true;
                return false;
            }
            m_nSunkBytes += chunk.size();
        }
        return true;
    }
    // What has arrived, up to one byte past the cap: QIODevice::read(n) reserves n bytes
    // first, so asking for the whole cap would reserve it on every piece.
    const qint64 room = qMin(m_limits.maxBodyBytes + 1 - m_body.size(), m_pReply->bytesAvailable());
    if (room > 0)
        m_body += m_pReply->read(room);
    return m_body.size() <= m_limits.maxBodyBytes;
}

void CBoundedRequest::SlotReadyRead()
{
    if (m_bDone)
        return;
    if (TakeBody()) {
        Active();
        emit BodyReceived();
        return;
    }
    if (m_bSinkFailed) {
        Fail(EFailure::LocalWrite,
             QStringLiteral("the body could not be written: ") + (m_pSink ? m_pSink->errorString() : QString()));
        return;
    }
    const int status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        // An error page past the cap: the status says what went wrong; keep its start.
        m_body.truncate(int(m_limits.maxBodyBytes));
        Fail(EFailure::HttpStatus, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    Fail(EFailure::TooLarge, QStringLiteral("over the size cap of %1 bytes").arg(m_limits.maxBodyBytes));
}

void CBoundedRequest::SlotReplyFinished()
{
    if (m_bDone || !m_pReply)
        return;
    const bool withinCap = TakeBody();
    if (m_bSinkFailed) {
        Fail(EFailure::LocalWrite,
             QStringLiteral("the body could not be written: ") + (m_pSink ? m_pSink->errorString() : QString()));
        return;
    }
    STResult result;
    FillFromReply(result);
    const QNetworkReply::NetworkError error = m_pReply->error();
    const int status = result.httpStatus;

    if (IsRedirectError(error) || (status >= 300 && status < 400 && error != QNetworkReply::NoError)) {
        result.failure = EFailure::RedirectRefused;
        result.reason = QStringLiteral("redirect refused: ") + m_pReply->errorString();
    } else if (IsSuccess(status) && error == QNetworkReply::NoError) {
        // After a followed redirect Qt may join the hops' headers ("Content-Length: 0, 7"), so
        // the length that counts is the last one given.
        bool known = false;
        const QList<QByteArray> lengths = m_pReply->rawHeader("Content-Length").split(',');
        const qint64 declared = lengths.last().trimmed().toLongLong(&known);
        // Qt's client can end a reply at a closed connection without comparing what came with
        // what was announced; a body cut short is a failure, not a shorter success. (An encoded
        // body a caller asked for has no decoded length to compare.)
        const bool encoded = !m_pReply->rawHeader("Content-Encoding").isEmpty()
                             && m_pReply->rawHeader("Content-Encoding").toLower() != "identity";
        const qint64 received = m_body.size() + m_nSunkBytes;
        const bool askedEncoding = m_strAskedEncoding.compare("identity", Qt::CaseInsensitive) != 0;
        if (withinCap && encoded && !askedEncoding) {
            result.failure = EFailure::Network;
            result.networkError = QNetworkReply::ProtocolFailure;
            result.reason = QStringLiteral("the body came encoded (%1) though none was asked for")
                                .arg(QString::fromLatin1(m_pReply->rawHeader("Content-Encoding").left(64)));
        } else if (withinCap && known && !encoded && !m_bHead && declared != received) {
            result.failure = EFailure::Network;
            result.networkError = QNetworkReply::RemoteHostClosedError;
            result.reason = QStringLiteral("the body was cut short: %1 of %2 bytes").arg(received).arg(declared);
        } else if (withinCap) {
            result.ok = true;
        } else {
            result.failure = EFailure::TooLarge;
            result.reason = QStringLiteral("over the size cap of %1 bytes").arg(m_limits.maxBodyBytes);
        }
    } else if (status >= 300) {
        result.failure = EFailure::HttpStatus;
        result.reason = QStringLiteral("HTTP status %1").arg(status);
    } else if (error != QNetworkReply::NoError) {
        result.failure = EFailure::Network;
        result.reason = m_pReply->errorString();
    } else {
        result.failure = EFailure::Network;
        result.reason = status == 0 ? QStringLiteral("no HTTP answer") : QStringLiteral("HTTP status %1").arg(status);
    }
    if (!result.ok) {
        // The result holds the only reference then, so the cut is made in place, not on a copy.
        m_body.clear();
        result.body.truncate(int(qMin<qint64>(result.body.size(), m_limits.maxBodyBytes)));
    }
    Deliver(result);
}

void CBoundedRequest::SlotDeadline()
{
    if (m_bDone)
        return;
    if (m_nCutDeadlineMs >= 0)
        Fail(EFailure::TimedOut, QStringLiteral("timed out: the wait was bounded to %1 ms").arg(m_nCutDeadlineMs));
    else
        Fail(EFailure::TimedOut, QStringLiteral("timed out after %1 ms").arg(m_limits.deadlineMs));
}

void CBoundedRequest::FillFromReply(STResult& result) const
{
    result.body = m_body;
    if (!m_pReply)
        return;
    result.httpStatus = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.networkError = m_pReply->error();
    result.headers = m_pReply->rawHeaderPairs();
    result.contentType = m_pReply->rawHeader("Content-Type");
    result.url = m_pReply->url();
}

void CBoundedRequest::Fail(EFailure failure, const QString& reason)
{
    if (m_bDone)
        return;
    STResult result;
    FillFromReply(result);
    result.ok = false;
    result.failure = failure;
    result.reason = reason;
    // The result holds the only reference then, so the cut is made in place, not on a copy.
    m_body.clear();
    if (result.body.size() > m_limits.maxBodyBytes)
        result.body.truncate(int(m_limits.maxBodyBytes));
    Deliver(result);
}

void CBoundedRequest::Deliver(STResult result)
{
    if (m_bDone)
        return;
    m_bDone = true;
    EndTransfer();
    m_body.clear();
    deleteLater();
    emit Finished(result);
}

void CBoundedRequest::EndTransfer()
{
    m_deadline.stop();
    m_idle.stop();
    QNetworkReply* reply = m_pReply.data();
    m_pReply = nullptr;
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}
