/*
 * Gathers style sheet texts, builds the skin and sets the joined text on the QApplication; beside
 * that it keeps mail data and reads name, language and product id from application properties.
 * addQss and InitSkin may come in either order: texts wait in a list until InitSkin finds a
 * QApplication, and from then on an added sheet rebuilds the complete style sheet, if applying is
 * on. Image placeholders are replaced only while that text is built, so the stored texts do not
 * depend on the image folder. The skin is held by the single instance, and GetSkinObject creates
 * the default one on first need.
 */
#include "ZQApplicationInfo.h"
#include "platform/FileProbe.h"

#include "CSingleton.h"

#include "CAccountManager.h"

#include <platform/AppDir.h>
#include <platform/CrashHandler.h>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

namespace ZQUIFramework {

namespace {

constexpr qint64 kMaxSheetBytes = 2 * 1024 * 1024;

QString DefaultSkinPath()
{
    return Platform::ExecutableDir() + QStringLiteral("/skin");
}

QString ApplicationText(const char* property)
{
    if (!QCoreApplication::instance())
        return QString();
    return QCoreApplication::instance()->property(property).toString();
}

// The folder goes into url("..."): escape what would end or break the quoted text.
QString QuotedUrlText(QString path)
{
    // Backslashes go first: a quote becomes backslash plus quote, and doubling backslashes
    // afterwards would double that new one too, leaving the quote free to end the text.
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    path.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return path;
}

} // namespace

ZQApplicationInfo::ZQApplicationInfo() = default;

ZQApplicationInfo* ZQApplicationInfo::GetInstance()
{
    return CSingleton<ZQApplicationInfo>::Instance();
}

bool ZQApplicationInfo::InitCrashHandle()
{
    return Platform::InstallCrashHandler(Platform::ExecutableDir() + QStringLiteral("/Log"));
}

void ZQApplicationInfo::SetSendEmailInfo(const QString& address, const QString& credential)
{
    m_strMailAddress = address;
    m_strMailCredential = credential;
}

QString ZQApplicationInfo::ImagePathPlaceholder()
{
    return QStringLiteral("@SKIN_IMAGE@");
}

bool ZQApplicationInfo::addQss(const QString& fileName, bool bInSkinFolder)
{
    // The file is read now, so the skin in force at this moment decides the folder, even if
    // InitSkin chooses another one later.
    const QString path = bInSkinFolder ? GetSkinObject()->GetSheetPath(fileName) : fileName;
    QFile file;
    if (fileName.isEmpty() || !Platform::OpenRegularFileForReading(file, path)) {
        qWarning().noquote() << "ZQApplicationInfo: style sheet missing:" << path;
        return false;
    }
    if (file.size() > kMaxSheetBytes) {
        qWarning().noquote() << "ZQApplicationInfo: style sheet too large:" << path;
        return false;
    }
    // Asking for one byte more than the limit catches a file that grew after the size check:
    // 2097152 bytes pass, 2097153 do not.
    const QByteArray bytes = file.read(kMaxSheetBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxSheetBytes) {
        qWarning().noquote() << "ZQApplicationInfo: style sheet unreadable:" << path;
        return false;
    }
    m_qssNames.append(fileName);
    m_qssTexts.append(QString::fromUtf8(bytes));
    if (m_bSkinLoaded && m_bApply)
        ApplySheets();
    return true;
}

bool ZQApplicationInfo::InitSkin(bool bApply, const QString& skinPath)
{
    m_pSkin = std::make_unique<CSkin>(skinPath.isEmpty() ? DefaultSkinPath() : skinPath);
    m_bApply = bApply;
    // The cast fails without an application object and also for a plain QCoreApplication, which
    // has no style sheet. The new skin and the apply flag are stored even then.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("ZQApplicationInfo: no application object to apply the skin to");
        return false;
    }
    m_bSkinLoaded = true;
    if (bApply)
        ApplySheets();
    // The sheets are already applied here; false only reports that the image folder is absent and
    // undoes nothing.
    if (!QFileInfo(m_pSkin->GetImagePath()).isDir()) {
        qWarning().noquote() << "ZQApplicationInfo: skin images missing:" << m_pSkin->GetImagePath();
        return false;
    }
    return true;
}

QString ZQApplicationInfo::GetStyleSheet() const
{
    const QString images = QuotedUrlText(GetSkinObject()->GetImagePath());
    QString sheet;
    // Queue order matters, because in Qt style sheets the later of two equally specific rules
    // wins. The newline keeps the end of one sheet apart from the start of the next.
    for (const QString& text : m_qssTexts) {
        QString part = text;
        part.replace(ImagePathPlaceholder(), images);
        sheet += part;
        sheet += QLatin1Char('\n');
    }
    return CSkin::SheetWithUsableUrls(sheet);
}

void ZQApplicationInfo::ApplySheets()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(GetStyleSheet());
}

QString ZQApplicationInfo::GetAppName()
{
    const QString product = ApplicationText("FullProductName");
    if (!product.isEmpty())
        return product;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Cantora") : name;
}

QString ZQApplicationInfo::GetCurrentLanguage()
{
    const QString language = ApplicationText("ForceLanguage");
    return language.isEmpty() ? QStringLiteral("English") : language;
}

QString ZQApplicationInfo::GetUserEmailInfo()
{
    return CAccountManager::GetInstance()->GetEmail();
}

CSkin* ZQApplicationInfo::GetSkinObject()
{
    ZQApplicationInfo* self = GetInstance();
    if (!self->m_pSkin)
        self->m_pSkin = std::make_unique<CSkin>(DefaultSkinPath());
    return self->m_pSkin.get();
}

QString ZQApplicationInfo::GetPID()
{
    return ApplicationText("ProductPID");
}

} // namespace ZQUIFramework
