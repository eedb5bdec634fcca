/*
 * Sends the requests of one job through the shared CRequestNetworkData client and passes their
 * outcomes on. Each request that expects an answer goes out with its own callback task, whose
 * signals are forwarded as the driver's own and also reach slots that set m_bReplied. That one
 * flag is shared by all steps, so it tells that something arrived but not for which step.
 */
#include "CHandleOBJect.h"

#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "CSingleton.h"

CHandleOBJect::CHandleOBJect(QObject* parent)
    : QObject(parent)
{
    // Registration lets these enums travel as arguments through queued connections.
    qRegisterMetaType<ENTaskType>("ENTaskType");
    qRegisterMetaType<ENTaskError>("ENTaskError");
    CreateTasks();
}

// The tasks are also children of the driver. Deleting one takes it off the child list, so the
// QObject destructor does not delete it again.
CHandleOBJect::~CHandleOBJect()
{
    // The tasks go first, while the driver is still whole: each detaches itself from the
    // client, so no late outcome is re-emitted from a half-destroyed driver.
    delete m_pSingerListTask;
    delete m_pCoverTask;
    delete m_pEnqueueTask;
    delete m_pQueuePosTask;
}

void CHandleOBJect::CreateTasks()
{
    m_pSingerListTask = new CRequestCallBackTask(TASK_SINGER_LIST, this);
    m_pCoverTask = new CRequestCallBackTask(TASK_COVER, this);
    m_pEnqueueTask = new CRequestCallBackTask(TASK_ADD_QUEUE, this);
    m_pQueuePosTask = new CRequestCallBackTask(TASK_QUEUE_POS, this);
    ConnectTask(m_pSingerListTask);
    ConnectTask(m_pCoverTask);
    ConnectTask(m_pEnqueueTask);
    ConnectTask(m_pQueuePosTask);
}

void CHandleOBJect::ConnectTask(CRequestCallBackTask* task)
{
    // Connections fire in the order made: the row hears the outcome (and may send the next
    // request) before the driver's own slots note the reply.
    connect(task, &CSignalMrg::SignalRequestSuccessful, this, &CHandleOBJect::SignalRequestSuccessful);
    connect(task, &CSignalMrg::SignalRequestFail, this, &CHandleOBJect::SignalRequestFail);
    connect(task, &CSignalMrg::SignalProgress, this, &CHandleOBJect::SignalProgress);
    connect(task, &CSignalMrg::SiganlQueuePos, this, &CHandleOBJect::SiganlQueuePos);
    // The slot takes only the task type; Qt drops the signal's trailing error argument.
    connect(task, &CSignalMrg::SignalRequestFail, this, &CHandleOBJect::SlotRequestFail);
    connect(task, &CSignalMrg::SignalRequestSuccessful, this, &CHandleOBJect::SlotRequestSuccessful);
    connect(task, &CSignalMrg::SignalProgress, this, &CHandleOBJect::SlotProgress);
    connect(task, &CSignalMrg::SiganlQueuePos, this, &CHandleOBJect::SlotQueuePos);
}

bool CHandleOBJect::RequestCover(const STTaskParam& param)
{
    // Cleared before the send, so a task signal raised during the call would not be overwritten.
    m_bReplied = false;
    return CRequestNetworkData::GetInstance()->SendCoverRequest(param, m_pCoverTask);
}

void CHandleOBJect::RequestEnqueue(const STTaskParam& param)
{
    m_bReplied = false;
    CRequestNetworkData::GetInstance()->SendEnqueueRequest(param, m_pEnqueueTask);
}

void CHandleOBJect::RequestQueuePosition(const STTaskParam& param)
{
    m_bReplied = false;
    CRequestNetworkData::GetInstance()->SendQueuePositionRequest(param, m_pQueuePosTask);
}

void CHandleOBJect::RequestDequeue(const STTaskParam& param)
{
    // No callback task goes with a dequeue, so no signal will report on it and it counts as
    // replied at once.
    m_bReplied = true;
    CRequestNetworkData::GetInstance()->SendDequeueRequest(param, nullptr);
}

void CHandleOBJect::DetachTasks()
{
    // Without a client there is nothing to detach from.
    CRequestNetworkData* client = CSingleton<CRequestNetworkData>::Existing();
    if (!client)
        return;
    // Only the client's link to the tasks is cut. The tasks and their connections stay, so the
    // driver can send again afterwards.
    for (CRequestCallBackTask* task : {m_pSingerListTask, m_pCoverTask, m_pEnqueueTask, m_pQueuePosTask})
        client->DetachCallBack(task);
}

void CHandleOBJect::SlotRequestSuccessful(ENTaskType, QString)
{
    m_bReplied = true;
}

void CHandleOBJect::SlotRequestFail(ENTaskType)
{
    m_bReplied = true;
}

// Progress counts as a reply too, so the flag does not mean that the job has ended.
void CHandleOBJect::SlotProgress(ENTaskType, float)
{
    m_bReplied = true;
}

void CHandleOBJect::SlotQueuePos(ENTaskType, int)
{
    m_bReplied = true;
}
