#pragma once

#include "STTaskParam.h"
#include "TaskTypes.h"

#include <QObject>
#include <QString>

class CRequestCallBackTask;

// The job driver of one history row: sends the row's requests, each with the callback task
// of its step, and re-emits the tasks' signals, so the row listens to one object and tells
// the steps apart by ENTaskType. Its tasks are its children: deleting the driver detaches
// them from every pending request. GUI thread only.
class CHandleOBJect : public QObject
{
    Q_OBJECT

public:
    explicit CHandleOBJect(QObject* parent = nullptr);
    ~CHandleOBJect() override;
    CHandleOBJect(const CHandleOBJect&) = delete;
    CHandleOBJect& operator=(const CHandleOBJect&) = delete;

    // False when nothing went out (the source file cannot be opened); the failure still
    // arrives as a task signal.
    bool RequestCover(const STTaskParam& param);
    void RequestEnqueue(const STTaskParam& param);
    void RequestQueuePosition(const STTaskParam& param);
    void RequestDequeue(const STTaskParam& param);
    // Ends every request sent through this driver that is still pending: it is aborted and
    // delivers nothing. Safe inside a delivery.
    void DetachTasks();

    void SetNodeId(const QString& nodeId) { m_strNodeId = nodeId; }
    QString NodeId() const { return m_strNodeId; }
    void SetAttached(bool attached) { m_bAttached = attached; }
    bool IsAttached() const { return m_bAttached; }
    // True once a task signal has arrived for the last request sent.
    bool IsReplied() const { return m_bReplied; }

signals:
    void SignalRequestSuccessful(ENTaskType eType, QString strCoverPath = QString(""));
    void SignalRequestFail(ENTaskType eType, ENTaskError eError);
    void SignalProgress(ENTaskType eType, float nValue);
    void SiganlQueuePos(ENTaskType eType, int nPos);

public slots:
    void SlotRequestSuccessful(ENTaskType eType, QString strCoverPath);
    void SlotRequestFail(ENTaskType eType);
    void SlotProgress(ENTaskType eType, float nValue);
    void SlotQueuePos(ENTaskType eType, int nPos);

private:
    void CreateTasks();
    void ConnectTask(CRequestCallBackTask* task);

    QString m_strNodeId;
    bool m_bAttached = false;
    CRequestCallBackTask* m_pSingerListTask = nullptr;
    CRequestCallBackTask* m_pCoverTask = nullptr;
    CRequestCallBackTask* m_pEnqueueTask = nullptr;
    CRequestCallBackTask* m_pQueuePosTask = nullptr;
    bool m_bReplied = false;
};
