#include "CConfigMgr.h"

#include "CSingleton.h"
#include "ResPaths.h"
#include "ServiceOrigins.h"
#include "platform/FileProbe.h"
#include "platform/SafeFile.h"
#include "platform/UserSettingsFile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSettings>
#include <QtDebug>

#include <memory>

namespace {

// The link-service addresses name the configuration service's compiled-in origin; when the
// origin is overridden (tests, self-hosting) they follow it.
QString RebaseOntoConfigOrigin(const QString& address)
{
    using namespace ServiceOrigins;
    const QString builtIn = DefaultOrigin(EService::ConfigService);
    const QString current = Origin(EService::ConfigService);
    if (builtIn == current || !address.startsWith(builtIn + QLatin1Char('/')))
        return address;
    return current + address.mid(builtIn.size());
}

// An integer setting: absent, empty or not a number count as absent.
bool ReadInt(const QSettings& settings, const QString& key, int* value)
{
    const QVariant raw = settings.value(key);
    if (!raw.isValid())
        return false;
    bool ok = false;
    const int parsed = raw.toString().trimmed().toInt(&ok);
    if (!ok)
        return false;
    *value = parsed;
    return true;
}

QString JsonText(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

} // namespace

CConfigMgr::CConfigMgr()
{
    LoadConfig();
}

CConfigMgr* CConfigMgr::GetInstance()
{
    return CSingleton<CConfigMgr>::Instance();
}

void CConfigMgr::LoadConfig()
{
    LoadConfigFile(GetConfResPath() + QStringLiteral("/config.ini"));
}

void CConfigMgr::LoadConfigFile(const QString& path)
{
    // Read through a checked descriptor: a pipe in its place would block the open for ever, a
    // huge file would be read into memory. Either counts as no file.
    QString refused;
    std::unique_ptr<QSettings> settings = Platform::ReadSettingsFile(path, kMaxConfigBytes, &refused);
    if (refused.isEmpty()) {
        settings->setIniCodec("UTF-8");
        settings->beginGroup(QStringLiteral("App_Config"));
    } else {
        qDebug().noquote() << "configuration file refused, the settings file is" << refused;
        settings.reset();
    }

    auto text = [&settings](const char* key) {
        return settings ? settings->value(QLatin1String(key)).toString() : QString();
    };
    auto address = [&text](const char* key) { return RebaseOntoConfigOrigin(text(key)); };

    m_appPid = text("AppPid");
    m_brandName = text("BrandName");
    m_appName = text("AppName");
    m_exeName = text("ExeName");
    m_appId = text("AppId");
    m_uninstallUrlRegular = address("UninstallUrlRegular");
    m_uninstallUrlVIP = address("UninstallUrlVIP");
    m_upgradeUrl = address("UpgradeUrl");
    m_buyNowUrl = address("BuyNowUrl");
    m_contactSupportUrl = address("ContactSupportUrl");
    m_moreProductsUrl = address("MoreProductsUrl");
    m_getConfigUrl = address("GetConfigUrl");
    m_submitFeedbackUrl = address("SubmitFeedbackUrl");

    int countDown = kDefaultCountDown;
    int callUp = kDefaultCallUp;
    if (settings) {
        ReadInt(*settings, QStringLiteral("UninstallCountDown"), &countDown);
        ReadInt(*settings, QStringLiteral("CallUpUninstallExe"), &callUp);
    }
    // The countdown needs at least one second, and the uninstall program must be called up
    // while at least two are left and no later than the start; otherwise it would never run
    // or the progress step would divide by zero.
    if (countDown < 1 || callUp < 2 || callUp > countDown) {
        countDown = kDefaultCountDown;
        callUp = kDefaultCallUp;
    }
    m_uninstallCountDown = countDown;
    m_callUpUninstallExe = callUp;
}

void CConfigMgr::LoadUninstallData()
{
    if (m_installDir.isEmpty())
        return;
    QByteArray bytes;
    if (!Platform::ReadSmallRegularFile(m_installDir + QStringLiteral("/uninstall_data.json"), kMaxUninstallDataBytes,
                                        &bytes))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    m_uninstallData.member_request = JsonText(object, "member_request");
    m_uninstallData.guest_request = JsonText(object, "guest_request");
    m_uninstallData.guest_uuid = JsonText(object, "guest_uuid");
    m_uninstallData.email = JsonText(object, "email");
    m_uninstallData.pid = JsonText(object, "pid");
    const QJsonValue vip = object.value(QLatin1String("is_vip"));
    m_uninstallData.is_vip = vip.isBool() && vip.toBool();
}

QString CConfigMgr::GetExePath() const
{
    return m_installDir + QLatin1Char('/') + m_exeName;
}
