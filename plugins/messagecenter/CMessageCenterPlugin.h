#pragma once

#include "IMessageCenterPlugin.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QFrame;

// Emits what the program relays from the message centre.
class CMessageCenterSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void signalNeedAutoPopup();
    void signalIsHasUnreadMessage(bool bHasUnread);
};

// The message centre shipped with the program. There is no message service behind it, so
// its pop-up only says that there are no messages.
class CMessageCenterPlugin : public QObject, public IMessageCenterPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IMessageCenterPlugin_iid FILE "messagecenter.json")
    Q_INTERFACES(IMessageCenterPlugin)

public:
    CMessageCenterPlugin();
    ~CMessageCenterPlugin() override;

    void SetLanguage(const QString& language) override;
    void SetDisplayMode(int mode) override;
    void ShowMessageCenter(const QPoint& globalPos, QWidget* parent) override;
    void Start() override;
    QObject* GetSignalSource() override;
    void Init(const QString& baseDir) override;
    void SetAppName(const QString& name) override;

private:
    CMessageCenterSignals m_signals;
    QPointer<QFrame> m_pPopup;
    QString m_strLanguage;
    QString m_strAppName;
    QString m_strBaseDir;
    int m_nDisplayMode = 0;
};
