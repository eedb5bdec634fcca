#pragma once

#include "CSkin.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

template <class T>
class CSingleton;

namespace ZQUIFramework {

// What the framework knows about the running application: its name and language (from the
// properties main sets on the application object), updater and mail settings, the skin
// and the style sheets applied to the whole application. GUI thread only.
//
// The getters are static so they can be called on the class or on the instance.
class ZQApplicationInfo : public QObject
{
    Q_OBJECT

public:
    // The one instance; never null.
    static ZQApplicationInfo* GetInstance();

    // Installs the crash handler: on a fatal signal a short note goes to "crash.log" in the
    // folder "Log" beside the executable. Calling it again is harmless.
    static bool InitCrashHandle();

    void SetUpdaterArguments(const QStringList& arguments) { m_updaterArguments = arguments; }
    QStringList GetUpdaterArguments() const { return m_updaterArguments; }

    void SetInfo(const QString& info) { m_strInfo = info; }
    QString GetInfo() const { return m_strInfo; }

    void SetSendEmailInfo(const QString& address, const QString& credential);
    QString GetSendEmailAddress() const { return m_strMailAddress; }
    QString GetSendEmailCredential() const { return m_strMailCredential; }

    // Reads a style sheet and queues it to be applied. bInSkinFolder true: fileName is
    // relative to the skin folder; false: it is a path as given. Sheets may name images as
    // "@SKIN_IMAGE@/page/file.png", replaced by the skin's image folder. False, with a
    // warning, when the file is missing, unreadable or too large. Once the skin is
    // loaded, the sheet is applied at once.
    bool addQss(const QString& fileName, bool bInSkinFolder = true);

    // Builds the skin (folder skinPath, or "<executable folder>/skin" when empty) and, with
    // bApply, sets all queued sheets, in order, on the application. False when there is no
    // application object or the skin's image folder does not exist.
    bool InitSkin(bool bApply = true, const QString& skinPath = QString());

    // The text applied to the application, built from the queued sheets.
    QString GetStyleSheet() const;
    QStringList GetQssNames() const { return m_qssNames; }

    // Application property "FullProductName", else the application name, else "Cantora".
    static QString GetAppName();
    // Application property "ForceLanguage", else "English".
    static QString GetCurrentLanguage();
    // The signed-in account's e-mail address; empty when signed out.
    static QString GetUserEmailInfo();
    // The current skin; the default skin until InitSkin chose another. Never null.
    static CSkin* GetSkinObject();
    // Application property "ProductPID"; empty when not set.
    static QString GetPID();

    // The placeholder sheets use for the skin's image folder.
    static QString ImagePathPlaceholder();

private:
    friend class CSingleton<ZQApplicationInfo>;
    ZQApplicationInfo();
    void ApplySheets();

    QStringList m_updaterArguments;
    QString m_strInfo;
    QString m_strMailAddress;
    QString m_strMailCredential;
    QStringList m_qssNames;
    QStringList m_qssTexts;
    std::unique_ptr<CSkin> m_pSkin;
    bool m_bSkinLoaded = false;
    bool m_bApply = true;
};

} // namespace ZQUIFramework

// Callers name the class without its namespace.
using ZQUIFramework::ZQApplicationInfo;
