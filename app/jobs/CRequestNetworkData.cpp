/*
 * Builds the requests to the AI service and keeps a watcher for each one until its outcome is in.
 * The public senders put together a form body or an encoded query and pass it to SendRequest,
 * which starts a CBoundedRequest and gives it to Watch; when a source file cannot be opened, Watch
 * gets a null request instead. Watch puts the watcher in m_listPending, and its SignalDone takes
 * it out again through SlotWatcherDone. Cancelling, detaching and the exit wait walk a snapshot of
 * that list, so the mutex is not held while a watcher's own code runs.
 */
#include "CRequestNetworkData.h"

#include "CBoundedRequest.h"
#include "CCustomNetworkReply.h"
#include "CSingleton.h"
#include "IRequestCallBack.h"
#include "ServiceOrigins.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <atomic>

namespace {

// Zero means no override: WatchMs() and MaxReplyBytes() then use the constants of the class.
std::atomic<int> g_watchMsForTesting{0};
std::atomic<qint64> g_maxReplyBytesForTesting{0};

// A file name goes into a quoted header value: nothing in it may end the quotes or the line.
QByteArray QuotedFileName(const QString& fileName)
{
    QByteArray out;
    const QByteArray utf8 = fileName.toUtf8();
    out.reserve(utf8.size());
    // Going byte by byte is sound in UTF-8, where each byte of a multi-byte character is above
    // 0x7F and cannot match a case here. The name a"b.mp3 becomes a%22b.mp3.
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

CRequestNetworkData* CRequestNetworkData::GetInstance()
{
    return CSingleton<CRequestNetworkData>::Instance(QCoreApplication::instance());
}

CRequestNetworkData::CRequestNetworkData(QObject* parent)
    : QObject(parent)
{
    // Gone before the application object is: the post routines run first in its destructor.
    static bool s_bAtExitAdded = false;
    // A client with another parent, or none, gets no exit routine. The static flag keeps the
    // routine from being added twice if a client is made again.
    if (parent && parent == QCoreApplication::instance() && !s_bAtExitAdded) {
        s_bAtExitAdded = true;
        qAddPostRoutine(&CRequestNetworkData::AtExit);
    }
}

CRequestNetworkData::~CRequestNetworkData()
{
    CSingleton<CRequestNetworkData>::Forget(this);
    // End every transfer while the manager that owns the replies still exists.
    const QList<CCustomNetworkReply*> watchers = Snapshot();
    for (CCustomNetworkReply* watcher : watchers)
        watcher->ClearCallBack();
    {
        QMutexLocker lock(&m_mutex);
        m_listPending.clear();
    }
    // QObject would delete these children too, but only in its own destructor, after the members,
    // m_manager among them, are gone. The search also finds watchers that have left the list and
    // still wait for their deleteLater().
    qDeleteAll(findChildren<CCustomNetworkReply*>(QString(), Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<CBoundedRequest*>(QString(), Qt::FindDirectChildrenOnly));
}

void CRequestNetworkData::AtExit()
{
    // Existing() rather than GetInstance(), so the exit does not create a client just to destroy
    // it.
    CRequestNetworkData* instance = CSingleton<CRequestNetworkData>::Existing();
    if (!instance)
        return;
    instance->FinishUnattendedRequests(kExitWaitMs);
    delete instance;
}

void CRequestNetworkData::SetWatchMsForTesting(int ms)
{
    // A negative value is stored as 0 and so restores the default as well.
    g_watchMsForTesting.store(qMax(0, ms));
}

int CRequestNetworkData::WatchMs()
{
    const int ms = g_watchMsForTesting.load();
    return ms > 0 ? ms : kWatchMs;
}

void CRequestNetworkData::SetMaxReplyBytesForTesting(qint64 bytes)
{
    g_maxReplyBytesForTesting.store(qMax<qint64>(0, bytes));
}

qint64 CRequestNetworkData::MaxReplyBytes()
{
    const qint64 bytes = g_maxReplyBytesForTesting.load();
    return bytes > 0 ? bytes : kMaxReplyBytes;
}

QString CRequestNetworkData::BuildUrl(const QString& pathAndQuery, bool primary) const
{
    // No separator is added, so the path must bring its own leading slash, as "/client/cover"
    // does.
    return ServiceOrigins::Origin(primary ? ServiceOrigins::EService::AiService
                                          : ServiceOrigins::EService::AiSecondService)
           + pathAndQuery;
}

void CRequestNetworkData::AddFormPart(QHttpMultiPart* body, const QString& name, const QString& value)
{
    QHttpPart part;
    // Only the name needs escaping, because it sits inside the header; the value is the part's
    // body.
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + QuotedFileName(name) + '"');
    part.setBody(value.toUtf8());
    body->append(part);
}

bool CRequestNetworkData::AddFilePart(QHttpMultiPart* body, const QString& name, const QString& filePath)
{
    // As a child of the body, the file stays open for as long as the body exists and is closed and
    // deleted with it.
    auto* file = new QFile(filePath, body);
    if (filePath.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        delete file;
        return false;
    }
    // Only the last path component is sent: "/music/song.mp3" gives "song.mp3". Without a slash
    // lastIndexOf() returns -1, and mid(0) keeps the whole text.
    const QString fileName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"" + QuotedFileName(name) + "\"; filename=\"" + QuotedFileName(fileName) + '"');
    // Read from disk while it is sent, never loaded whole.
    part.setBodyDevice(file);
    body->append(part);
    return true;
}

bool CRequestNetworkData::SendCoverRequest(const STTaskParam& param, IRequestCallBack* callback)
{
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    if (!AddFilePart(body, QStringLiteral("file"), param.filePath)) {
        delete body;
        // Reported like every other failure: later, through the callback.
        Watch(nullptr, callback)->FailLater(QNetworkReply::ContentNotFoundError);
        return false;
    }
    AddFormPart(body, QStringLiteral("singer_id"), QString::number(param.singerId));
    AddFormPart(body, QStringLiteral("email"), param.email);
    // The content type stays empty because a multipart header has to name the boundary of this
    // very body.
    SendRequest(callback, 0, QStringLiteral("/client/cover"), QString(), body);
    return true;
}

bool CRequestNetworkData::SendVocalRemoverRequest(const QString& filePath, const QString& email, const QString& stems,
                                                  IRequestCallBack* callback)
{
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    AddFormPart(body, QStringLiteral("email"), email);
    AddFormPart(body, QStringLiteral("stems"), QStringLiteral("%1").arg(stems));
    if (!AddFilePart(body, QStringLiteral("file"), filePath)) {
        // The body has no parent and was not handed on, so it is freed here with the parts already
        // in it.
        delete body;
        Watch(nullptr, callback)->FailLater(QNetworkReply::ContentNotFoundError);
        return false;
    }
    SendRequest(callback, 0, QStringLiteral("/client/vocal_remover"), QString(), body);
    return true;
}

void CRequestNetworkData::SendQueueRequest(const QString& path, const STTaskParam& param, IRequestCallBack* callback)
{
    // Encoded, so "+", "&" or "#" in an address reach the service as written.
    const QString query =
        QStringLiteral("%1?email=%2").arg(path, QString::fromLatin1(QUrl::toPercentEncoding(param.email)));
    // An address part "a+b" goes out as "a%2Bb". One arg() call fills both places in a single
    // pass, so the "%2" in it is not taken for a place marker.
    SendRequest(callback, 1, query, QStringLiteral("application/x-www-form-urlencoded"), nullptr);
}

void CRequestNetworkData::SendEnqueueRequest(const STTaskParam& param, IRequestCallBack* callback)
{
    SendQueueRequest(QStringLiteral("/queue/enqueue"), param, callback);
}

void CRequestNetworkData::SendQueuePositionRequest(const STTaskParam& param, IRequestCallBack* callback)
{
    SendQueueRequest(QStringLiteral("/queue/position"), param, callback);
}

void CRequestNetworkData::SendDequeueRequest(const STTaskParam& param, IRequestCallBack* callback)
{
    SendQueueRequest(QStringLiteral("/queue/dequeue"), param, callback);
}

void CRequestNetworkData::SendRequest(IRequestCallBack* callback, int method, const QString& pathAndQuery,
                                      const QString& contentType, QHttpMultiPart* body)
{
    // The caller has given the body up, so it is freed here too. No watcher is made, so the
    // callback hears nothing.
    if (method != 0 && method != 1) {
        delete body;
        return;
    }
    QNetworkRequest request(QUrl(BuildUrl(pathAndQuery), QUrl::TolerantMode));
    if (!contentType.isEmpty())
        request.setRawHeader("Content-Type", contentType.toUtf8());
    CBoundedRequest::STLimits limits;
    // The transfer's deadline is the watch: it runs out as a time-out.
    limits.deadlineMs = WatchMs();
    limits.maxBodyBytes = MaxReplyBytes();
    // A redirect is not followed: it ends as "no answer" when the watch runs out.
    limits.maxRedirects = 0;
    auto* bounded = new CBoundedRequest(&m_manager, limits, this);
    if (method == 0) {
        if (body)
            bounded->Post(request, body);
        else
            bounded->Post(request, QByteArray());
    } else {
        // A GET sends no body, but one passed in still has to be freed.
        delete body;
        bounded->Get(request);
    }
    Watch(bounded, callback);
}

CCustomNetworkReply* CRequestNetworkData::Watch(CBoundedRequest* request, IRequestCallBack* callback)
{
    // With a null request the caller reports the failure through the returned watcher. Being in
    // the pending list, that watcher can still be found by DetachCallBack before it delivers.
    auto* watcher = new CCustomNetworkReply(request, callback, this);
    connect(watcher, &CCustomNetworkReply::SignalDone, this, &CRequestNetworkData::SlotWatcherDone);
    QMutexLocker lock(&m_mutex);
    m_listPending.append(watcher);
    return watcher;
}

void CRequestNetworkData::SlotWatcherDone(CCustomNetworkReply* watcher)
{
    {
        QMutexLocker lock(&m_mutex);
        m_listPending.removeAll(watcher);
    }
    // Not deleted at once: the watcher is still emitting SignalDone, and a loop over a snapshot
    // may hold its pointer.
    watcher->deleteLater();
}

QList<CCustomNetworkReply*> CRequestNetworkData::Snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_listPending;
}

int CRequestNetworkData::PendingCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_listPending.size();
}

void CRequestNetworkData::CancelAllRequests()
{
    // A walk over a copy: clearing one may release it, and a callback may send anew.
    const QList<CCustomNetworkReply*> watchers = Snapshot();
    for (CCustomNetworkReply* watcher : watchers) {
        if (watcher->CallBack())
            watcher->ClearCallBack();
    }
}

void CRequestNetworkData::DetachCallBack(IRequestCallBack* callback)
{
    // Null would match the requests sent without a callback and end them, though they are meant to
    // finish.
    if (!callback)
        return;
    const QList<CCustomNetworkReply*> watchers = Snapshot();
    for (CCustomNetworkReply* watcher : watchers) {
        // The walk goes on after a match, since one callback may have several requests pending.
        if (watcher->CallBack() == callback)
            watcher->ClearCallBack();
    }
}

void CRequestNetworkData::FinishUnattendedRequests(int waitMs)
{
    // With 2000 ms in all, a first wait of 1500 ms leaves at most 500 ms for the others.
    const QDeadlineTimer deadline(qMax(0, waitMs));
    // Each wait ends by the same moment at the latest, so all of them together take no longer.
    QList<QPointer<CBoundedRequest>> unattended;
    // These watcher pointers are used only before the event loop runs. The requests are kept as
    // QPointers, which turn null if one is deleted during a wait.
    const QList<CCustomNetworkReply*> pending = Snapshot();
    for (CCustomNetworkReply* watcher : pending) {
        if (!watcher->CallBack() && !watcher->IsDone() && watcher->Request())
            unattended.append(watcher->Request());
    }
    for (const QPointer<CBoundedRequest>& request : unattended) {
        if (request && !request->IsDone())
            CBoundedRequest::Wait(request, nullptr, QEventLoop::AllEvents,
                                  int(qMax<qint64>(0, deadline.remainingTime())));
    }
    // A fresh snapshot is needed: the waits ran the event loop, so earlier watchers may be deleted
    // and new requests may have been sent.
    const QList<CCustomNetworkReply*> watchers = Snapshot();
    for (CCustomNetworkReply* watcher : watchers)
        watcher->ClearCallBack();
}
