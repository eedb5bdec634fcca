#include "platform/UserSettingsFile.h"

#include "platform/FileProbe.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace Platform {

QString UserSettingsPath(const QString& organization, const QString& application)
{
    // Where QSettings' user scope looks on this platform.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> OpenUserSettings(const QString& organization, const QString& application, QString* refused)
{
    const QString path = UserSettingsPath(organization, application);
    if (!IsAbsentOrRegularFile(path)) {
        if (refused)
            *refused = QStringLiteral("not a regular file, left alone: ") + path;
        return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    }
    if (refused)
        refused->clear();
    // The same file and format QSettings(organization, application) uses here.
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace Platform
