#pragma once

#include <QByteArray>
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
// Threads: it works on the thread it was made on, which must run an event loop; the manager
// must live on that thread too. Nothing is delivered before control returns to that loop, so
// connecting right after starting is safe.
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
    };

    enum class EFailure {
        None,
        Network,         // Qt's error (refused, reset, certificate, DNS, …)
        HttpStatus,      // an answer, but not 2xx
        TooLarge,        // the body (declared or received) is over the cap
        RedirectRefused, // over the limit, to a less safe or unknown scheme, or any with limit 0
        TimedOut,        // the deadline passed first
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

    // A null manager makes the request use one of its own.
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
    STLimits m_limits;
    QByteArray m_body;
    bool m_bStarted = false;
    bool m_bDone = false;
    bool m_bUploadReported = false;
    bool m_bDownloadReported = false;
};

Q_DECLARE_METATYPE(CBoundedRequest::STResult)
