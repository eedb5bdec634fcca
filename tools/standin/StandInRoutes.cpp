// The stand-in's answers, one handler per service path, and the table that maps paths to
// them. A new service path is one handler and one row in Routes().
#include "CStandInServer.h"
#include "CatalogueRoutes.h"
#include "ConfigServiceRoutes.h"
#include "JobRoutes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using STResponse = CStandInServer::STResponse;
using STOptions = CStandInServer::STOptions;

STResponse Json(const QJsonObject& object, int status = 200)
{
    STResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// Where the caller's address is; --region decides the country (CN is the blocked one).
STResponse IpInfo(const STRecordedRequest&, const STOptions& options)
{
    const QJsonObject data{{QStringLiteral("country"),
                            options.countryCode == "CN" ? QStringLiteral("China") : QStringLiteral("Somewhere")},
                           {QStringLiteral("regionName"), QStringLiteral("Region")},
                           {QStringLiteral("city"), QStringLiteral("City")},
                           {QStringLiteral("countryCode"), QString::fromLatin1(options.countryCode)}};
    return Json({{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}});
}

// Analytics events are recorded (printed) and accepted as the real endpoint does.
STResponse CollectAnalytics(const STRecordedRequest&, const STOptions&)
{
    STResponse response;
    response.status = 204;
    response.contentType.clear();
    return response;
}

// The update check: this build is always the newest.
STResponse VersionInfo(const STRecordedRequest&, const STOptions&)
{
    return Json({{QStringLiteral("code"), 0}, {QStringLiteral("update"), false}});
}

} // namespace

const QList<CStandInServer::STRoute>& CStandInServer::Routes()
{
    static const QList<STRoute> routes{
        {"/api/tool/ip_info", &IpInfo},
        {"/client/cover", &StandInJobs::Cover},
        {"/client/vocal_remover", &StandInJobs::VocalRemover},
        {"/collect", &ConfigServiceRoutes::Collect},
        {"/getPopoverConfig", &ConfigServiceRoutes::PopoverConfig},
        {"/mp/collect", &CollectAnalytics},
        {"/producticon/*", &ConfigServiceRoutes::ProductIcon},
        {"/producturl", &ConfigServiceRoutes::ProductUrl},
        {"/queue/dequeue", &StandInJobs::Dequeue},
        {"/queue/enqueue", &StandInJobs::Enqueue},
        {"/queue/position", &StandInJobs::Position},
        {"/singers_list", &StandInCatalogue::SingersList},
        {"/submitFeedback", &ConfigServiceRoutes::SubmitFeedback},
        {ConfigServiceRoutes::kGuestReportPath, &ConfigServiceRoutes::UninstallReport},
        {ConfigServiceRoutes::kMemberReportPath, &ConfigServiceRoutes::UninstallReport},
        {"/v2/verinfo", &VersionInfo},
        {"/voices/portrait/*", &StandInCatalogue::Portrait},
        {"/voices/preview/*", &StandInCatalogue::Preview},
        {"//singers_list", &StandInCatalogue::SingersList}, // a base address ending in "/" gives this
    };
    return routes;
}

CStandInServer::STResponse CStandInServer::Answer(const STRecordedRequest& request) const
{
    Handler best = nullptr;
    int bestScore = -1;
    for (const STRoute& route : Routes()) {
        QString path = QString::fromUtf8(route.path);
        int score = -1;
        if (path.endsWith(QLatin1Char('*'))) {
            path.chop(1);
            if (request.path.startsWith(path))
                score = path.size();
        } else if (request.path == path) {
            score = 1 << 20;
        }
        if (score > bestScore) {
            best = route.handler;
            bestScore = score;
        }
    }
    if (best)
        return best(request, m_options);
    return Json({{QStringLiteral("code"), 404}, {QStringLiteral("msg"), QStringLiteral("not found")}}, 404);
}
