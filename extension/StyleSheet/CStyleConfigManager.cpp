#include "CStyleConfigManager.h"
#include "platform/FileOwner.h"
#include "platform/FileProbe.h"
#include "platform/UserSettingsFile.h"

#include "ExtensionCommon.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTextCodec>

namespace {

const QByteArray kBeginMarker = QByteArrayLiteral("/*font_area_begin*/");
const QByteArray kEndMarker = QByteArrayLiteral("/*font_area_end*/");
// Style sheets are small; anything this big is not one and is not loaded whole.
constexpr qint64 kMaxSheetBytes = 64 * 1024 * 1024;

// A section or key name as written in the INI file, unescaped as QSettings reads it: "%XX" and
// "%UXXXX" stand for that character and "\\" for "/"; anything else (blanks, non-ASCII
// letters written by hand) stands for itself.
QString IniUnescape(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    const auto hex = [&raw](int from, int count, ushort* value) {
        if (from + count > raw.size())
            return false;
        ushort result = 0;
        for (int i = from; i < from + count; ++i) {
            const ushort u = raw.at(i).unicode();
            const int digit = (u >= '0' && u <= '9')   ? u - '0'
                              : (u >= 'a' && u <= 'f') ? u - 'a' + 10
                              : (u >= 'A' && u <= 'F') ? u - 'A' + 10
                                                       : -1;
            if (digit < 0)
                return false;
            result = ushort(result * 16 + digit);
        }
        *value = result;
        return true;
    };
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        ushort value = 0;
        if (c == QLatin1Char('\\')) {
            out += QLatin1Char('/');
        } else if (c == QLatin1Char('%') && i + 1 < raw.size() && raw.at(i + 1) == QLatin1Char('U')
                   && hex(i + 2, 4, &value)) {
            out += QChar(value);
            i += 5;
        } else if (c == QLatin1Char('%') && hex(i + 1, 2, &value)) {
            out += QChar(value);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The raw text after "=" of group/key, as written in the file (the last one wins, as in
// QSettings). False when the file has no such line.
bool RawIniValue(const QByteArray& ini, const QString& group, const QString& key, QString* value)
{
    QString section;
    bool found = false;
    const QString text = QString::fromUtf8(ini);
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            section = IniUnescape(line.mid(1, close < 0 ? -1 : close - 1).trimmed());
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Compared as QSettings names them, whichever way the file spells them.
        if (eq <= 0 || section != group)
            continue;
        if (IniUnescape(line.left(eq).trimmed()) != key)
            continue;
        *value = line.mid(eq + 1).trimmed();
        found = true;
    }
    return found;
}

// The value of group/key as the text the user wrote. QSettings reads an unquoted "," as a
// list separator and an unquoted ";" as the start of a comment, so a font list such as
// "Segoe UI, Arial" or a rule such as "QWidget{font-family:%1;}" would come back cut. A value
// that is not quoted as a whole is therefore taken from the line itself; a quoted one goes
// through QSettings, which reads quotes and escapes correctly.
QString IniText(QSettings& settings, const QByteArray& ini, const QString& group, const QString& key)
{
    QString raw;
    if (RawIniValue(ini, group, key, &raw)) {
        const bool quoted = raw.size() >= 2 && raw.startsWith(QLatin1Char('"')) && raw.endsWith(QLatin1Char('"'));
        if (!quoted)
            return raw;
    }
    const QVariant value = settings.value(group + QLatin1Char('/') + key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// A block whose braces do not pair up would break every rule after it in the host's sheet.
bool BracesBalance(const QString& text)
{
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && --depth < 0)
            return false;
    }
    return depth == 0;
}

} // namespace

CStyleConfigManager* CStyleConfigManager::GetInstance()
{
    // Not on CSingleton, unlike the program's services: foreign hosts load this library without
    // a QApplication and unload it at will, so the instance is a function-local static that the
    // library's own static destruction ends, and no pointer outlives the library.
    static CStyleConfigManager instance;
    return &instance;
}

CStyleConfigManager::CStyleConfigManager(const QString& configPath, QObject* parent)
    : QObject(parent)
    , m_configPath(configPath)
{}

QString CStyleConfigManager::ConfigPath() const
{
    return m_configPath.isEmpty() ? ZQExtension::GetStyleSheetConfigPath() : m_configPath;
}

void CStyleConfigManager::SetModifyFunc(ModifyFunc func)
{
    m_modifyFunc = std::move(func);
}

void CStyleConfigManager::ModifyStyleSheet(const QString& group, const QStringList& styleSheetPaths)
{
    const QString configPath = ConfigPath();
    if (!QFileInfo(configPath).isFile())
        return;
    if (m_modifyFunc) {
        // A copy: the host's function may replace itself while it runs.
        const ModifyFunc func = m_modifyFunc;
        func(group);
        return;
    }

    // Read once through a checked descriptor, within the cap; QSettings and the raw reading
    // below both use those same bytes, so nothing swapped in meanwhile is ever opened.
    QString refused;
    QByteArray ini;
    const std::unique_ptr<QSettings> read = Platform::ReadSettingsFile(configPath, Platform::kMaxSettingsFileBytes,
                                                                       &refused, Platform::SettingsLinks::Follow, &ini);
    if (!refused.isEmpty()) {
        qWarning().noquote() << "style settings not read, the settings file is" << refused;
        return;
    }
    QSettings& settings = *read;
    settings.setIniCodec(QTextCodec::codecForName("utf-8"));
    QString fontGroup = group;
    if (group.isEmpty() || !settings.contains(group + QStringLiteral("/FontFamily"))) {
        fontGroup = QStringLiteral("DefaultFont");
        if (!settings.contains(QStringLiteral("DefaultFont/FontFamily")))
            return;
    }
    const QString font = IniText(settings, ini, fontGroup, QStringLiteral("FontFamily"));
    const QString templateQss = IniText(settings, ini, QStringLiteral("Common"), QStringLiteral("TemplateQss"));
    // QString::arg warns about a template without a placeholder and leaves it as it is.
    const QString block = templateQss.contains(QLatin1Char('%')) ? templateQss.arg(font) : templateQss;
    if (!BracesBalance(block))
        return;
    const QByteArray blockBytes = block.toUtf8();

    for (const QString& path : styleSheetPaths) {
        QFile file;
        if (!Platform::OpenRegularFileForReading(file, path) || file.size() > kMaxSheetBytes)
            continue;
        const QByteArray sheet = file.readAll();
        const bool readWhole = file.error() == QFileDevice::NoError;
        file.close();
        QByteArray rewritten;
        if (!readWhole || !ReplaceFontBlock(sheet, blockBytes, &rewritten))
            continue;
        if (rewritten != sheet)
            ReplaceFileContent(path, rewritten);
    }
}

bool CStyleConfigManager::ReplaceFontBlock(const QByteArray& sheet, const QByteArray& block, QByteArray* result)
{
    const int begin = sheet.indexOf(kBeginMarker);
    const int end = sheet.indexOf(kEndMarker);
    if (begin < 0 || end < 0)
        return false;
    const int from = begin + kBeginMarker.size();
    const int to = qMax(from, end);
    *result = sheet.left(from) + block + sheet.mid(to);
    return true;
}

bool CStyleConfigManager::ReplaceFileContent(const QString& path, const QByteArray& content)
{
    // A link stays a link: its target is what gets replaced.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (target.isEmpty())
        return false;

    // The host must be allowed to write the sheet itself; renaming a new file over it would
    // otherwise replace even a read-only sheet.
    {
        QFile probe(target);
        if (!probe.open(QIODevice::ReadWrite))
            return false;
    }
    const QFileDevice::Permissions mode = QFileInfo(target).permissions();
    Platform::FileOwner owner;
    if (!Platform::ReadFileOwner(target, &owner))
        return false;

    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // flush() before commit(): QSaveFile does not check its own final flush.
    // The new file is made by this process; a host running as another user (root, say) must
    // not take the sheet from its owner. Where the process may not give the file away, it can
    // only be its own already, or of a group it belongs to.
    if (file.handle() >= 0 && !Platform::GiveFileTo(file.handle(), owner)) {
        file.cancelWriting();
        return false;
    }
    if (file.write(content) != content.size() || !file.flush() || !file.setPermissions(mode)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
