#pragma once

#include "TaskTypes.h"

#include <QObject>
#include <QString>

// Carries the task signals of one job step; the callback tasks emit them, the job driver
// re-emits them to its row.
class CSignalMrg : public QObject
{
    Q_OBJECT

public:
    explicit CSignalMrg(QObject* parent = nullptr);

signals:
    void SignalRequestSuccessful(ENTaskType eType, QString strCoverPath = QString(""));
    void SignalRequestFail(ENTaskType eType, ENTaskError eError);
    // Declared for receivers that show progress; nothing emits it yet.
    void SignalProgress(ENTaskType eType, float nValue);
    void SiganlQueuePos(ENTaskType eType, int nPos);
};
