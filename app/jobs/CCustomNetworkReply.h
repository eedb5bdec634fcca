#pragma once

#include "CBoundedRequest.h"

#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class IRequestCallBack;

// Watches one request of the AI service client and hands its outcome at most once to the
// callback it was sent with:
//
//   200 with a body                 -> (200, 0, body)
//   a network or HTTP error          -> (200, Qt's error code, no body), at once
//   a body over the size cap         -> (200, UnknownContentError, no body)
//   any other status without error   -> nothing until the watch runs out
//   (204, a redirect it may not follow)
//   the watch runs out               -> (200, 4 = TimeoutError, no body)
//
// Once it has delivered, been cleared or its watch has run out, the request is ended
// (aborted when still running) and the watcher tells its client it is done, which releases
// it. A watcher without a callback (a dequeue) lets its request finish within the watch.
class CCustomNetworkReply : public QObject
{
    Q_OBJECT

public:
    // Takes over `request` (just started) as its child; the request's deadline is the watch.
    CCustomNetworkReply(CBoundedRequest* request, IRequestCallBack* callback, QObject* parent);
    ~CCustomNetworkReply() override;
    CCustomNetworkReply(const CCustomNetworkReply&) = delete;
    CCustomNetworkReply& operator=(const CCustomNetworkReply&) = delete;

    IRequestCallBack* CallBack() const { return m_pCallBack; }
    bool IsDone() const { return m_bDone; }
    // The request while it runs; null once it has ended.
    CBoundedRequest* Request() const { return m_pRequest; }

    // Delivers a failure from the event loop, for a request that could not be sent.
    void FailLater(QNetworkReply::NetworkError error);

public slots:
    void SlotHttpFinished(const CBoundedRequest::STResult& result);
    void SlotHttpError(QNetworkReply::NetworkError code);
    // Forgets the callback, stops the watch and ends the request: nothing is delivered.
    void ClearCallBack();
    void SlotTimeoutHandle();

signals:
    // Emitted once, when the watcher has nothing left to do; the client releases it.
    void SignalDone(CCustomNetworkReply* watcher);

private:
    void Deliver(qint64 error, const QString* body);
    void Finish();

    QPointer<CBoundedRequest> m_pRequest;
    IRequestCallBack* m_pCallBack = nullptr;
    QDeadlineTimer m_watch{QDeadlineTimer::Forever}; // when the watch runs out
    bool m_bDone = false;
};
