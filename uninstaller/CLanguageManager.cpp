/*
 * Picks the uninstaller's language and serves its translated texts. The constructor reads the
 * language table from the built-in resources; LoadLanguage then takes a name from DetectLanguage,
 * checks it against that table and fills the translation map from the matching ini file. Until
 * LoadLanguage has run the map is empty, so Translate and Tr hand back the source text. A later
 * load replaces the whole map.
 */
#include "CLanguageManager.h"
#include "platform/FileProbe.h"

#include "CSingleton.h"
#include "ResPaths.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtDebug>

#include <algorithm>

// Q_INIT_RESOURCE must be used outside any namespace; the files live in a static library.
static void RegisterLanguageResources()
{
    Q_INIT_RESOURCE(language);
}

namespace {

// The table and the language files are built-in resources, so this is never large.
constexpr qint64 kMaxTableBytes = 64 * 1024;

// The whole setting file, up to a first zero byte; empty when it is no plain small file (a
// link could point at a device, a pipe or a huge file).
QByteArray ReadSettingFile(const QString& path, bool* opened)
{
    QByteArray data;
    *opened = Platform::ReadSmallRegularFile(path, CLanguageManager::kMaxSettingBytes, &data);
    // Without the cut, bytes after a zero would count as part of the language name when it is
    // compared with the table.
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    return data;
}

} // namespace

bool MatchLocaleName(const STLanguageInfo& row, const QLocale& locale)
{
    if (row.LocaleName.isEmpty())
        return true;
    const QString name = locale.name();
    const QStringList parts = row.LocaleName.split(QLatin1Char(','));
    for (const QString& part : parts) {
        // Parts are looked for inside the locale name: with "zh_TW,zh_HK" and a locale named zh_HK
        // the first part fails and the second matches. Empty parts are skipped because any string
        // contains the empty one, so a stray comma would match every locale.
        if (!part.isEmpty() && name.contains(part))
            return true;
    }
    return false;
}

QString Tr(const char* source)
{
    return CLanguageManager::GetInstance().Translate(QString::fromUtf8(source));
}

CLanguageManager& CLanguageManager::GetInstance()
{
    return *CSingleton<CLanguageManager>::Instance();
}

CLanguageManager::CLanguageManager()
{
    // Comes first, because the table read next lies in these resources.
    RegisterLanguageResources();
    LoadLocalConfig();
}

void CLanguageManager::LoadLocalConfig()
{
    QFile file;
    if (!Platform::OpenRegularFileForReading(file, GetLanguageResPath() + QStringLiteral("/localconfig.json")))
        return;
    const QByteArray data = file.read(kMaxTableBytes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    // Filled aside and assigned at the end, so a file that can't be opened or is no valid JSON
    // object leaves m_table as it was.
    QList<STLanguageInfo> table;
    const QJsonArray rows = document.object().value(QStringLiteral("LanguageInfoArray")).toArray();
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        table.append({row.value(QStringLiteral("Name")).toString(),
                      row.value(QStringLiteral("LocaleLanguage")).toString(),
                      row.value(QStringLiteral("LocaleName")).toString()});
    }
    m_table = table;
}

bool CLanguageManager::IsKnownLanguage(const QString& name) const
{
    // A row without a name holds an empty string, so an empty name is refused before the search.
    return !name.isEmpty() && std::any_of(m_table.cbegin(), m_table.cend(), [&name](const STLanguageInfo& row) {
        return row.Name == name;
    });
}

QString CLanguageManager::DetectLanguage(const QString& installDir) const
{
    return DetectLanguage(installDir, QLocale::system());
}

QString CLanguageManager::DetectLanguage(const QString& installDir, const QLocale& locale) const
{
    const QString path = installDir + QStringLiteral("/language/language");
    bool opened = false;
    const QString content = QString::fromUtf8(ReadSettingFile(path, &opened));
    if (!opened)
        qDebug() << "file open failed!";
    qDebug() << "lang path:" << path << content;
    // Returned as read, neither trimmed nor looked up in the table; LoadLanguage does the lookup.
    if (!content.isEmpty())
        return content;

    const QString localeLanguage = QLocale::languageToString(locale.language());
    // Rows with locale-name parts are tried first, whatever their order in the table. A zh_HK
    // locale thus takes a row with "zh_TW,zh_HK" before a row of the same language without parts,
    // which would match too.
    QList<STLanguageInfo> withParts;
    QList<STLanguageInfo> withoutParts;
    for (const STLanguageInfo& row : m_table) {
        if (row.LocaleLanguage != localeLanguage)
            continue;
        (row.LocaleName.isEmpty() ? withoutParts : withParts).append(row);
    }
    for (const STLanguageInfo& row : withParts + withoutParts) {
        if (MatchLocaleName(row, locale))
            return row.Name;
    }
    return QString();
}

void CLanguageManager::LoadLanguage(const QString& installDir)
{
    LoadLanguage(installDir, QLocale::system());
}

void CLanguageManager::LoadLanguage(const QString& installDir, const QLocale& locale)
{
    QString name = DetectLanguage(installDir, locale);
    QString file = QStringLiteral("%1/%2.ini").arg(GetLanguageResPath(), name);
    // Only a row of the table names a file: a setting such as "../conf/config" must not load
    // some other built-in file as a language.
    if (!IsKnownLanguage(name) || !QFile::exists(file)) {
        qDebug() << "lang is not support";
        name = QStringLiteral("English");
        file = GetLanguageResPath() + QStringLiteral("/English.ini");
    }
    m_language = name;

    QSettings settings(file, QSettings::IniFormat);
    // Set before any key is read, so that the translations are decoded as UTF-8.
    settings.setIniCodec("UTF-8");
    settings.beginGroup(QStringLiteral("language"));
    m_translations.clear();
    // Inside the group the keys come without the "language/" prefix, just as Translate looks them
    // up.
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        m_translations.insert(key, settings.value(key).toString());
    settings.endGroup();
}

QString CLanguageManager::Translate(const QString& text) const
{
    return m_translations.value(text, text);
}
