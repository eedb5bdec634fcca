#pragma once

#include <QObject>
#include <QString>

// What the installed product tells the uninstaller about itself ("uninstall_data.json").
struct STUninstallData
{
    QString member_request;
    QString guest_request;
    QString guest_uuid;
    QString email;
    QString pid;
    bool is_vip = false;
};

template <class T>
class CSingleton;

// The uninstaller's built-in configuration, the install directory and channel decided at
// start-up, and the install data. One instance for the process (GetInstance).
class CConfigMgr : public QObject
{
public:
    static CConfigMgr* GetInstance();

    // Reads the built-in ":/res/conf/config.ini" (linked by the executable).
    void LoadConfig();
    // Reads a configuration file of the same form from another place (tests). A path that
    // names no regular file (a pipe, a folder) or one over kMaxConfigBytes reads as no file.
    void LoadConfigFile(const QString& path);
    // Reads "uninstall_data.json" of the install directory; a missing, unsafe or damaged file
    // leaves the record as it is.
    void LoadUninstallData();

    void SetInstallDir(const QString& dir) { m_installDir = dir; }
    void SetChannel(const QString& channel) { m_channel = channel; }
    QString GetInstallDir() const { return m_installDir; }
    QString GetChannel() const { return m_channel; }

    QString GetAppPid() const { return m_appPid; }
    QString GetBrandName() const { return m_brandName; }
    QString GetAppName() const { return m_appName; }
    QString GetExeName() const { return m_exeName; }
    QString GetAppId() const { return m_appId; }

    QString GetUninstallUrlRegular() const { return m_uninstallUrlRegular; }
    QString GetUninstallUrlVIP() const { return m_uninstallUrlVIP; }
    QString GetUpgradeUrl() const { return m_upgradeUrl; }
    QString GetBuyNowUrl() const { return m_buyNowUrl; }
    QString GetContactSupportUrl() const { return m_contactSupportUrl; }
    QString GetMoreProductsUrl() const { return m_moreProductsUrl; }
    QString GetConfigUrl() const { return m_getConfigUrl; }
    QString GetSubmitFeedbackUrl() const { return m_submitFeedbackUrl; }

    // The product's executable: install directory + "/" + ExeName.
    QString GetExePath() const;

    int GetUninstallCountDown() const { return m_uninstallCountDown; }
    int GetCallUpUninstallExe() const { return m_callUpUninstallExe; }

    // Defaults used when the configured pair is absent, not a number or unusable.
    static constexpr int kDefaultCountDown = 15;
    static constexpr int kDefaultCallUp = 3;
    // Install data larger than this is not install data.
    static constexpr qint64 kMaxUninstallDataBytes = 64 * 1024;
    // A configuration file larger than this is refused unread, as one that is not a file.
    static constexpr qint64 kMaxConfigBytes = 64 * 1024;

    // Read directly by the window and the service client.
    int m_uninstallCountDown = kDefaultCountDown;
    int m_callUpUninstallExe = kDefaultCallUp;
    STUninstallData m_uninstallData;

private:
    friend class CSingleton<CConfigMgr>;
    CConfigMgr();

    QString m_appPid;
    QString m_brandName;
    QString m_appName;
    QString m_exeName;
    QString m_appId;
    QString m_installDir;
    QString m_uninstallUrlRegular;
    QString m_uninstallUrlVIP;
    QString m_upgradeUrl;
    QString m_buyNowUrl;
    QString m_contactSupportUrl;
    QString m_moreProductsUrl;
    QString m_channel;
    QString m_getConfigUrl;
    QString m_submitFeedbackUrl;
};
