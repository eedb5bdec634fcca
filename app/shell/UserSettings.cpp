#include "UserSettings.h"
#include "platform/FileProbe.h"
#include "platform/UserSettingsFile.h"

#include "platform/AppDir.h"

#include <QDebug>
#include <QFileInfo>

namespace {

QString UserLocalPath()
{
    return Platform::ExecutableDir() + QStringLiteral("/userLocal.ini");
}

// Room for "(n)" and the extension inside the usual 255-byte name limit.
constexpr int kMaxBaseBytes = 200;

bool IsUnsafe(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || u == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
           || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<')
           || c == QLatin1Char('>') || c == QLatin1Char('|');
}

// At most `maxBytes` of UTF-8, cut between characters. Outside text can be megabytes long,
// so only the part that can fit is encoded, and only once.
QString TruncateUtf8(const QString& text, int maxBytes)
{
    // Every UTF-16 unit takes at least one byte, so nothing past maxBytes units can fit.
    QString head = text.left(maxBytes);
    if (head.size() < text.size() && !head.isEmpty() && head.at(head.size() - 1).isHighSurrogate())
        head.chop(1);
    const QByteArray utf8 = head.toUtf8();
    if (utf8.size() <= maxBytes)
        return head;
    int cut = maxBytes;
    // Back over continuation bytes to the start of the character that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xc0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.constData(), cut);
}

// Unsafe characters become "_", leading dots and outer blanks go; may return an empty text.
QString CleanName(const QString& text, int maxBytes)
{
    // A leading dot would hide the file or name "." and ".."; dots and blanks in any mix go in
    // one step, so that no dot is left in front once the blanks are gone.
    int start = 0;
    while (start < text.size()
           && (text.at(start) == QLatin1Char('.') || (text.at(start).isSpace() && !IsUnsafe(text.at(start)))))
        ++start;
    QString out = TruncateUtf8(text.mid(start), maxBytes);
    for (QChar& c : out) {
        if (IsUnsafe(c))
            c = QLatin1Char('_');
    }
    int end = out.size();
    while (end > 0 && out.at(end - 1).isSpace())
        --end;
    out.truncate(end);
    return out;
}

// A link counts even when it points nowhere: opening it for writing would create its target,
// which can be anywhere.
bool IsNameTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString SanitizeExtension(const QString& extension)
{
    const QString ext = CleanName(extension, 16);
    return ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
}

} // namespace

QMap<QString, QVariant> ReadUserLocal(const QString& group)
{
    const QString path = UserLocalPath();
    qDebug() << "userLocal:" << path;
    QString refused;
    const QMap<QString, QVariant> result = Platform::ReadSettingsGroup(path, group, &refused);
    if (!refused.isEmpty())
        qWarning().noquote() << "local settings not read, the settings file is" << refused;
    return result;
}

bool WriteUserLocal(const QString& group, const QMap<QString, QVariant>& values)
{
    if (values.isEmpty())
        return true;
    // Read and replaced whole through a checked descriptor: something that is no regular file,
    // or too large, is left as it is.
    QString error;
    const bool written = Platform::WriteSettingsGroup(UserLocalPath(), group, values, &error);
    if (!written)
        qWarning().noquote() << "local settings not written:" << error;
    return written;
}

QString SanitizeFileNamePart(const QString& text)
{
    const QString out = CleanName(text, kMaxBaseBytes);
    return out.isEmpty() ? QStringLiteral("file") : out;
}

QString MakeUniqueFileName(const QString& folder, const QString& base, const QString& extension)
{
    const QString safeBase = SanitizeFileNamePart(base);
    const QString safeExt = SanitizeExtension(extension);
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');

    QString candidate = safeBase + safeExt;
    if (!IsNameTaken(dir + candidate))
        return candidate;
    for (qint64 n = 2;; ++n) {
        // One substitution pass: a "%2" inside the name must stay text.
        candidate = QStringLiteral("%1(%2)%3").arg(safeBase, QString::number(n), safeExt);
        if (!IsNameTaken(dir + candidate))
            return candidate;
    }
}

QString FileBaseName(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    const QString name = p.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.left(dot) : name;
}
