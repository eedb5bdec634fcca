/*
 * Turns short text messages into GA4 events and posts each one as JSON to the collect address.
 * Init must succeed first: it builds the address, loads or creates the client id, fixes the
 * session id and only then allows sending. Send and SendTag differ just in how they parse a text
 * into an event; both pass the result to Post, which adds the shared parameters and starts one
 * bounded request per event. Their return value says whether all requests were started, while
 * delivery is reported later through SignalSendFinished.
 */
#include "CDataCollectionGA4.h"

#include "ZQFrameworkSettings.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

constexpr int kMaxNameLength = 40;           // GA4 event and parameter names
constexpr int kMaxValueLength = 100;         // GA4 parameter values
constexpr qint64 kMaxReplyBytes = 64 * 1024; // the endpoint answers with an empty body
const char kClientIdKey[] = "GA4/ClientId";

QString Clipped(const QString& value)
{
    return value.left(kMaxValueLength);
}

// The usual GA shape: 1 to 10 ASCII digits, a dot, 1 to 12 ASCII digits, nothing else. Checked
// by hand, so that start-up compiles no regular expression.
bool IsClientId(const QString& id)
{
    const int dot = id.indexOf(QLatin1Char('.'));
    const auto digits = [&id](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (id.at(i) < QLatin1Char('0') || id.at(i) > QLatin1Char('9'))
                return false;
        }
        return true;
    };
    // A missing dot gives -1 and fails the first test, so digits runs only within the text.
    // "1234567890.1700000000" passes with 10 digits on each side; a second dot fails as a
    // non-digit.
    return dot >= 1 && dot <= 10 && id.size() - dot - 1 >= 1 && id.size() - dot - 1 <= 12 && digits(0, dot)
           && digits(dot + 1, id.size());
}

} // namespace

CDataCollectionGA4::CDataCollectionGA4(QObject* parent)
    : QObject(parent)
{}

CDataCollectionGA4::~CDataCollectionGA4() = default;

bool CDataCollectionGA4::Init(const QString& measurementId, const QString& apiSecret, const QString& clientDescription,
                              const QString& collectAddress)
{
    if (m_bInitCalled)
        return false;
    // Set before the checks, so Init has one attempt per object: after an unusable configuration a
    // second call returns false as well.
    m_bInitCalled = true;

    QString address = collectAddress.trimmed();
    if (!address.contains(QLatin1Char('?')))
        address += QLatin1Char('?');
    else if (!address.endsWith(QLatin1Char('?')) && !address.endsWith(QLatin1Char('&')))
        address += QLatin1Char('&');
    // Encoding keeps characters such as "&" or "=" inside their value. Both values go into a
    // single arg call, which replaces in one pass; with chained calls a "%26" from the first value
    // could be taken for a placeholder.
    address += QStringLiteral("measurement_id=%1&api_secret=%2")
                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(measurementId)),
                        QString::fromLatin1(QUrl::toPercentEncoding(apiSecret)));
    // Strict parsing makes an address with illegal characters invalid, where the tolerant mode
    // would repair it silently.
    const QUrl url(address, QUrl::StrictMode);
    const bool schemeOk = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (measurementId.isEmpty() || apiSecret.isEmpty() || !url.isValid() || !schemeOk || url.host().isEmpty()) {
        qWarning("CDataCollectionGA4: unusable configuration, analytics stays off");
        return false;
    }

    m_collectUrl = url;
    m_strClientDescription = clientDescription;
    m_strClientId = LoadOrCreateClientId();
    // Taken once, so all events sent through this object carry the same session id.
    m_nSessionId = QDateTime::currentSecsSinceEpoch();
    m_pNetwork = new QNetworkAccessManager(this);
    m_bUsable = true;
    return true;
}

void CDataCollectionGA4::SetRequestTimeout(int milliseconds)
{
    // At least 1 millisecond, so zero or a negative number never reaches the request.
    m_nTimeoutMs = qMax(1, milliseconds);
}

QString CDataCollectionGA4::LoadOrCreateClientId()
{
    const std::unique_ptr<QSettings> settings = OpenFrameworkSettings();
    QString id = settings->value(QLatin1String(kClientIdKey)).toString();
    // A missing and a malformed id are treated alike: a new one replaces it. The upper bound of
    // the random number is exclusive, so the first part runs from 1000000000 to 2147483646, which
    // is ten digits and passes IsClientId on the next start.
    if (!IsClientId(id)) {
        // The usual GA shape: a random number and the first-seen time.
        id = QStringLiteral("%1.%2")
                 .arg(QRandomGenerator::system()->bounded(1000000000u, 2147483647u))
                 .arg(QDateTime::currentSecsSinceEpoch());
        // When storing fails, the new id still serves this run, but the next start will not find
        // it and makes another.
        if (!StoreFrameworkSettings([&id](QSettings& stored) { stored.setValue(QLatin1String(kClientIdKey), id); }))
            qWarning("CDataCollectionGA4: the client id could not be stored");
    }
    return id;
}

QString CDataCollectionGA4::SanitizedEventName(const QString& text)
{
    // Characters are replaced one for one: "Open file!" becomes "Open_file_". Only surrounding
    // blanks are dropped, so a text of blanks alone ends up as "event".
    QString name;
    name.reserve(text.size());
    for (const QChar c : text.trimmed()) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        name += ok ? c : QLatin1Char('_');
    }
    if (name.isEmpty())
        return QStringLiteral("event");
    // Names must start with a letter, and some prefixes belong to the analytics service.
    const bool reserved = name.startsWith(QLatin1String("ga_"), Qt::CaseInsensitive)
                          || name.startsWith(QLatin1String("google_"), Qt::CaseInsensitive)
                          || name.startsWith(QLatin1String("firebase_"), Qt::CaseInsensitive);
    if (!name.at(0).isLetter() || reserved)
        name.prepend(QLatin1String("e_"));
    // Cut last, so the added prefix counts towards the 40 characters. "1st" becomes "e_1st" and
    // "ga_x" becomes "e_ga_x".
    return name.left(kMaxNameLength);
}

CDataCollectionGA4::STEvent CDataCollectionGA4::EventFromText(const QString& text)
{
    STEvent event;
    // Only the first dash separates: "Click-Main-Buy" gives the name "Click" and the label
    // "Main-Buy". Without a dash there is no label, and a text starting with one gets the name
    // "event".
    const int dash = text.indexOf(QLatin1Char('-'));
    const QString name = dash < 0 ? text : text.left(dash);
    event.name = SanitizedEventName(name);
    if (dash >= 0)
        event.params.insert(QStringLiteral("label"), Clipped(text.mid(dash + 1)));
    return event;
}

CDataCollectionGA4::STEvent CDataCollectionGA4::EventFromTagText(const QString& text)
{
    // Keys start the text or follow a "-"; values may hold "-" themselves.
    static const QRegularExpression kKey(QStringLiteral("(?:^|-)(ea|el|ec|ev|cd\\d{1,3})="));
    struct STKey
    {
        QString key;
        int valueStart;
        int matchStart;
    };
    QList<STKey> keys;
    QRegularExpressionMatchIterator it = kKey.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        keys.append({m.captured(1), m.capturedEnd(0), m.capturedStart(0)});
    }
    // Text that does not open with a known key is read in the plain form, even if a key follows
    // later: "foo-ea=bar" gives the name "foo" and the label "ea=bar".
    if (keys.isEmpty() || keys.first().matchStart != 0)
        return EventFromText(text);

    STEvent event;
    for (int i = 0; i < keys.size(); ++i) {
        // A value ends where the next key's match begins, and that match includes its dash. In
        // "ea=Buy-el=A-B-cd1=x" the matches start at 0, 6 and 13, which gives "Buy", "A-B" and
        // "x". If a key occurs twice, the later value replaces the earlier one.
        const int end = i + 1 < keys.size() ? keys.at(i + 1).matchStart : text.size();
        const QString value = text.mid(keys.at(i).valueStart, end - keys.at(i).valueStart);
        const QString& key = keys.at(i).key;
        if (key == QLatin1String("ea"))
            event.name = SanitizedEventName(value);
        else if (key == QLatin1String("el"))
            event.params.insert(QStringLiteral("label"), Clipped(value));
        else if (key == QLatin1String("ec"))
            event.params.insert(QStringLiteral("category"), Clipped(value));
        else if (key == QLatin1String("ev"))
            event.params.insert(QStringLiteral("value"), Clipped(value));
        else
            event.params.insert(key, Clipped(value));
    }
    if (event.name.isEmpty())
        event.name = SanitizedEventName(QString());
    return event;
}

bool CDataCollectionGA4::Send(const QList<QString>& texts)
{
    // An empty list counts as failure. In the loop Post stands before "&&", so one refused event
    // does not keep the following ones from being sent.
    bool all = !texts.isEmpty();
    for (const QString& text : texts)
        all = Post(EventFromText(text)) && all;
    return all;
}

bool CDataCollectionGA4::SendTag(const QList<QString>& texts)
{
    bool all = !texts.isEmpty();
    for (const QString& text : texts)
        all = Post(EventFromTagText(text)) && all;
    return all;
}

bool CDataCollectionGA4::Post(const STEvent& event)
{
    // False means nothing was sent, because Init has not succeeded. True means only that a request
    // was started.
    if (!m_bUsable)
        return false;

    QVariantMap params = event.params;
    params.insert(QStringLiteral("client"), Clipped(m_strClientDescription));
    // Without these two the service files the event but leaves it out of its reports.
    params.insert(QStringLiteral("engagement_time_msec"), 1);
    params.insert(QStringLiteral("session_id"), QString::number(m_nSessionId));

    QJsonObject jsonEvent;
    jsonEvent.insert(QStringLiteral("name"), event.name);
    jsonEvent.insert(QStringLiteral("params"), QJsonObject::fromVariantMap(params));
    QJsonObject body;
    body.insert(QStringLiteral("client_id"), m_strClientId);
    body.insert(QStringLiteral("events"), QJsonArray{jsonEvent});

    QNetworkRequest request(m_collectUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A redirect is not expected from the collect endpoint: treat it as a failure.
    auto* pending = new CBoundedRequest(m_pNetwork, {m_nTimeoutMs, kMaxReplyBytes, 0}, this);
    // Connected before the request is started, so a result that comes early is not missed.
    connect(pending, &CBoundedRequest::Finished, this, &CDataCollectionGA4::SlotRequestFinished);
    pending->Post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    return true;
}

void CDataCollectionGA4::SlotRequestFinished(const CBoundedRequest::STResult& result)
{
    // Runs once per request, so a Send with three texts leads to separate results. A failure is
    // logged and signalled; the event is not sent again from here.
    if (!result.ok)
        qWarning().noquote() << "CDataCollectionGA4: event not delivered:" << result.reason;
    emit SignalSendFinished(result.ok);
}
