/*
 * Builds one analytics address per event and requests it, with or without waiting for the reply.
 * The constructor prepares the client id, the category and the common start of the address once,
 * and BuildEventUrl appends what belongs to the event. Both senders use it and drop an address
 * that fails the web address test. Requests from SendEvent are children of the sending object,
 * which is how Release finds those of the single instance when the application object goes away.
 */
#include "CSendGaMgr.h"

#include "CBoundedRequest.h"
#include "CConfigMgr.h"
#include "CHttpRequestMgr.h"
#include "CSingleton.h"
#include "ServiceOrigins.h"
#include "platform/DiskSerial.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QEventLoop>
#include <QNetworkInterface>
#include <QUuid>
#include <QtDebug>

namespace {

QString Encoded(const QString& value)
{
    // Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing, and an "&" or
    // "=" inside a value cannot split the query.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

void LogResult(const QString& url, bool ok)
{
    qDebug() << "Data Collection: send ga ->" << url << "result:" << ok;
}

} // namespace

QString GetDiskSerialNumber()
{
    return Platform::SystemDiskSerialNumber();
}

QString GetMacAddress()
{
    QString mac;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const auto flags = networkInterface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            if (address != QHostAddress(QHostAddress::LocalHost) && address.protocol() == QAbstractSocket::IPv4Protocol)
                mac = networkInterface.hardwareAddress();
        }
    }
    return mac.replace(QLatin1Char(':'), QLatin1Char('-'));
}

QString CSendGaMgr::MakeClientId(const QString& diskSerial, const QString& macAddress)
{
    // An MD5 digest has 16 bytes, exactly the length fromRfc4122 needs; with another length it
    // would return a null UUID.
    const QByteArray digest = QCryptographicHash::hash((diskSerial + macAddress).toUtf8(), QCryptographicHash::Md5);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

CSendGaMgr& CSendGaMgr::GetInstance()
{
    return *CSingleton<CSendGaMgr>::Instance();
}

CSendGaMgr::CSendGaMgr()
    : CSendGaMgr(STIdentitySources{&GetDiskSerialNumber, &GetMacAddress})
{
    if (QCoreApplication::instance())
        qAddPostRoutine(&CSendGaMgr::Release);
}

CSendGaMgr::CSendGaMgr(const STIdentitySources& sources, QObject* parent)
    : QObject(parent)
{
    // Calling an empty std::function would throw, so a source that is not set counts as an empty
    // string.
    const QString serial = sources.diskSerial ? sources.diskSerial() : QString();
    const QString mac = sources.macAddress ? sources.macAddress() : QString();
    m_clientId = MakeClientId(serial, mac);
    m_category = QStringLiteral("Uninstall_%1").arg(CConfigMgr::GetInstance()->GetAppName());
    m_baseAddress = ServiceOrigins::Origin(ServiceOrigins::EService::Analytics)
                    + QStringLiteral("/collect?v=1&t=event&tid=") + QString::fromLatin1(kTrackingId);
}

void CSendGaMgr::Release()
{
    CSendGaMgr* self = CSingleton<CSendGaMgr>::Existing();
    if (!self)
        return;
    // Events still under way go while the application object can still end them.
    const QObjectList children = self->children();
    // Deleting a child takes it out of the parent's own list, so the loop runs over a copy.
    for (QObject* child : children)
        delete child;
}

QString CSendGaMgr::BuildEventUrl(const QString& action) const
{
    // "close-page" gives the action "close" and the label "page"; "close" alone has no label. With
    // three or more parts, as in "a-b-c", only "a" is sent.
    const QStringList parts = action.split(QLatin1Char('-'));
    const QString eventAction = parts.value(0);
    const QString label = parts.size() == 2 ? parts.at(1) : QString();
    // Joined in one pass: a second arg() would read "%3" of an encoded value as a placeholder.
    QString url = m_baseAddress + QStringLiteral("&cid=") + Encoded(m_clientId) + QStringLiteral("&ec=")
                  + Encoded(m_category) + QStringLiteral("&ea=") + Encoded(eventAction) + QStringLiteral("&cd1=0");
    if (!label.isEmpty())
        url += QStringLiteral("&el=") + Encoded(label);
    return url;
}

void CSendGaMgr::SendEvent(const QString& action)
{
    const QString url = BuildEventUrl(action);
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!IsWebAddress(parsed) || !QCoreApplication::instance())
        return;
    // Parented to this object so that Release can end the request if it is still running.
    auto* request = new CBoundedRequest(nullptr, {kAsyncDeadlineMs, kMaxReplyBytes, 2}, this);
    connect(request, &CBoundedRequest::Finished, this,
            [url](const CBoundedRequest::STResult& result) { LogResult(url, result.ok); });
    request->Get(SecureRequest(parsed));
}

void CSendGaMgr::SendEventSync(const QString& action)
{
    const QString url = BuildEventUrl(action);
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!IsWebAddress(parsed))
        return;
    auto* request = new CBoundedRequest(nullptr, {kSyncDeadlineMs, kMaxReplyBytes, 2}, nullptr);
    request->Get(SecureRequest(parsed));
    CBoundedRequest::STResult result;
    // Timers and network events go on during the wait, while clicks and keys are held back until
    // it is over. The result is read only if Wait reports success.
    const bool ok = CBoundedRequest::Wait(request, &result, QEventLoop::ExcludeUserInputEvents) && result.ok;
    LogResult(url, ok);
}
