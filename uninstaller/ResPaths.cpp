#include "ResPaths.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterCoreResources()
{
    Q_INIT_RESOURCE(uninstaller);
}

void InitUninstallerResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterCoreResources);
}

QString GetResRootPath()
{
    InitUninstallerResources();
    return QStringLiteral(":/res");
}

QString GetConfResPath()
{
    return GetResRootPath() + QStringLiteral("/conf");
}

QString GetImageResPath()
{
    return GetResRootPath() + QStringLiteral("/image");
}

QString GetLanguageResPath()
{
    return GetResRootPath() + QStringLiteral("/language");
}

QString GetQssResPath()
{
    return GetResRootPath() + QStringLiteral("/qss");
}

QString ReplaceImageUrlPrefix(const QString& styleSheet, const QString& prefix)
{
    if (prefix.isEmpty())
        return styleSheet;
    QString result = styleSheet;
    result.replace(QStringLiteral("url(:/res/image"), QStringLiteral("url(") + prefix, Qt::CaseSensitive);
    return result;
}
