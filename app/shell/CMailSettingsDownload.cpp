#include "CMailSettingsDownload.h"

#include "CBoundedRequest.h"
#include "LogFormat.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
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

    // A manager of its own: the caller may be on any thread.
    QNetworkAccessManager manager;
    QEventLoop loop;
    bool answered = false;
    auto* pending = new CBoundedRequest(&manager, {deadlineMs, maxBytes, 3}, &loop);
    QObject::connect(pending, &CBoundedRequest::Finished, &loop, [&](const CBoundedRequest::STResult& result) {
        answered = true;
        outcome.ok = result.ok;
        outcome.body = result.ok ? result.body : QByteArray();
        outcome.reason = result.reason;
        loop.quit();
    });
    pending->Get(QNetworkRequest(url));
    // The request's own deadline ends this wait.
    if (!answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!outcome.ok) {
        LogText("CToolClass::FetchMailSettings", __FILE__, __LINE__, LOG_LEVEL_WARN,
                QStringLiteral("CToolClass::FetchMailSettings:download failed: ") + outcome.reason);
    }
    return outcome;
}
