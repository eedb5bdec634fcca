#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QtPlugin>

class QWidget;

// What the program asks of a message-centre plug-in. The order of the operations is part of
// the contract: plug-ins built against another copy of this header must keep the same table.
class IMessageCenterPlugin
{
public:
    virtual ~IMessageCenterPlugin() = default;
    virtual void SetLanguage(const QString& language) = 0;
    // The plug-in's own display mode; the program does not call it.
    virtual void SetDisplayMode(int mode) = 0;
    virtual void ShowMessageCenter(const QPoint& globalPos, QWidget* parent) = 0;
    virtual void Start() = 0;
    // Emits signalNeedAutoPopup() and signalIsHasUnreadMessage(bool); owned by the plug-in.
    virtual QObject* GetSignalSource() = 0;
    virtual void Init(const QString& baseDir) = 0;
    virtual void SetAppName(const QString& name) = 0;
};

#define IMessageCenterPlugin_iid "com.welbrix.Cantora.MessageCenter/v3.4"
Q_DECLARE_INTERFACE(IMessageCenterPlugin, IMessageCenterPlugin_iid)
