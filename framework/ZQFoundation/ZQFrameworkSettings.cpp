#include "ZQFrameworkSettings.h"

#include "platform/UserSettingsFile.h"

#include <QDebug>

namespace {

const QString& Organization()
{
    static const QString name = QStringLiteral("Welbrix");
    return name;
}

const QString& Store()
{
    static const QString name = QStringLiteral("ZQFramework");
    return name;
}

} // namespace

std::unique_ptr<QSettings> OpenFrameworkSettings()
{
    QString refused;
    std::unique_ptr<QSettings> settings = Platform::ReadUserSettings(Organization(), Store(), &refused);
    if (!refused.isEmpty())
        qWarning().noquote() << "framework settings not used, the settings file is" << refused;
    return settings;
}

bool StoreFrameworkSettings(const std::function<void(QSettings&)>& change)
{
    QString error;
    if (Platform::WriteUserSettings(Organization(), Store(), change, &error))
        return true;
    qWarning().noquote() << "framework settings not stored:" << error;
    return false;
}
