#include "ZQBaseExtension.h"

// Product information and versions are filled in by their own work; until then each export
// answers "nothing found" honestly.

bool GetAppVersion(QString* version, const QString& filePath)
{
    Q_UNUSED(filePath);
    if (version)
        version->clear();
    return true;
}

bool GetBusinessData(QVariant* value, int key)
{
    Q_UNUSED(key);
    if (value)
        *value = QVariant();
    return false;
}

bool GetSystemVersion(QString* version)
{
    if (version)
        version->clear();
    return true;
}
