#include "CSkin.h"

#include "platform/FileProbe.h"
#include "platform/StyleSheetUrls.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

namespace {

// One warning per refused entry, however often a sheet naming it is applied.
void WarnOnce(const QString& path)
{
    static QMutex mutex;
    static QSet<QString> warned;
    QMutexLocker lock(&mutex);
    if (warned.contains(path))
        return;
    warned.insert(path);
    qWarning().noquote() << "skin picture not used, not a regular file:" << path;
}

QString WithoutTrailingSeparator(QString path)
{
    path = QDir::fromNativeSeparators(path);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

CSkin::CSkin(const QString& skinPath)
    : m_strSkinPath(WithoutTrailingSeparator(skinPath))
    , m_strImagePath(m_strSkinPath + QStringLiteral("/PictureNormal"))
{}

QString CSkin::GetSheetPath(const QString& fileName) const
{
    return m_strSkinPath + QLatin1Char('/') + fileName;
}

QString CSkin::SheetWithUsableUrls(const QString& sheet)
{
    QStringList refused;
    const QString usable = Platform::StyleSheetWithUsableUrls(sheet, &refused);
    for (const QString& path : qAsConst(refused))
        WarnOnce(path);
    return usable;
}

QImage CSkin::ReadPicture(const QString& path, const char* format)
{
    if (path.isEmpty())
        return QImage();
    QFile file;
    if (!Platform::OpenRegularFileForReading(file, path)) {
        // A missing picture is an ordinary case that draws nothing; anything else is worth a word.
        if (!Platform::IsAbsentOrRegularFile(path))
            WarnOnce(path);
        return QImage();
    }
    QImageReader reader(&file, format ? QByteArray(format) : QByteArray());
    if (format)
        reader.setAutoDetectImageFormat(false);
    else
        // Opened from a descriptor the file has no name to guess from; the content decides.
        reader.setDecideFormatFromContent(true);
    return reader.read();
}
