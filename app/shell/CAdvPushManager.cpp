#include "CAdvPushManager.h"

#include "CSingleton.h"
#include "IMessageCenterPlugin.h"
#include "platform/AppDir.h"
#include "platform/FileProbe.h"
#include "platform/UserSettingsFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSettings>
#include <QVersionNumber>

#include <fnmatch.h>
#include <memory>

// One plug-in candidate while choosing. Unless kept, a copy that loaded is unloaded and its
// file removed when the entry goes, with its folder when that is then empty.
struct PluginLoaderEntry
{
    std::unique_ptr<QPluginLoader> loader = std::make_unique<QPluginLoader>();
    QString version;
    QString path;
    bool keep = true;

    PluginLoaderEntry() = default;
    PluginLoaderEntry(const PluginLoaderEntry&) = delete;
    PluginLoaderEntry& operator=(const PluginLoaderEntry&) = delete;
    ~PluginLoaderEntry()
    {
        // A kept copy stays loaded: destroying a loader never unloads its library.
        if (keep || !loader->isLoaded())
            return;
        loader->unload();
        if (path.isEmpty())
            return;
        const QString folder = QFileInfo(path).absolutePath();
        QFile::remove(path);
        QDir().rmdir(folder);
    }
};

namespace {

const char* const kDataFolder = "MessageCenter/data/";
// "version.ini" names one folder; anything larger is no file the plug-in wrote.
constexpr qint64 kMaxVersionIniBytes = 64 * 1024;

// The downloaded copy's folder name must be one plain name inside the data folder.
bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// A file name against one name filter, case-insensitive as QDir's filters are.
bool WildcardMatches(const QString& filter, const QString& name)
{
    return fnmatch(QFile::encodeName(filter).constData(), QFile::encodeName(name).constData(), FNM_CASEFOLD) == 0;
}

} // namespace

CAdvPushManager* CAdvPushManager::GetInstance()
{
    return CSingleton<CAdvPushManager>::Instance();
}

QStringList CAdvPushManager::PluginNameFilters()
{
    return {QStringLiteral("*MessageCenter*") + Platform::SharedLibrarySuffix()};
}

bool CAdvPushManager::IsEnabled()
{
    if (m_nEnabled < 0)
        m_nEnabled = QFile::exists(Platform::ExecutableDir() + QStringLiteral("/custom")) ? 0 : 1;
    return m_nEnabled == 1;
}

void CAdvPushManager::SetBaseDir(const QString& baseDir)
{
    m_strBaseDir = baseDir;
    if (!m_strBaseDir.endsWith(QLatin1Char('/')))
        m_strBaseDir += QLatin1Char('/');
}

QString CAdvPushManager::GetVersionIniPath() const
{
    return GetDataDir() + QStringLiteral("version.ini");
}

QString CAdvPushManager::GetDataDir() const
{
    return m_strBaseDir + QLatin1String(kDataFolder);
}

QString CAdvPushManager::ReadPluginDirs() const
{
    // Read through a checked descriptor: a pipe in its place would block the start for ever, a
    // huge file would be read into memory. Either counts as no file.
    const QString iniPath = GetVersionIniPath();
    QString refused;
    const std::unique_ptr<QSettings> ini = Platform::ReadSettingsFile(iniPath, kMaxVersionIniBytes, &refused);
    if (!refused.isEmpty()) {
        qDebug().noquote() << "Message Center: ignoring, the settings file is" << refused;
        return QString();
    }
    const QString lastChecked = ini->value(QStringLiteral("plugin/last_checked")).toString();
    if (lastChecked.isEmpty())
        return QString();
    if (!IsPlainFolderName(lastChecked)) {
        qDebug() << "Message Center: ignoring downloaded folder" << lastChecked;
        return QString();
    }
    // Also through links: the folder must really lie in the data folder.
    const QFileInfo folder(GetDataDir() + lastChecked);
    const QString dataDir = QFileInfo(GetDataDir()).canonicalFilePath();
    if (!folder.isDir() || dataDir.isEmpty() || QFileInfo(folder.canonicalFilePath()).absolutePath() != dataDir) {
        qDebug() << "Message Center: ignoring downloaded folder" << lastChecked;
        return QString();
    }
    return folder.absoluteFilePath();
}

void CAdvPushManager::LoadFirstPlugin(const QStringList& nameFilters, PluginLoaderEntry& entry, const QString& dir)
{
    // The filters are matched here, as QDir would (case-insensitive), so that start-up does
    // not compile a regular expression for one folder listing.
    const auto matches = [&nameFilters](const QString& name) {
        for (const QString& filter : nameFilters) {
            if (WildcardMatches(filter, name))
                return true;
        }
        return false;
    };
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        if (!matches(file.fileName()))
            continue;
        entry.loader->setFileName(file.absoluteFilePath());
        if (!entry.loader->load())
            continue;
        entry.path = file.absoluteFilePath();
        entry.version = entry.loader->metaData()
                            .value(QStringLiteral("MetaData"))
                            .toObject()
                            .value(QStringLiteral("ver"))
                            .toString();
        return;
    }
}

IMessageCenterPlugin* CAdvPushManager::InterfaceOf(PluginLoaderEntry& entry)
{
    if (!entry.loader->isLoaded())
        return nullptr;
    QObject* root = entry.loader->instance();
    return root ? static_cast<IMessageCenterPlugin*>(root->qt_metacast(IMessageCenterPlugin_iid)) : nullptr;
}

void CAdvPushManager::Init(const QString& baseDir)
{
    if (m_pPlugin || !IsEnabled())
        return;
    SetBaseDir(baseDir);
    const QString downloadedDir = ReadPluginDirs();

    PluginLoaderEntry local;
    LoadFirstPlugin(PluginNameFilters(), local, Platform::ExecutableDir());
    const QVersionNumber localVersion = QVersionNumber::fromString(local.version);

    IMessageCenterPlugin* chosen = nullptr;
    if (!downloadedDir.isEmpty()) {
        PluginLoaderEntry downloaded;
        LoadFirstPlugin(PluginNameFilters(), downloaded, downloadedDir);
        if (!downloaded.version.isEmpty()
            && QVersionNumber::compare(QVersionNumber::fromString(downloaded.version), localVersion) >= 0) {
            chosen = InterfaceOf(downloaded);
            if (chosen) {
                m_strPluginPath = downloaded.path;
                m_strPluginVersion = downloaded.version;
                qDebug().noquote() << "Message Center: load plugin " << downloaded.path
                                   << " ver:" << downloaded.version;
            } else {
                // As new as the local copy but of no use: it goes, so it is not tried again.
                downloaded.keep = false;
            }
        }
    }

    if (!chosen) {
        chosen = InterfaceOf(local);
        if (!chosen)
            return;
        m_strPluginPath = local.path;
        m_strPluginVersion = local.version;
        qDebug().noquote() << "Message Center: load local plugin " << local.path << " ver:" << local.version;
    }
    StartPlugin(chosen, baseDir);
}

void CAdvPushManager::StartPlugin(IMessageCenterPlugin* plugin, const QString& baseDir)
{
    m_pPlugin = plugin;
    const QString delPath = GetDataDir() + QStringLiteral("del");
    const QFileInfo del(delPath);
    if (del.isSymLink())
        QFile::remove(delPath); // the link only, never what it points at
    else if (del.isDir())
        QDir(delPath).removeRecursively();

    m_pPlugin->Init(baseDir);
    m_pPlugin->Start();
    if (QObject* source = m_pPlugin->GetSignalSource()) {
        connect(source, SIGNAL(signalNeedAutoPopup()), this, SIGNAL(SignalUnReadMessageOpenADV()));
        connect(source, SIGNAL(signalIsHasUnreadMessage(bool)), this, SIGNAL(SignalAdvReadState(bool)));
    }
}

void CAdvPushManager::SetLanguage(const QString& language)
{
    if (m_pPlugin)
        m_pPlugin->SetLanguage(language);
}

void CAdvPushManager::SetAppName(const QString& name)
{
    if (m_pPlugin)
        m_pPlugin->SetAppName(name);
}

void CAdvPushManager::ShowMessageCenter(const QPoint& globalPos, QWidget* parent)
{
    if (IsEnabled() && m_pPlugin)
        m_pPlugin->ShowMessageCenter(globalPos, parent);
}
