/*
 * Runs one bounded download at a time and turns its result into an outcome with a body or a
 * reason. A static mutex, tried but not waited for, is held until the function returns.
 */
#include "CMailSettingsDownload.h"

#include "CBoundedRequest.h"
#include "LogFormat.h"

#include <QNetworkRequest>

#include <mutex>

CMailSettingsDownload::STOutcome CMailSettingsDownload::Fetch(const QUrl& url, int deadlineMs, qint64 maxBytes)
{
    static std::mutex fetchMutex;
    std::unique_lock<std::mutex> fetchLock(fetchMutex, std::try_to_lock);
    STOutcome outcome;
    if (!fetchLock.owns_lock()) {
        outcome.reason = QStringLiteral("a download is already running");
        LogFormatW(L"CToolClass::FetchMailSettings", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   L"CToolClass::FetchMailSettings:a download is already running");
        return outcome;
    }

    // The calling thread's shared manager: the caller may be on any thread.
    auto* pending = new CBoundedRequest(nullptr, {deadlineMs, maxBytes, 3}, nullptr);
    pending->Get(QNetworkRequest(url));
    // The request's own deadline ends this wait.
    CBoundedRequest::STResult result;
    // User input stays queued during the wait, but timers and other events still run and may call
    // back into this code.
    if (CBoundedRequest::Wait(pending, &result, QEventLoop::ExcludeUserInputEvents)) {
        outcome.ok = result.ok;
        // The body of a failed request is dropped, so a partial file does not reach the caller.
        outcome.body = result.ok ? result.body : QByteArray();
        outcome.reason = result.reason;
    }

    if (!outcome.ok) {
        LogText("CToolClass::FetchMailSettings", __FILE__, __LINE__, LOG_LEVEL_WARN,
                QStringLiteral("CToolClass::FetchMailSettings:download failed: ") + outcome.reason);
    }
    return outcome;
}
