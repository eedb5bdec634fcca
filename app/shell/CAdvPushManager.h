#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

class IMessageCenterPlugin;
class QWidget;
struct PluginLoaderEntry;
template <class T>
class CSingleton;

// The message centre: finds the message-centre plug-in beside the program or in the folder of
// the last downloaded copy, keeps the newer of the two, starts it and relays its signals. A
// file "custom" beside the program switches the whole message centre off. A chosen plug-in
// stays loaded for the rest of the process. GUI thread only.
class CAdvPushManager : public QObject
{
    Q_OBJECT

public:
    static CAdvPushManager* GetInstance();

    // False when "custom" exists beside the program; decided on the first call.
    bool IsEnabled();
    // Chooses, loads and starts the plug-in; does nothing once one is chosen.
    void Init(const QString& baseDir);
    void SetLanguage(const QString& language);
    void SetAppName(const QString& name);
    void ShowMessageCenter(const QPoint& globalPos, QWidget* parent);

    // The file the chosen plug-in came from; empty while none is chosen.
    QString GetPluginPath() const { return m_strPluginPath; }
    QString GetPluginVersion() const { return m_strPluginVersion; }
    bool HasPlugin() const { return m_pPlugin != nullptr; }

    // Candidate plug-in files: "*MessageCenter*" with this system's library ending.
    static QStringList PluginNameFilters();

signals:
    void SignalAdvReadState(bool bRead);
    void SignalUnReadMessageOpenADV();

private:
    friend class CSingleton<CAdvPushManager>;
    CAdvPushManager() = default;

    void SetBaseDir(const QString& baseDir);
    // The folder of the last downloaded copy, or empty when there is none to consider.
    QString ReadPluginDirs() const;
    QString GetVersionIniPath() const;
    QString GetDataDir() const;
    static void LoadFirstPlugin(const QStringList& nameFilters, PluginLoaderEntry& entry, const QString& dir);
    static IMessageCenterPlugin* InterfaceOf(PluginLoaderEntry& entry);
    void StartPlugin(IMessageCenterPlugin* plugin, const QString& baseDir);

    IMessageCenterPlugin* m_pPlugin = nullptr;
    QString m_strBaseDir;
    QString m_strPluginPath;
    QString m_strPluginVersion;
    int m_nEnabled = -1; // -1 until the first test
};
