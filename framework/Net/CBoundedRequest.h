#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;

// One HTTP request with a hard deadline, a cap on the reply body, a redirect limit and a
// single delivery. Every network client of the program goes through it, so these rules are
// written once.
//
//   auto* request = new CBoundedRequest(&manager, {15000, 1024 * 1024, 3}, this);
//   connect(request, &CBoundedRequest::Finished, this, &CMine::SlotAnswer);
//   request->Get(QNetworkRequest(url));
//
// Ownership: the object is a QObject child of the parent given (the caller) and, once it has
// delivered or been aborted, deletes itself with deleteLater(). So it never outlives its
// caller, and a caller that keeps a pointer holds it in a QPointer. Deleting it early ends the
// transfer without delivery.
//
// Threads: it works on the thread it was made on, which must run an event loop (or block in
// Wait); the manager must live on that thread too. Nothing is delivered before control returns
// to that loop, so connecting right after starting is safe.
//
// Callers that must block (a worker thread, a synchronous interface) start the request and
// hand it to Wait instead of writing a local event loop of their own:
//
//   auto* request = new CBoundedRequest(nullptr, {3000, 64 * 1024, 0}, nullptr);
//   request->Get(QNetworkRequest(url));
//   CBoundedRequest::STResult result;
//   if (CBoundedRequest::Wait(request, &result, QEventLoop::ExcludeUserInputEvents) && result.ok) ...
//
// Encoding: the body is asked for as it is ("Accept-Encoding: identity", unless the caller
// sets its own), so the cap counts the bytes that travel; a reply encoded anyway is refused.
//
// TLS: the peer is always verified; a request asking for less is raised to full verification
// and certificate errors are never ignored.
class CBoundedRequest : public QObject
{
    Q_OBJECT

public:
    struct STLimits
    {
        int deadlineMs = 10000;            // the whole request, from start to the last byte
        qint64 maxBodyBytes = 1024 * 1024; // more than this is a failure, never a cut body
        int maxRedirects = 3;              // 0: any redirect fails; never to a less safe scheme
        int idleMs = 0;                    // no byte sent or received for this long fails; 0: no idle limit
    };

    enum class EFailure {
        None,
        Network,         // Qt's error (refused, reset, certificate, DNS, …)
        HttpStatus,      // an answer, but not 2xx
        TooLarge,        // the body (declared or received) is over the cap
        RedirectRefused, // over the limit, to a less safe or unknown scheme, or any with limit 0
        TimedOut,        // the deadline or the idle limit passed first
        LocalWrite,      // the body sink refused a write (disk full, file gone)
    };

    struct STResult
    {
        bool ok = false; // a 2xx answer, whole and within the cap
        EFailure failure = EFailure::None;
        int httpStatus = 0; // 0 when no status line arrived
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        QString reason; // a readable sentence on failure, empty on success
        QByteArray contentType;
        QList<QPair<QByteArray, QByteArray>> headers; // the reply's raw headers
        QByteArray body;                              // on failure what arrived, within the cap
        QUrl url;                                     // after redirects

        QByteArray header(const QByteArray& name) const; // first match, case-insensitive
    };

    // A null manager means the calling thread's shared one (ThreadManager()).
    CBoundedRequest(QNetworkAccessManager* manager, const STLimits& limits, QObject* parent);
    ~CBoundedRequest() override;
    CBoundedRequest(const CBoundedRequest&) = delete;
    CBoundedRequest& operator=(const CBoundedRequest&) = delete;

    // Each starts the transfer and the deadline. Only the first start of an object counts;
    // later ones return false and send nothing.
    bool Get(const QNetworkRequest& request);
    bool Post(const QNetworkRequest& request, const QByteArray& body);
    // The device stays open and alive until Finished or Abort; it is read as it is sent.
    bool Post(const QNetworkRequest& request, QIODevice* body);
    // Streamed part by part, never loaded whole; the request takes ownership of the parts.
    bool Post(const QNetworkRequest& request, QHttpMultiPart* body);
    // Headers only: the declared length describes the resource, so neither the cap nor the
    // length check applies to it.
    bool Head(const QNetworkRequest& request);

    // Before the start: a success's body goes to `sink` as it arrives instead of into
    // STResult::body, so a large file never sits in memory; the cap counts what was written.
    // Error pages are still held in STResult::body and never reach the sink. The sink stays
    // open and alive until Finished or Abort; the request neither opens nor closes it.
    void SetBodySink(QIODevice* sink);
    // Bytes written to the sink so far.
    qint64 SunkBytes() const { return m_nSunkBytes; }

    // Ends the transfer; Finished is not emitted afterwards. Safe to call more than once and
    // after delivery.
    void Abort();

    const STLimits& Limits() const { return m_limits; }
    bool IsStarted() const { return m_bStarted; }
    bool IsDone() const { return m_bDone; }

    static QString FailureName(EFailure failure);

    // The shared manager of the calling thread, made on first use. On the application's thread
    // it is a child of the application object; on any other thread it is deleted on that
    // thread when the thread finishes. Null without an application object.
    static QNetworkAccessManager* ThreadManager();

    // Blocks the calling thread in a local event loop (with `flags`) until `request`, started
    // just before on this thread, delivers; then deletes it. Its deadline and idle limit bound
    // the wait; a maxWaitMs >= 0 brings its deadline forward to at most that many ms from now.
    // True with *result filled when it delivered; false when it ended without delivering
    // (aborted, deleted, never started, or on another thread, which is left alone).
    static bool Wait(CBoundedRequest* request, STResult* result,
                     QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents, int maxWaitMs = -1);

signals:
    // Exactly once per started request unless aborted.
    void Finished(const CBoundedRequest::STResult& result);
    void UploadProgress(qint64 sent, qint64 total);
    void DownloadProgress(qint64 received, qint64 total);
    // Body bytes arrived: every arrival, unlike Qt's progress reports, which it spaces out.
    void BodyReceived();

private:
    bool Start(const QByteArray& verb, const QNetworkRequest& request, const QByteArray* bytes, QIODevice* device,
               QHttpMultiPart* multiPart);
    QNetworkRequest Prepared(const QNetworkRequest& request) const;
    void SlotMetaData();
    void SlotReadyRead();
    void SlotReplyFinished();
    void SlotDeadline();
    // Bytes moved: the idle limit starts over.
    void Active();
    // Reads what the reply holds, up to one byte past the cap. False when over the cap.
    bool TakeBody();
    void Fail(EFailure failure, const QString& reason);
    void Deliver(STResult result);
    void FillFromReply(STResult& result) const;
    void EndTransfer();

    QPointer<QNetworkAccessManager> m_pManager;
    QPointer<QNetworkReply> m_pReply;
    QPointer<QHttpMultiPart> m_pMultiPart;
    QPointer<QIODevice> m_pSink;
    qint64 m_nSunkBytes = 0;
    bool m_bSinkFailed = false;
    bool m_bHead = false;
    QByteArray m_strAskedEncoding; // the Accept-Encoding sent: "identity" unless the caller chose
    QTimer m_deadline;
    QTimer m_idle;
    int m_nCutDeadlineMs = -1;        // the bound a Wait brought the deadline forward to; -1: none
    QPointer<QEventLoop> m_pWaitLoop; // the blocking wait, while one runs
    STLimits m_limits;
    QByteArray m_body;
    bool m_bStarted = false;
    bool m_bDone = false;
    bool m_bUploadReported = false;
    bool m_bDownloadReported = false;
};

Q_DECLARE_METATYPE(CBoundedRequest::STResult)
