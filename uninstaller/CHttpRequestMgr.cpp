/*
 * Fetches the uninstall questions and recommended products, posts uninstall reports as JSON and
 * submits feedback. An address is parsed and checked with IsWebAddress, SecureRequest adds the TLS
 * rules, and a CBoundedRequest carries the transfer under a deadline, a size cap and a redirect
 * limit. Extra headers for the reports come from an INI file, are filtered entry by entry and sit
 * in a list shared behind a mutex. The application object has to exist before the first
 * GetInstance, because the constructor sets up the network manager; a post routine deletes the
 * client's children when the application goes.
 */
#include "CHttpRequestMgr.h"

#include "CBoundedRequest.h"
#include "CLanguageManager.h"
#include "CSingleton.h"
#include "TempPaths.h"
#include "platform/SafeFile.h"
#include "platform/UserSettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QSettings>
#include <QSslConfiguration>
#include <QtDebug>

#include <mutex>

namespace {

// Guards g_requestHeaders, which static methods read and replace without needing a client
// instance. The list is empty until LoadRequestHeaders has run.
std::mutex g_headerMutex;
QList<QPair<QByteArray, QByteArray>> g_requestHeaders;

// A header name is an HTTP token; values carry no control characters, so an INI value cannot
// add headers or end the request head.
bool IsToken(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        // "X-Id" passes; "X Id" fails on the space, and a key from an INI subgroup, which
        // QSettings reports as "sub/key", fails on the slash.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

bool IsSafeHeaderValue(const QByteArray& value)
{
    for (const char c : value) {
        // Plain char may be signed: the UTF-8 byte 0xC3 would then be -61, fall below 0x20 and be
        // rejected as a control character. The cast keeps non-ASCII text acceptable.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

// Headers the transfer itself owns are never taken from the file.
bool IsReservedHeader(const QByteArray& name)
{
    static const char* const reserved[] = {"host", "content-length", "content-type", "transfer-encoding", "connection"};
    // Header names are case-insensitive, so "Content-Type" has to match "content-type".
    // JsonRequest applies the file's headers after its own content type, so an entry let through
    // here would replace that type.
    const QByteArray lower = name.toLower();
    for (const char* r : reserved) {
        if (lower == r)
            return true;
    }
    return false;
}

QString CurrentLanguage()
{
    return CLanguageManager::GetInstance().GetLanguage();
}

// Reports pass true to carry the headers from requestHeader.ini; feedback passes false and goes
// without them.
QNetworkRequest JsonRequest(const QUrl& url, bool withExtraHeaders)
{
    QNetworkRequest request = SecureRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (withExtraHeaders) {
        // Works on a copy, so the lock is already released while the headers are applied, and a
        // reload meanwhile does not disturb the loop.
        const auto headers = CHttpRequestMgr::RequestHeaders();
        for (const auto& header : headers)
            request.setRawHeader(header.first, header.second);
    }
    return request;
}

QString TimeText()
{
    // Local time without a zone mark; "hh" without an AM/PM part counts from 00 to 23.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

QNetworkRequest SecureRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // This is a copy of the process-wide default, so the stricter settings apply to this request
    // alone and leave other Qt traffic unchanged.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(ssl);
    return request;
}

bool IsWebAddress(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

CHttpRequestMgr& CHttpRequestMgr::GetInstance()
{
    return *CSingleton<CHttpRequestMgr>::Instance();
}

CHttpRequestMgr::CHttpRequestMgr()
{
    InitNetwork();
}

void CHttpRequestMgr::InitNetwork()
{
    // Without an application object the client stays without a manager and without file headers;
    // nothing calls this method again later.
    if (!QCoreApplication::instance())
        return;
    // The singleton outlives the application object; its network objects must not.
    qAddPostRoutine(&CHttpRequestMgr::Release);

    m_pNetworkManager = new QNetworkAccessManager(this);
    // Under the uninstaller's one temporary root, private to the user; empty when unsafe.
    const QString cacheDir = GetUninstallCacheDirFor(CConfigMgr::GetInstance()->GetAppName());
    if (!cacheDir.isEmpty()) {
        // The application is the parent just until setCache, where the manager takes ownership;
        // deleting the manager in Release therefore deletes the cache as well.
        auto* cache = new QNetworkDiskCache(QCoreApplication::instance());
        cache->setCacheDirectory(cacheDir);
        cache->setMaximumCacheSize(kDiskCacheBytes);
        m_pNetworkManager->setCache(cache);
    }
    LoadRequestHeaders(QCoreApplication::applicationDirPath());
}

void CHttpRequestMgr::Release()
{
    // Asks for the existing instance rather than GetInstance, which could build a new client while
    // the application is being destroyed.
    CHttpRequestMgr* self = CSingleton<CHttpRequestMgr>::Existing();
    if (!self)
        return;
    // Posts still under way and the shared manager go now, while Qt can still tear them down.
    const QObjectList children = self->children();
    // Deleting a child removes it from the parent's own list, so the loop runs over a copy. The
    // QPointer to the manager turns null by itself, which is what GetNetworkManager then returns.
    for (QObject* child : children)
        delete child;
}

void CHttpRequestMgr::LoadRequestHeaders(const QString& dir)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    const QString path = dir + QStringLiteral("/requestHeader.ini");
    // Read through a checked descriptor, never through a link, within the cap.
    QString refused;
    const std::unique_ptr<QSettings> read =
        Platform::ReadSettingsFile(path, kMaxHeaderFileBytes, &refused, Platform::SettingsLinks::Refuse);
    if (!refused.isEmpty())
        qDebug().noquote() << "request headers not read, the settings file is" << refused;
    {
        QSettings& settings = *read;
        settings.setIniCodec("UTF-8");
        settings.beginGroup(QStringLiteral("RequestHeader"));
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys) {
            const QByteArray name = key.toUtf8();
            const QByteArray value = settings.value(key).toString().toUtf8();
            // One bad entry is dropped by itself; the remaining keys are still read.
            if (!IsToken(name) || IsReservedHeader(name) || !IsSafeHeaderValue(value)) {
                qDebug() << "request header skipped:" << key;
                continue;
            }
            bool replaced = false;
            for (auto& header : headers) {
                if (header.first == name) {
                    header.second = value;
                    replaced = true;
                }
            }
            if (!replaced)
                headers.append({name, value});
        }
        settings.endGroup();
    }
    // The file is parsed before the lock is taken, so readers wait just for the swap. The new list
    // replaces the old one whole: headers from an earlier load do not survive.
    std::lock_guard<std::mutex> lock(g_headerMutex);
    g_requestHeaders = headers;
}

QList<QPair<QByteArray, QByteArray>> CHttpRequestMgr::RequestHeaders()
{
    std::lock_guard<std::mutex> lock(g_headerMutex);
    return g_requestHeaders;
}

bool CHttpRequestMgr::GetConfig(int deadlineMs)
{
    // Cleared before the first check, and filled after the last one, so a false return leaves both
    // lists empty instead of showing old data.
    m_questions.clear();
    m_products.clear();

    const QString address = CConfigMgr::GetInstance()->GetConfigUrl() + QStringLiteral("&lang=")
                            + QString::fromLatin1(QUrl::toPercentEncoding(CurrentLanguage()));
    qDebug() << "getconfig url:" << address;
    const QUrl url(address, QUrl::TolerantMode);
    if (!IsWebAddress(url))
        return false;

    // Redirects are followed (never to a less safe scheme); the reply carries no user data.
    auto* request =
        new CBoundedRequest(nullptr, {deadlineMs > 0 ? deadlineMs : kConfigDeadlineMs, kMaxConfigBytes, 3}, nullptr);
    request->Get(SecureRequest(url));
    CBoundedRequest::STResult result;
    // User input is held back during the wait, but timers and network events still run, so other
    // slots may be called before this returns.
    if (!CBoundedRequest::Wait(request, &result, QEventLoop::ExcludeUserInputEvents)
        || result.failure == CBoundedRequest::EFailure::TimedOut) {
        qDebug() << "get config time out";
        return false;
    }
    if (!result.ok) {
        qDebug() << "get config error:" << result.networkError << result.httpStatus << result.reason;
        return false;
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.body, &error);
    // An array or any other top level is no configuration.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject top = document.object();
    // toInt gives 0 for a missing value or one that is not a number, so the string "1" is refused
    // as well.
    if (top.value(QStringLiteral("code")).toInt() != 1)
        return false;
    // A missing "data" or "popover_config" turns into an empty object or array and ends at the
    // isEmpty check.
    const QJsonObject data = top.value(QStringLiteral("data")).toObject();
    const QJsonArray categories = data.value(QStringLiteral("popover_config")).toArray();
    if (categories.isEmpty())
        return false;

    // Flattens the categories: two of them with 2 and 3 options give five entries, which keep
    // their group through cate_num. A category without options adds nothing, so the question list
    // can be empty even on success.
    for (const QJsonValue& categoryValue : categories) {
        const QJsonObject category = categoryValue.toObject();
        const int cateNum = category.value(QStringLiteral("cate_num")).toInt();
        const QJsonArray items = category.value(QStringLiteral("config")).toArray();
        for (const QJsonValue& itemValue : items) {
            const QJsonObject item = itemValue.toObject();
            STQuestionInfo info;
            info.cate_num = cateNum;
            // Expects a number: 1 enables the text box, while a JSON true reads as 0 and leaves it
            // off.
            info.enable_textbox = item.value(QStringLiteral("enable_textbox")).toInt() != 0;
            info.question = item.value(QStringLiteral("question")).toString();
            info.box_prompt = item.value(QStringLiteral("box_prompt")).toString();
            m_questions.append(info);
        }
    }
    // Products are optional; without them the list stays empty and the fetch still succeeds.
    const QJsonArray products = data.value(QStringLiteral("recommended_product")).toArray();
    for (const QJsonValue& productValue : products) {
        const QJsonObject product = productValue.toObject();
        m_products.append(
            {product.value(QStringLiteral("product")).toString(), product.value(QStringLiteral("brief")).toString(),
             product.value(QStringLiteral("img")).toString(), product.value(QStringLiteral("link")).toString()});
    }
    return true;
}

// Identifies the installation by guest_uuid and leaves the e-mail address out. Unknown values are
// sent as empty strings, so the set of keys stays the same.
QByteArray BuildGuestReportJson(const STUninstallData& data, const QString& timeText)
{
    QJsonObject body;
    body.insert(QStringLiteral("uninstall_time"), timeText);
    body.insert(QStringLiteral("software_code"), data.guest_uuid);
    body.insert(QStringLiteral("information_sources"), data.pid);
    body.insert(QStringLiteral("lang"), CurrentLanguage());
    // The service tells its reports apart by this value; it stays as the service knows it.
    body.insert(QStringLiteral("operating_system"), QStringLiteral("windows"));
    body.insert(QStringLiteral("operating_type"), QStringLiteral("app"));
    body.insert(QStringLiteral("source_site"), CConfigMgr::GetInstance()->GetChannel());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Differs from the guest body in two keys: "email" stands in place of "software_code", and the
// time goes under "last_uninstall" instead of "uninstall_time".
QByteArray BuildMemberReportJson(const STUninstallData& data, const QString& timeText)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), data.email);
    body.insert(QStringLiteral("information_sources"), data.pid);
    body.insert(QStringLiteral("last_uninstall"), timeText);
    body.insert(QStringLiteral("lang"), CurrentLanguage());
    body.insert(QStringLiteral("operating_system"), QStringLiteral("windows"));
    body.insert(QStringLiteral("operating_type"), QStringLiteral("app"));
    body.insert(QStringLiteral("source_site"), CConfigMgr::GetInstance()->GetChannel());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Returns without waiting and reports no outcome to the caller. The transfer needs a running event
// loop to make progress.
void PostJsonAsync(const QString& address, const QByteArray& body)
{
    if (address.isEmpty())
        return;
    const QUrl url(address, QUrl::TolerantMode);
    if (!IsWebAddress(url) || !QCoreApplication::instance())
        return;
    // A report carries the e-mail address: a redirect would resend it elsewhere, so none is
    // followed. The request belongs to the client, which lets it go when the program quits.
    auto* request =
        new CBoundedRequest(nullptr, {CHttpRequestMgr::kAsyncPostDeadlineMs, CHttpRequestMgr::kMaxPostReplyBytes, 0},
                            &CHttpRequestMgr::GetInstance());
    request->Post(JsonRequest(url, true), body);
}

void PostJsonSync(const QString& address, const QByteArray& body)
{
    if (address.isEmpty())
        return;
    const QUrl url(address, QUrl::TolerantMode);
    if (!IsWebAddress(url))
        return;
    auto* request = new CBoundedRequest(
        nullptr, {CHttpRequestMgr::kSyncPostDeadlineMs, CHttpRequestMgr::kMaxPostReplyBytes, 0}, nullptr);
    // The null result below means that a failed or late post is ignored; the caller goes on either
    // way.
    request->Post(JsonRequest(url, true), body);
    CBoundedRequest::Wait(request, nullptr, QEventLoop::ExcludeUserInputEvents);
}

void CHttpRequestMgr::SendUninstallReport(const STUninstallData& data)
{
    const QString timeText = TimeText();
    // An empty guest_request needs no check here, since the post function returns on an empty
    // address.
    PostJsonAsync(data.guest_request, BuildGuestReportJson(data, timeText));
    if (!data.email.isEmpty())
        PostJsonAsync(data.member_request, BuildMemberReportJson(data, timeText));
}

// For callers that cannot rely on the event loop running afterwards. The posts go one after the
// other, each with its own deadline, so the waits can add up to 3000 + 3000 = 6000 ms.
void CHttpRequestMgr::SendUninstallReportSync(const STUninstallData& data)
{
    const QString timeText = TimeText();
    PostJsonSync(data.guest_request, BuildGuestReportJson(data, timeText));
    if (!data.email.isEmpty())
        PostJsonSync(data.member_request, BuildMemberReportJson(data, timeText));
}

void CHttpRequestMgr::SubmitFeedback(const QJsonObject& feedback)
{
    const QUrl url(CConfigMgr::GetInstance()->GetSubmitFeedbackUrl(), QUrl::TolerantMode);
    if (!IsWebAddress(url) || !QCoreApplication::instance())
        return;
    auto* request = new CBoundedRequest(nullptr, {kAsyncPostDeadlineMs, kMaxPostReplyBytes, 0}, this);
    // Connected before Post so that an early finish is not missed. The reply is just logged, and
    // success and failure are treated alike.
    connect(request, &CBoundedRequest::Finished, this,
            [](const CBoundedRequest::STResult& result) { qDebug() << "submit feedback:" << result.body; });
    request->Post(JsonRequest(url, false), QJsonDocument(feedback).toJson(QJsonDocument::Compact));
}
