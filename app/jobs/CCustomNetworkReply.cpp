#include "CCustomNetworkReply.h"

#include "IRequestCallBack.h"

#include <QTimer>

CCustomNetworkReply::CCustomNetworkReply(CBoundedRequest* request, IRequestCallBack* callback, QObject* parent)
    : QObject(parent)
    , m_pRequest(request)
    , m_pCallBack(callback)
{
    if (request) {
        // A child: releasing the watcher ends a transfer that is still running.
        request->setParent(this);
        connect(request, &CBoundedRequest::Finished, this, &CCustomNetworkReply::SlotHttpFinished);
        // The watch is the request's own deadline, counted from its start.
        m_watch.setRemainingTime(request->Limits().deadlineMs);
    }
}

CCustomNetworkReply::~CCustomNetworkReply()
{
    m_pCallBack = nullptr;
    if (m_pRequest)
        m_pRequest->Abort();
}

void CCustomNetworkReply::FailLater(QNetworkReply::NetworkError error)
{
    QMetaObject::invokeMethod(
        this, [this, error]() { SlotHttpError(error); }, Qt::QueuedConnection);
}

void CCustomNetworkReply::SlotHttpFinished(const CBoundedRequest::STResult& result)
{
    if (m_bDone)
        return;
    using EFailure = CBoundedRequest::EFailure;
    if (result.ok && result.httpStatus == 200) {
        const QString body = QString::fromUtf8(result.body);
        Deliver(QNetworkReply::NoError, &body);
        return;
    }
    switch (result.failure) {
    case EFailure::TooLarge: SlotHttpError(QNetworkReply::UnknownContentError); return;
    case EFailure::TimedOut: SlotHttpError(QNetworkReply::TimeoutError); return;
    case EFailure::LocalWrite: // no body sink here; counted as a failed transfer
    case EFailure::Network:
        SlotHttpError(result.networkError != QNetworkReply::NoError ? result.networkError
                                                                    : QNetworkReply::UnknownNetworkError);
        return;
    case EFailure::HttpStatus:
        if (result.networkError != QNetworkReply::NoError) {
            SlotHttpError(result.networkError);
            return;
        }
        break;
    case EFailure::RedirectRefused:
    case EFailure::None: break;
    }
    // Another status without a network error: the request is over, but the outcome is only
    // known when the watch runs out. Nobody waits for a request sent without a callback.
    if (!m_pCallBack) {
        Finish();
        return;
    }
    // The transfer is over; what is left of its watch is waited out here. (The request's
    // deadline was the watch while it ran: one limit, never two racing timers.)
    QTimer::singleShot(qMax<qint64>(0, m_watch.remainingTime()), this, &CCustomNetworkReply::SlotTimeoutHandle);
}

void CCustomNetworkReply::SlotHttpError(QNetworkReply::NetworkError code)
{
    if (m_bDone)
        return;
    Deliver(code, nullptr);
}

void CCustomNetworkReply::ClearCallBack()
{
    m_pCallBack = nullptr;
    Finish();
}

void CCustomNetworkReply::SlotTimeoutHandle()
{
    if (m_bDone)
        return;
    Deliver(QNetworkReply::TimeoutError, nullptr);
}

void CCustomNetworkReply::Deliver(qint64 error, const QString* body)
{
    // Forget the callback before the call: whatever the callback does (delete its owner,
    // cancel, send the next request) can never bring a second delivery.
    IRequestCallBack* callback = m_pCallBack;
    m_pCallBack = nullptr;
    Finish();
    if (callback)
        callback->OnCallBackData(200, error, body);
}

void CCustomNetworkReply::Finish()
{
    if (m_bDone)
        return;
    m_bDone = true;
    if (m_pRequest)
        m_pRequest->Abort();
    m_pRequest = nullptr;
    emit SignalDone(this);
}
