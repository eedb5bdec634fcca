#include "CExeInfoConfig.h"

#include "ServiceOrigins.h"
#include "platform/AppDir.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

namespace {

const char* const kKeyNames[] = {
    "APP_NAME",        "APP_BRAND",          "INI_FILE_BRAND_NAME", "INI_FILE_APP_NAME",
    "FONT_FAMILY",     "NORMAL_COLOR",       "HOVER_COLOR",         "PRESSED_COLOR",
    "DISABLE_COLOR",   "TEXT_COLOR",         "TEXT_GRADIENT_START", "TEXT_GRADIENT_END",
    "LABEL_URL_COLOR", "TABLE_SELECT_COLOR", "TABLE_HOVER_COLOR",   "MUTEX_NAME",
    "DOMAIN_URL",      "DOWNLOAD_URL",       "ABOUT_HOME_URL",      "AUBOUT_SUPPORT_URL",
};

// The maker's brands; row 0 is this product's.
const char* const kBrands[] = {"Welbrix", "WelbrixStudio", "WelbrixLab", "WelbrixPro"};

QString CutRemark(const QString& text)
{
    const int pos = text.indexOf(QLatin1String("##"));
    return pos < 0 ? text : text.left(pos);
}

// QSettings reads an unquoted value with a comma as a list and loses the text that was
// written; such values are taken from the line itself.
QString RawIniValue(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.compare(header, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        if (line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

} // namespace

CExeInfoConfig* CExeInfoConfig::GetInstance()
{
    static CExeInfoConfig instance;
    return &instance;
}

CExeInfoConfig::CExeInfoConfig()
    : m_strExeDir(GetExeDir())
{
    Load();
}

void CExeInfoConfig::Load()
{
    m_strExeDir = GetExeDir();
    m_mapValues = ReadIniGroup(QStringLiteral("INFO"), QStringLiteral("ExeInfoCfg.ini"));

    m_nBrandIndex = 0;
    const QString brand = m_mapValues.value(QStringLiteral("APP_BRAND")).toString();
    for (int i = 0; i < 4; ++i) {
        if (brand == QLatin1String(kBrands[i])) {
            m_nBrandIndex = i;
            break;
        }
    }

    m_nCachedKeyId = 0;
    m_strCachedValue.clear();
    m_mapKeys.clear();
    for (int id = 1; id <= 20; ++id)
        m_mapKeys.insert(id, QLatin1String(kKeyNames[id - 1]));
    m_nUrlFileProbe = -1;
}

QString CExeInfoConfig::GetValue(int keyId)
{
    if (keyId == m_nCachedKeyId)
        return m_strCachedValue;
    const QString name = m_mapKeys.value(keyId);
    if (name.isEmpty())
        return QString();
    m_nCachedKeyId = keyId;
    m_strCachedValue = m_mapValues.value(name).toString();
    return m_strCachedValue;
}

QString CExeInfoConfig::GetApiBaseUrl()
{
    if (HasUrlFile())
        return QStringLiteral(" ");
    return ServiceOrigins::Origin(ServiceOrigins::EService::AiService) + QLatin1Char('/');
}

bool CExeInfoConfig::HasUrlFile()
{
    if (m_nUrlFileProbe < 0)
        m_nUrlFileProbe = QFileInfo::exists(m_strExeDir + QStringLiteral("/URL.txt")) ? 1 : 0;
    return m_nUrlFileProbe == 1;
}

QString CExeInfoConfig::GetSkinPicturePath()
{
    return Platform::ExecutableDir() + QStringLiteral("/skin/PictureNormal");
}

QString CExeInfoConfig::GetExeDir()
{
    return Platform::ExecutableDir();
}

QMap<QString, QVariant> CExeInfoConfig::ReadIniGroup(const QString& group, const QString& fileName)
{
    QMap<QString, QVariant> result;
    const QString path = GetExeDir() + QLatin1Char('/') + fileName;
    qDebug() << "strExePath:" << path;

    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
    const QStringList keys = settings.allKeys();
    qDebug() << "Keys:" << keys.size();
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        QString text;
        if (value.type() == QVariant::StringList)
            text = RawIniValue(path, group, key);
        else
            text = value.toString();
        result.insert(key, QVariant(CutRemark(text)));
    }
    settings.endGroup();
    return result;
}
