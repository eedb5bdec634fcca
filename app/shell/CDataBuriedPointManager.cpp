/*
 * Turns an event id and a label into one line of text and hands it to an analytics client reached
 * through a single pointer, which is the GA4 adapter unless SetClient has put another in its
 * place. The constructor does the one-time work: it initialises the client with a description of
 * the program and the collect address, then fills the table of names that SendEvent reads. A
 * client set after the first GetInstance therefore receives events without ever getting Init from
 * here.
 */
#include "CDataBuriedPointManager.h"

#include "CDataCollectionGA4.h"
#include "CSingleton.h"
#include "CZQ_Base_File.h"
#include "ServiceOrigins.h"
#include "ZQApplicationInfo.h"
#include "platform/AppDir.h"

#include <QFileInfo>

namespace {

const char kMeasurementId[] = "G-TQ8WN3KZ5P";
const char kApiSecret[] = "Pq6OaPk8CrVd9KtC2tJs9G";
const char kCollectPath[] = "/mp/collect?";

// The process-wide GA4 client of the foundation library.
class CGa4Client final : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString& measurementId, const QString& apiSecret, const QString& clientDescription,
              const QString& collectAddress) override
    {
        CSingleton<CDataCollectionGA4>::Instance()->Init(measurementId, apiSecret, clientDescription, collectAddress);
    }
    void Send(const QList<QString>& texts) override { CSingleton<CDataCollectionGA4>::Instance()->Send(texts); }
    void SendTag(const QList<QString>& texts) override { CSingleton<CDataCollectionGA4>::Instance()->SendTag(texts); }
};

CGa4Client g_ga4Client;
CDataBuriedPointManager::IClient* g_pClient = &g_ga4Client;

} // namespace

CDataBuriedPointManager* CDataBuriedPointManager::GetInstance()
{
    return CSingleton<CDataBuriedPointManager>::Instance();
}

void CDataBuriedPointManager::SetClient(IClient* client)
{
    // Null falls back to the GA4 adapter, so the pointer is never null and the other methods call
    // through it unchecked.
    g_pClient = client ? client : &g_ga4Client;
}

CDataBuriedPointManager::CDataBuriedPointManager()
{
    // A version of four dotted numbers keeps its first three.
    QString version = CZQ_Base_File::GetFileVersion(QString::fromStdString(Platform::ExecutablePathNative()));
    const int lastDot = version.lastIndexOf(QLatin1Char('.'));
    if (lastDot >= 0)
        version = version.left(lastDot);

    // All four texts go into one arg() call, so a "%1" inside the application name is not taken
    // for a placeholder.
    const QString description = QStringLiteral("%1 %2 %3 %4")
                                    .arg(ZQUIFramework::ZQApplicationInfo::GetInstance()->GetAppName(),
                                         QStringLiteral("Win"), QStringLiteral("x64"), version);
    const QString collectAddress =
        ServiceOrigins::Origin(ServiceOrigins::EService::Analytics) + QLatin1String(kCollectPath);
    g_pClient->Init(QLatin1String(kMeasurementId), QLatin1String(kApiSecret), description, collectAddress);

    // Callers pass these numbers to SendEvent, so changing one sends their events under another
    // name.
    m_mapEvents.insert(0, QStringLiteral("Home_Select"));
    m_mapEvents.insert(1, QStringLiteral("Home_Likes"));
    m_mapEvents.insert(2, QStringLiteral("View_Cover"));
    m_mapEvents.insert(3, QStringLiteral("Select_Voice"));
    m_mapEvents.insert(4, QStringLiteral("Preview_Voice"));
    m_mapEvents.insert(5, QStringLiteral("Select_Type"));
    m_mapEvents.insert(6, QStringLiteral("Upload_File"));
    m_mapEvents.insert(7, QStringLiteral("AI_Cover"));
    m_mapEvents.insert(8, QStringLiteral("Success"));
    m_mapEvents.insert(9, QStringLiteral("Fail"));
    m_mapEvents.insert(10, QStringLiteral("Timeout"));
    m_mapEvents.insert(11, QStringLiteral("File_Type"));
    m_mapEvents.insert(12, QStringLiteral("View"));
}

CDataBuriedPointManager::~CDataBuriedPointManager() = default;

void CDataBuriedPointManager::SendEvent(int eventId, QString label, QString extra)
{
    // Looked for on every call, so the marker can be added or removed while the program runs.
    if (QFileInfo::exists(Platform::ExecutableDir() + QStringLiteral("/noSendGA")))
        return;

    // An id outside the table gives an empty name, and the event still goes out, as "-" and the
    // label.
    const QString name = m_mapEvents.value(eventId);
    // Id 1 with label "Top" sends "Home_Likes-Top"; with extra "x" it sends
    // "ea=Home_Likes-el=Top-cd2=x" through SendTag.
    if (extra.isEmpty())
        g_pClient->Send(QList<QString>{name + QLatin1Char('-') + label});
    else
        g_pClient->SendTag(QList<QString>{QStringLiteral("ea=%1-el=%2-cd2=%3").arg(name, label, extra)});
}

void CDataBuriedPointManager::SendEventByName(QString name, QString label)
{
    Q_UNUSED(name)
    Q_UNUSED(label)
}
