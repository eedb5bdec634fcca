#include "RegionCheck.h"

#include "LogFormat.h"
#include "ServiceOrigins.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
const char* const kTokenKey = "Rk4pLm7QzT2vWx9Hd";
constexpr int kStopPollMs = 50;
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
}

void CGetIPInfoThread::StartThread()
{
    start(QThread::InheritPriority);
}

bool CGetIPInfoThread::StopAndWait(int waitMs)
{
    if (!isRunning())
        return true;
    requestInterruption();
    return wait(static_cast<unsigned long>(waitMs));
}

QByteArray CGetIPInfoThread::MakeToken(qint64 msecsSinceEpoch)
{
    const QByteArray source = QByteArray::number(msecsSinceEpoch).left(10) + kTokenKey;
    return QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex();
}

void CGetIPInfoThread::run()
{
    QNetworkAccessManager manager;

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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    const int deadlineMs = DeadlineMs();
    request.setTransferTimeout(deadlineMs);

    m_pReply = debug ? manager.post(request, QByteArray("debug_ip=") + debugIp.toUtf8()) : manager.get(request);

    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(m_pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(m_pReply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > kMaxReplyBytes && !tooLarge) {
            tooLarge = true;
            m_pReply->abort();
        }
    });
    // The deadline and a stop request both end the wait; the poll keeps the stop prompt.
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isInterruptionRequested() || elapsed.elapsed() >= deadlineMs)
            loop.quit();
    });
    poll.start(kStopPollMs);
    if (!m_pReply->isFinished())
        loop.exec();
    poll.stop();

    if (!m_pReply->isFinished()) {
        m_pReply->abort();
        LogFormatW(L"CGetIPInfoThread::run", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   isInterruptionRequested() ? L"CGetIPInfoThread::run:Region check stopped before an answer"
                                             : L"CGetIPInfoThread::run:Region check timed out");
    } else if (m_pReply->error() != QNetworkReply::NoError || tooLarge) {
        LogFormatW(L"CGetIPInfoThread::run", L"" __FILE__, __LINE__, LOG_LEVEL_INFO,
                   L"CGetIPInfoThread::run:Failed to obtain IP address location");
    } else {
        const QByteArray body = m_pReply->read(kMaxReplyBytes);
        const QJsonObject data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject();
        const QString code = data.value(QStringLiteral("countryCode")).toString();
        if (code == QLatin1String("CN"))
            GetRegionCheckState().SetBlocked(true);
        LogText("CGetIPInfoThread::run", __FILE__, __LINE__, LOG_LEVEL_INFO,
                QStringLiteral("CGetIPInfoThread::run:CGetIPInfoThread::ReturnInfo:") + QString::fromUtf8(body));
        WriteUserLocal(QStringLiteral("IPCountryCode"), {{QStringLiteral("CountryCode"), code}});
    }
    GetRegionCheckState().SetChecked();
    delete m_pReply;
    m_pReply = nullptr;
}
