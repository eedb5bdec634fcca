/*
 * Gives the framework's classes one shared settings store, with a read path that hands out a
 * settings object and a write path that applies a callback. Both name the same organization and
 * store, so what is written by one is found by the other.
 */
#include "ZQFrameworkSettings.h"

#include "platform/UserSettingsFile.h"

#include <QDebug>
#include <QMutex>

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
    // Read several times a run: the same refusal is said once.
    static QMutex mutex;
    static QString said;
    QMutexLocker lock(&mutex);
    if (!refused.isEmpty() && refused != said)
        qWarning().noquote() << "framework settings not used, the settings file is" << refused;
    // Assigned even when empty, so a refusal that returns after a successful read is logged again.
    said = refused;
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
