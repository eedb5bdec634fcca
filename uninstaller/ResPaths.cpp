/*
 * Builds the prefixes of the built-in resources and reads style sheets under a size cap. The
 * getters all go through GetResRootPath, so asking for a path registers the resources before that
 * path can be opened. ReadStyleSheet first moves the picture urls with ReplaceImageUrlPrefix and
 * then has the platform layer drop the ones that cannot be used.
 */
#include "ResPaths.h"

#include "platform/FileProbe.h"
#include "platform/StyleSheetUrls.h"

#include <QDebug>
#include <QFile>
#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterCoreResources()
{
    Q_INIT_RESOURCE(uninstaller);
}

void InitUninstallerResources()
{
    // Callers that arrive during the first registration wait for it, so none of them returns
    // before the resources are there.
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
    // With the prefix /opt/skin, url(:/res/image/a.png) becomes url(/opt/skin/a.png): the slash
    // after "image" stays, so the prefix needs none at its end. A url with a quote after its
    // bracket does not match.
    result.replace(QStringLiteral("url(:/res/image"), QStringLiteral("url(") + prefix, Qt::CaseSensitive);
    return result;
}

QString ReadStyleSheet(const QString& path, const QString& imagePrefix)
{
    QFile file;
    QString error;
    if (!Platform::OpenRegularFileForReading(file, path, &error)) {
        qWarning().noquote() << "style sheet not used," << error + QStringLiteral(":") << path;
        return QString();
    }
    // One byte past the cap tells a file that grew after the size was looked at.
    const QByteArray bytes = file.read(kMaxStyleSheetBytes + 1);
    if (file.size() > kMaxStyleSheetBytes || bytes.size() > kMaxStyleSheetBytes) {
        qWarning().noquote() << QStringLiteral("style sheet not used, larger than %1 bytes:").arg(kMaxStyleSheetBytes)
                             << path;
        return QString();
    }
    // A byte-order mark is no part of the sheet.
    const QByteArray text = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    QStringList refused;
    // The prefix is replaced first, so the check sees the urls Qt would open.
    const QString sheet =
        Platform::StyleSheetWithUsableUrls(ReplaceImageUrlPrefix(QString::fromUtf8(text), imagePrefix), &refused);
    for (const QString& picture : qAsConst(refused))
        qWarning().noquote() << "style sheet picture not used, not a regular file:" << picture;
    return sheet;
}
