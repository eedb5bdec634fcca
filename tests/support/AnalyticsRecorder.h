#pragma once

// For tests that link the program's core: its analytics client.
#include "CDataBuriedPointManager.h"

#include <QList>
#include <QString>
#include <QStringList>

// Stands in for the analytics client and keeps every text the program sends, in order (an
// event as "<name>-<label>").
class CAnalyticsRecorder : public CDataBuriedPointManager::IClient
{
public:
    void Init(const QString&, const QString&, const QString&, const QString&) override {}
    void Send(const QList<QString>& texts) override { sent += texts; }
    void SendTag(const QList<QString>& texts) override { sent += texts; }
    QStringList sent;
};
