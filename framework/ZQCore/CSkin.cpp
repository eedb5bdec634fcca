#include "CSkin.h"

#include "platform/FileProbe.h"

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

// The text of a url(...) argument as Qt reads it: quotes dropped, backslash escapes undone.
QString UrlText(const QString& argument)
{
    QString text = argument.trimmed();
    if (text.size() >= 2 && (text.startsWith(QLatin1Char('"')) || text.startsWith(QLatin1Char('\''))))
        text = text.mid(1, text.size() - 2);
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

// A regular file or nothing at the path. For a name that is not there Qt's image reader tries
// the name with each format's suffix in turn, so those are looked at too.
bool IsUsablePicture(const QString& path)
{
    if (!Platform::IsAbsentOrRegularFile(path))
        return false;
    if (QFileInfo::exists(path))
        return true;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        if (!Platform::IsAbsentOrRegularFile(path + QLatin1Char('.') + QString::fromLatin1(format)))
            return false;
    }
    return true;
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
    // url( then a double-quoted, a single-quoted or a bare argument, then ).
    static const QRegularExpression kUrl(
        QStringLiteral(R"(url\(\s*("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^)]*?)\s*\))"));
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = kUrl.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString path = UrlText(match.captured(1));
        // Compiled-in resources are never pipes; an empty url names nothing.
        if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || IsUsablePicture(path))
            continue;
        WarnOnce(path);
        out += sheet.midRef(from, match.capturedStart() - from);
        out += QLatin1String("url(\"\")");
        from = match.capturedEnd();
    }
    if (from == 0)
        return sheet;
    out += sheet.midRef(from);
    return out;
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
