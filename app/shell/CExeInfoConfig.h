#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

template <class T>
class CSingleton;

// The product's values from "ExeInfoCfg.ini" beside the executable, handed out by key id,
// and the places the program needs: its folder, the skin pictures, the AI service's address.
// GUI thread only.
class CExeInfoConfig
{
public:
    enum EKey {
        APP_NAME = 1,
        APP_BRAND = 2,
        INI_FILE_BRAND_NAME = 3,
        INI_FILE_APP_NAME = 4,
        FONT_FAMILY = 5,
        NORMAL_COLOR = 6,
        HOVER_COLOR = 7,
        PRESSED_COLOR = 8,
        DISABLE_COLOR = 9,
        TEXT_COLOR = 10,
        TEXT_GRADIENT_START = 11,
        TEXT_GRADIENT_END = 12,
        LABEL_URL_COLOR = 13,
        TABLE_SELECT_COLOR = 14,
        TABLE_HOVER_COLOR = 15,
        MUTEX_NAME = 16,
        DOMAIN_URL = 17,
        DOWNLOAD_URL = 18,
        ABOUT_HOME_URL = 19,
        AUBOUT_SUPPORT_URL = 20,
    };

    static CExeInfoConfig* GetInstance();

    QString GetValue(int keyId);
    int GetBrandIndex() const { return m_nBrandIndex; }

    QString GetApiBaseUrl();
    bool HasUrlFile();

    static QString GetSkinPicturePath();
    static QString GetExeDir();
    QString GetAppPath() const { return m_strExeDir; }

    static QMap<QString, QVariant> ReadIniGroup(const QString& group, const QString& fileName);

    // Reads the file again; the single instance is made on first use, tests reload it.
    void Load();

    CExeInfoConfig(const CExeInfoConfig&) = delete;
    CExeInfoConfig& operator=(const CExeInfoConfig&) = delete;

private:
    friend class CSingleton<CExeInfoConfig>;
    CExeInfoConfig();

    int m_nBrandIndex = 0;
    int m_nCachedKeyId = 0;
    QString m_strCachedValue;
    QMap<int, QString> m_mapKeys;
    QMap<QString, QVariant> m_mapValues;
    QString m_strExeDir;
    int m_nUrlFileProbe = -1;
};
