/*
 * Looks up the base address of each outside service in one constant table that pairs a service
 * with its environment variable and compiled-in origin. The environment is read on each request
 * for an origin and nothing is cached, so a changed variable applies from the next call. A value
 * that fails the address check is dropped silently in favour of the compiled-in one.
 */
#include "ServiceOrigins.h"

#include <QByteArray>
#include <QUrl>

namespace ServiceOrigins {

namespace {

struct STOrigin
{
    EService service;
    const char* variable;
    const char* origin;
};

const STOrigin kOrigins[] = {
    {EService::AiService, "CANTORA_AI_ORIGIN", "https://ai.cantora.welbrix.com"},
    {EService::AiSecondService, "CANTORA_AI_SECOND_ORIGIN", "https://ai2.cantora.welbrix.com"},
    {EService::IpLocation, "CANTORA_IPINFO_ORIGIN", "https://api.welbrix.com"},
    {EService::Analytics, "CANTORA_ANALYTICS_ORIGIN", "https://www.google-analytics.com"},
    {EService::UpdateCheck, "CANTORA_UPDATE_ORIGIN", "https://update.welbrix.com"},
    {EService::ConfigService, "CANTORA_CONFIG_ORIGIN", "https://config.welbrix.com"},
    {EService::Upload, "CANTORA_UPLOAD_ORIGIN", "https://upload.welbrix.com"},
    {EService::Community, "CANTORA_COMMUNITY_ORIGIN", "https://community.welbrix.com"},
};

const STOrigin& Entry(EService service)
{
    for (const STOrigin& o : kOrigins) {
        if (o.service == service)
            return o;
    }
    return kOrigins[0];
}

QString Trimmed(QString origin)
{
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

} // namespace

const char* EnvironmentVariable(EService service)
{
    return Entry(service).variable;
}

QString DefaultOrigin(EService service)
{
    return QString::fromLatin1(Entry(service).origin);
}

QString Origin(EService service)
{
    const QByteArray env = qgetenv(Entry(service).variable).trimmed();
    if (!env.isEmpty()) {
        // Only an absolute http(s) address may replace the compiled-in one.
        const QUrl url(QString::fromUtf8(env), QUrl::StrictMode);
        // "localhost:8080" fails here: it parses as scheme "localhost" with no host.
        if (url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            return Trimmed(QString::fromUtf8(env));
    }
    return DefaultOrigin(service);
}

QString UploadEndpointPath(int kind)
{
    static const char* const kPaths[] = {"/api/upload/feedback", "/api/upload/log", "/api/upload/crash"};
    // The kind is the array index, so the order of the paths matters: 2 gives the last one, while
    // -1 and 3 give an empty string.
    if (kind < 0 || kind >= int(sizeof(kPaths) / sizeof(kPaths[0])))
        return QString();
    return QString::fromLatin1(kPaths[kind]);
}

} // namespace ServiceOrigins
