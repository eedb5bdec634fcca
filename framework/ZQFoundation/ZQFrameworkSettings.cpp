#include "ZQFrameworkSettings.h"

#include "platform/UserSettingsFile.h"

#include <QDebug>

std::unique_ptr<QSettings> OpenFrameworkSettings()
{
    QString refused;
    std::unique_ptr<QSettings> settings =
        Platform::OpenUserSettings(QStringLiteral("Welbrix"), QStringLiteral("ZQFramework"), &refused);
    if (!refused.isEmpty())
        qWarning().noquote() << "framework settings not used:" << refused;
    return settings;
}

bool SyncFrameworkSettings(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}
