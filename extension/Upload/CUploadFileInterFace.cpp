#include "CUploadFileInterFace.h"

#include "CBoundedRequest.h"
#include "ServiceOrigins.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

const char kSignKey[] = "KTX518e204bc93f7";
constexpr int kIdleMs = 30 * 1000;         // no byte sent or received for this long
constexpr int kTotalMs = 10 * 60 * 1000;   // the whole request
constexpr qint64 kMaxReplyBytes = 1 << 20; // the service answers with a short status text

// A file name inside a quoted header parameter: a quote or a line break would end the
// parameter or the header early.
QString HeaderSafeFileName(const QString& name)
{
    QString out = name;
    out.replace(QLatin1Char('"'), QLatin1String("%22"));
    out.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return out;
}

// QUrlQuery keeps "+", which servers read as a blank; every value goes out fully encoded.
QString QueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

int CodeOf(const CBoundedRequest::STResult& result)
{
    if (result.ok)
        return CUploadFileInterFace::ResultOk;
    if (result.failure == CBoundedRequest::EFailure::TimedOut)
        return CUploadFileInterFace::ResultTimedOut;
    return CUploadFileInterFace::ResultFailed;
}

} // namespace

CUploadFileInterFace* CUploadFileInterFace::GetInstance()
{
    // Not on CSingleton, unlike the program's services: foreign hosts load this library without
    // a QApplication and unload it at will, so the instance is a function-local static that the
    // library's own static destruction ends, and no pointer outlives the library.
    static CUploadFileInterFace instance;
    return &instance;
}

CUploadFileInterFace::CUploadFileInterFace()
    : m_baseAddress(ServiceOrigins::Origin(ServiceOrigins::EService::Upload))
    , m_idleMs(kIdleMs)
    , m_totalMs(kTotalMs)
{}

CUploadFileInterFace::~CUploadFileInterFace()
{
    // Requests still here at process exit outlived their application object and were
    // already freed; only the list is left. An application object that outlives the instance
    // must not run the exit routine on it.
    if (m_bExitHookInstalled)
        qRemovePostRoutine(&CUploadFileInterFace::AbortPendingAtExit);
}

int CUploadFileInterFace::UploadFile(const QString& dddd, const QString& filePath, const QString& productDir, int kind)
{
    return GetInstance()->DoUpload(dddd, filePath, productDir, kind, true);
}

int CUploadFileInterFace::UploadFile(const QString& dddd, const QString& filePath, const QString& productDir, int kind,
                                     UploadCallback callback)
{
    SetUploadCallback(std::move(callback));
    return GetInstance()->DoUpload(dddd, filePath, productDir, kind, false);
}

int CUploadFileInterFace::SendQuery(QString& text, const QString& dddd, const QString& productDir, int kind)
{
    return GetInstance()->DoQuery(&text, dddd, productDir, kind, true);
}

int CUploadFileInterFace::SendQuery(const QString& dddd, const QString& productDir, int kind, QueryCallback callback)
{
    SetQueryCallback(std::move(callback));
    return GetInstance()->DoQuery(nullptr, dddd, productDir, kind, false);
}

void CUploadFileInterFace::SetUploadCallback(UploadCallback callback)
{
    GetInstance()->m_uploadCallback = std::move(callback);
}

void CUploadFileInterFace::SetQueryCallback(QueryCallback callback)
{
    GetInstance()->m_queryCallback = std::move(callback);
}

QString CUploadFileInterFace::MakeSign(const QStringList& fields)
{
    const QString text = fields.join(QLatin1Char('&')) + QStringLiteral("&key=") + QLatin1String(kSignKey);
    // The local 8-bit encoding; Qt 5 uses UTF-8 for it on Linux, even in the C locale.
    return QString::fromLatin1(QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex().toUpper());
}

void CUploadFileInterFace::SetClockForTest(std::function<qint64()> clock)
{
    GetInstance()->m_clock = std::move(clock);
}

void CUploadFileInterFace::SetDeadlinesForTest(int idleMs, int totalMs)
{
    CUploadFileInterFace* self = GetInstance();
    self->m_idleMs = qMax(1, idleMs);
    self->m_totalMs = qMax(1, totalMs);
}

QString CUploadFileInterFace::Timestamp() const
{
    const qint64 seconds = m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
    return QString::number(seconds);
}

bool CUploadFileInterFace::AppendEndpoint(QString* address, int kind) const
{
    if (kind < 0 || kind > 2)
        return false;
    *address += ServiceOrigins::UploadEndpointPath(kind);
    return true;
}

QString CUploadFileInterFace::AddFormField(QHttpMultiPart* multipart, const QString& name, const QString& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    multipart->append(part);
    return QStringLiteral("%1=%2").arg(name, value);
}

int CUploadFileInterFace::DoUpload(const QString& dddd, const QString& filePath, const QString& productDir, int kind,
                                   bool synchronous)
{
    if (dddd.isEmpty())
        return ResultNoDddd;
    auto file = std::make_unique<QFile>(filePath);
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile() || !file->open(QIODevice::ReadOnly))
        return ResultNoFile;
    if (productDir.isEmpty())
        return ResultNoProductDir;
    QString address = m_baseAddress;
    if (!AppendEndpoint(&address, kind))
        return ResultBadKind;
    if (!synchronous && !m_uploadCallback)
        return ResultNoUploadCallback;
    if (!CanSend())
        return ResultFailed;

    const QString fileName = QFileInfo(filePath).fileName();
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    // Raw UTF-8: the typed header would turn every non-Latin-1 letter of the name into "?".
    filePart.setRawHeader(
        "Content-Disposition",
        QStringLiteral("form-data; name=\"file\";filename=\"%1\"").arg(HeaderSafeFileName(fileName)).toUtf8());
    // Streamed from disk as it is sent, never read whole.
    filePart.setBodyDevice(file.get());
    file.release()->setParent(multipart);
    multipart->append(filePart);

    QStringList fields;
    fields << AddFormField(multipart, QStringLiteral("dddd"), dddd);
    fields << AddFormField(multipart, QStringLiteral("productDir"), productDir);
    fields << AddFormField(multipart, QStringLiteral("fileName"), fileName);
    fields << AddFormField(multipart, QStringLiteral("timestamp"), Timestamp());
    AddFormField(multipart, QStringLiteral("sign"), MakeSign(fields));

    const QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    const auto start = [request, multipart](CBoundedRequest* r) { return r->Post(request, multipart); };
    return Send(start, synchronous, [this](int result) {
        const UploadCallback callback = m_uploadCallback;
        if (callback)
            callback(result);
    });
}

int CUploadFileInterFace::DoQuery(QString* text, const QString& dddd, const QString& productDir, int kind,
                                  bool synchronous)
{
    if (dddd.isEmpty())
        return ResultNoDddd;
    if (productDir.isEmpty())
        return ResultNoProductDir;
    QString address = m_baseAddress;
    if (!AppendEndpoint(&address, kind))
        return ResultBadKind;
    if (!synchronous && !m_queryCallback)
        return ResultNoQueryCallback;
    if (!CanSend())
        return ResultFailed;

    // Signed over the raw values; sent percent-encoded.
    const QString timestamp = Timestamp();
    const QString sign = MakeSign({QStringLiteral("dddd=") + dddd, QStringLiteral("productDir=") + productDir,
                                   QStringLiteral("timestamp=") + timestamp});
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("dddd"), QueryValue(dddd));
    query.addQueryItem(QStringLiteral("productDir"), QueryValue(productDir));
    query.addQueryItem(QStringLiteral("timestamp"), timestamp);
    query.addQueryItem(QStringLiteral("sign"), sign);
    QUrl url(address, QUrl::TolerantMode);
    url.setQuery(query);

    const QNetworkRequest request(url);
    const auto start = [request](CBoundedRequest* r) { return r->Get(request); };
    Q_UNUSED(text) // the reply handler leaves the caller's text as it is
    return Send(start, synchronous, [this](int result) {
        const QueryCallback callback = m_queryCallback;
        if (callback)
            callback(result, QString());
    });
}

bool CUploadFileInterFace::CanSend() const
{
    // Requests need this thread's event loop and an application object that outlives them.
    return QCoreApplication::instance() && QThread::currentThread() == thread();
}

int CUploadFileInterFace::Send(const std::function<bool(CBoundedRequest*)>& start, bool synchronous,
                               const std::function<void(int)>& deliver)
{
    InstallExitHook();

    CBoundedRequest::STLimits limits;
    limits.deadlineMs = m_totalMs;
    limits.maxBodyBytes = kMaxReplyBytes;
    limits.maxRedirects = 0; // a redirect is an answer we did not ask for: a failure
    // Every byte sent or received starts it over: a slow upload is fine, a silent one is not.
    limits.idleMs = m_idleMs;
    auto* request = new CBoundedRequest(nullptr, limits, this);
    m_pending.append(request);

    if (!synchronous) {
        connect(request, &CBoundedRequest::Finished, this,
                [this, request, deliver](const CBoundedRequest::STResult& r) {
                    m_pending.removeAll(request);
                    deliver(CodeOf(r));
                });
    }
    if (!start(request)) { // only a second start of one object fails here
        m_pending.removeAll(request);
        delete request;
        return ResultFailed;
    }
    if (!synchronous)
        return ResultOk;
    CBoundedRequest::STResult result;
    // False when the request was ended at exit without an answer.
    const bool answered = CBoundedRequest::Wait(request, &result);
    m_pending.removeAll(QPointer<CBoundedRequest>());
    return answered ? CodeOf(result) : ResultFailed;
}

void CUploadFileInterFace::InstallExitHook()
{
    if (m_bExitHookInstalled)
        return;
    // Runs at the start of the application object's destructor, while the network classes
    // still work; the routine list is emptied after each run, so each application gets one.
    qAddPostRoutine(&CUploadFileInterFace::AbortPendingAtExit);
    m_bExitHookInstalled = true;
}

void CUploadFileInterFace::AbortPendingAtExit()
{
    // Installed by the living instance, and taken out again by its destructor.
    CUploadFileInterFace* self = GetInstance();
    self->m_bExitHookInstalled = false;
    // No callback afterwards: deleting a request ends its transfer without delivery.
    const QList<QPointer<CBoundedRequest>> pending = self->m_pending;
    self->m_pending.clear();
    for (const QPointer<CBoundedRequest>& request : pending)
        delete request.data();
}
