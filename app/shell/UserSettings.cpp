#include "UserSettings.h"

#include "platform/AppDir.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

QString UserLocalPath()
{
    return Platform::ExecutableDir() + QStringLiteral("/userLocal.ini");
}

// Room for "(n)" and the extension inside the usual 255-byte name limit.
constexpr int kMaxBaseBytes = 200;

QString TruncateUtf8(const QString& text, int maxBytes)
{
    QString out = text;
    while (out.toUtf8().size() > maxBytes)
        out.chop(1);
    // Never leave half of a surrogate pair.
    if (!out.isEmpty() && out.at(out.size() - 1).isHighSurrogate())
        out.chop(1);
    return out;
}

// Unsafe characters become "_", leading dots and outer blanks go; may return an empty text.
QString CleanName(const QString& text, int maxBytes)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool unsafe = u < 0x20 || u == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\')
                            || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?')
                            || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
                            || c == QLatin1Char('|');
        out += unsafe ? QChar('_') : c;
    }
    out = out.trimmed();
    // A leading dot would hide the file or name "." and "..".
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return TruncateUtf8(out.trimmed(), maxBytes);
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
    QMap<QString, QVariant> result;
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        result.insert(key, settings.value(key));
    settings.endGroup();
    return result;
}

bool WriteUserLocal(const QString& group, const QMap<QString, QVariant>& values)
{
    if (values.isEmpty())
        return true;
    QSettings settings(UserLocalPath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.key().isEmpty())
            settings.setValue(it.key(), it.value());
    }
    settings.endGroup();
    // QSettings writes through a save file; sync reports whether it landed.
    settings.sync();
    return settings.status() == QSettings::NoError;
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
    if (!QFile::exists(dir + candidate))
        return candidate;
    for (qint64 n = 2;; ++n) {
        // One substitution pass: a "%2" inside the name must stay text.
        candidate = QStringLiteral("%1(%2)%3").arg(safeBase, QString::number(n), safeExt);
        if (!QFile::exists(dir + candidate))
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
