#include "platform/StyleSheetUrls.h"

#include "platform/FileProbe.h"

#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace Platform {

namespace {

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
    if (!IsAbsentOrRegularFile(path))
        return false;
    if (QFileInfo::exists(path))
        return true;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        if (!IsAbsentOrRegularFile(path + QLatin1Char('.') + QString::fromLatin1(format)))
            return false;
    }
    return true;
}

} // namespace

QString StyleSheetWithUsableUrls(const QString& sheet, QStringList* refused)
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
        if (refused)
            refused->append(path);
        out += sheet.midRef(from, match.capturedStart() - from);
        out += QLatin1String("url(\"\")");
        from = match.capturedEnd();
    }
    if (from == 0)
        return sheet;
    out += sheet.midRef(from);
    return out;
}

} // namespace Platform
