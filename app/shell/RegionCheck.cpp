#include "RegionCheck.h"

#include "CBoundedRequest.h"
#include "LogFormat.h"
#include "ServiceOrigins.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {
const char* const kTokenKey = "Rk4pLm7QzT2vWx9Hd";
std::atomic<int> g_deadlineMs{10000};
} // namespace

void CGetIPInfoThread::SetDeadlineMs(int ms)
{
    g_deadlineMs.store(ms);
}

int CGetIPInfoThread::DeadlineMs()
{
    return g_deadlineMs.load();
}

RegionCheckState& GetRegionCheckState()
{
    static RegionCheckState state;
    return state;
}

CGetIPInfoThread::CGetIPInfoThread()
    : QThread(nullptr)
{
    // Made before the thread starts, so its creation never races a reader.
    GetRegionCheckState();
}

CGetIPInfoThread::~CGetIPInfoThread()
{
    StopAndWait();
    // The thread's last touch of this object is under m_mutex. Taking it once more after the
    // join states that order where a race detector sees it: QThread::wait orders it only
    // inside Qt.
    std::lock_guard<std::mutex> handOver(m_mutex);
}

void CGetIPInfoThread::StartThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eGate = EGate::Open;
    }
    m_bHasOutcome.store(false);
    start(QThread::InheritPriority);
}

void CGetIPInfoThread::StartThreadHeld()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eGate = EGate::Held;
    }
    m_bHasOutcome.store(false);
    start(QThread::InheritPriority);
}

void CGetIPInfoThread::Publish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_eGate == EGate::Held)
        m_eGate = EGate::Open;
    m_gateChanged.notify_all();
}

void CGetIPInfoThread::Discard()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eGate = EGate::Discarded;
    }
    requestInterruption();
    WakeThread();
}

bool CGetIPInfoThread::StopAndWait(int waitMs)
{
    {
        // Nobody will publish what is still held once the check is stopped.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_eGate == EGate::Held)
            m_eGate = EGate::Discarded;
    }
    if (!isRunning())
        return true;
    requestInterruption();
    WakeThread();
    return wait(static_cast<unsigned long>(waitMs));
}

void CGetIPInfoThread::WakeThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateChanged.notify_all();
    // Queued to the region thread, which alone touches its request.
    emit SignalStopWaiting(QPrivateSignal());
}

bool CGetIPInfoThread::WaitForGate()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_gateChanged.wait(lock, [this]() { return m_eGate != EGate::Held; });
    return m_eGate == EGate::Open;
}

QByteArray CGetIPInfoThread::MakeToken(qint64 msecsSinceEpoch)
{
    const QByteArray source = QByteArray::number(msecsSinceEpoch).left(10) + kTokenKey;
    return QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex();
}

void CGetIPInfoThread::run()
{
    {
        // Dropped before the thread got going: not even the request goes out.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_eGate == EGate::Discarded)
            return;
    }
    const QMap<QString, QVariant> local = ReadUserLocal(QStringLiteral("IPCountryCode"));
    const bool debug = local.contains(QStringLiteral("DebugIp"));
    const QString debugIp = local.value(QStringLiteral("DebugIp")).toString();

    QNetworkRequest request(
        QUrl(ServiceOrigins::Origin(ServiceOrigins::EService::IpLocation) + QStringLiteral("/api/tool/ip_info"),
             QUrl::TolerantMode));
    // One reading of the clock for both headers, so they always agree.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("token", MakeToken(now));
    request.setRawHeader("stime", QByteArray::number(now / 1000).left(10));

    CBoundedRequest::STResult result;
    bool answered = false;
    {
        auto* pending = new CBoundedRequest(nullptr, {DeadlineMs(), kMaxReplyBytes, kMaxRedirects}, nullptr);
        if (debug)
            pending->Post(request, QByteArray("debug_ip=") + debugIp.toUtf8());
        else
            pending->Get(request);

        // A stop asked for by another thread reaches the wait through this object of the
        // thread. Connected before the stop flags are read, so no stop falls between the two.
        QObject stopper;
        connect(
            this, &CGetIPInfoThread::SignalStopWaiting, &stopper,
            [request = QPointer<CBoundedRequest>(pending)]() {
                if (request)
                    request->Abort();
            },
            Qt::QueuedConnection);
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopped = m_eGate == EGate::Discarded || isInterruptionRequested();
        }
        if (stopped)
            pending->Abort();
        // The answer, its deadline and a stop request each end the wait.
        answered = CBoundedRequest::Wait(pending, &result);
    }
    m_bHasOutcome.store(answered, std::memory_order_release);

    if (!WaitForGate())
        return;

    if (!answered) {
        LogFormatW(L"CGetIPInfoThread::run", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   L"CGetIPInfoThread::run:Region check stopped before an answer");
    } else if (result.failure == CBoundedRequest::EFailure::TimedOut) {
        LogText("CGetIPInfoThread::run", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CGetIPInfoThread::run:Region check ") + result.reason);
    } else if (!result.ok) {
        // The reason tells a refused certificate from a dead server in a field report.
        LogText("CGetIPInfoThread::run", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CGetIPInfoThread::run:Failed to obtain IP address location: ") + result.reason);
    } else {
        const QByteArray& body = result.body;
        const QJsonObject data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject();
        const QString code = data.value(QStringLiteral("countryCode")).toString();
        if (code == QLatin1String("CN"))
            GetRegionCheckState().SetBlocked(true);
        // With its length: the plain conversion stops at the first NUL byte.
        LogText("CGetIPInfoThread::run", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CGetIPInfoThread::run:CGetIPInfoThread::ReturnInfo:")
                    + QString::fromUtf8(body.constData(), body.size()));
        WriteUserLocal(QStringLiteral("IPCountryCode"), {{QStringLiteral("CountryCode"), code}});
    }
    GetRegionCheckState().SetChecked();
}
