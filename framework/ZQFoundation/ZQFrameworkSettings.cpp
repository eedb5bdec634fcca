#include "ZQFrameworkSettings.h"

std::unique_ptr<QSettings> OpenFrameworkSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Welbrix"),
                                       QStringLiteral("ZQFramework"));
}

bool SyncFrameworkSettings(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}
