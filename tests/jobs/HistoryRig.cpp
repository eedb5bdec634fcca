/*
 * Builds and tears down the surroundings of one history panel test, then lets the test add jobs
 * and read back what they did. InitProcess has to run first, since it hooks the shared recorder
 * and the host switch into the program. Each rig then marks where the log and the event list
 * stand, signs in, and creates the store and the list. Later reads of log and events start from
 * those marks, while jobs reach the rows through the list or its view.
 */
#include "HistoryRig.h"

#include "CAccountManager.h"
#include "CHistoryInfoRW.h"
#include "CHistoryListView.h"
#include "CHistoryView.h"
#include "CHistoryWidget.h"
#include "CMelvaneProxy.h"
#include "CRequestCallBackTask.h"
#include "CRequestNetworkData.h"
#include "CToolClass.h"
#include "LogFormat.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "platform/HostLookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

void CHistoryRig::InitProcess(const QString& logFolder)
{
    qRegisterMetaType<ENTaskType>("ENTaskType");
    qRegisterMetaType<ENTaskError>("ENTaskError");
    CDataBuriedPointManager::SetClient(&Analytics());
    LogInit(L"history.log", logFolder.toStdWString().c_str());
    // Ignores the host name and reads the switch at each call, so a test can flip it between
    // lookups.
    Platform::SetHostResolverForTesting([](const std::string&) { return HostUp().load(); });
    CToolClass::GetInstance(nullptr)->SetReachabilityHost(QStringLiteral("reach.test"));
    // The rows play through the program's proxy; the tests also drive the player itself.
    CMelvaneProxy::GetInstance(nullptr)->Load();
}

CAnalyticsRecorder& CHistoryRig::Analytics()
{
    // Lives until the process ends, because InitProcess hands its address to the analytics manager
    // and later rigs keep using it.
    static CAnalyticsRecorder recorder;
    return recorder;
}

std::atomic<bool>& CHistoryRig::HostUp()
{
    static std::atomic<bool> up{true};
    return up;
}

CHistoryRig::CHistoryRig(CTestHttpServer& server, bool withView)
    : m_server(server)
{
    // An early return leaves m_valid false and the list and store null, so check isValid() before
    // using the rig.
    if (!m_folder.isValid())
        return;
    qputenv("CANTORA_AI_ORIGIN", server.origin().toUtf8());
    HostUp() = true;
    ClearAutoTryAgainCount();
    // Retries follow at once unless a case is about their pause; the queue keeps its pace.
    m_timing->autoRetryDelayMs = [](int) { return 0; };
    QFile log(LogFilePath());
    // With 4096 bytes already logged, log() later seeks to 4096 and returns only what follows.
    m_logStart = log.size();
    m_eventStart = Analytics().sent.size();
    if (!CAccountManager::GetInstance(nullptr)->SignInLocally(QStringLiteral("ann@example.com")))
        return;
    m_store = CHistoryInfoRW::GetInstance(&m_owner);
    if (withView) {
        m_view = new CHistoryView();
        m_list = m_view->ListView();
        m_view->resize(846, 112);
        m_view->show();
    } else {
        m_list = new CHistoryListView();
        m_list->resize(846, 300);
        m_list->show();
    }
    m_list->SetJobTiming(m_timing);
    m_valid = m_store != nullptr;
}

CHistoryRig::~CHistoryRig()
{
    // With a view, the list came from ListView(), so only the view is deleted here.
    if (m_view)
        delete m_view;
    else
        delete m_list;
    // Rows release their jobs as they go; give the dequeues their way out.
    QTRY_COMPARE_WITH_TIMEOUT(CRequestNetworkData::GetInstance()->PendingCount(), 0, 20000);
    HostUp() = true;
}

QSharedPointer<STHistoryInfo> CHistoryRig::makeJob(const QString& name, const QString& card, int state)
{
    // The hash turns any job name into plain digits, so characters such as slashes cannot alter
    // the path.
    const QString source = m_folder.path(QStringLiteral("home/Songs/%1.mp3").arg(QString::number(qHash(name))));
    QDir().mkpath(QFileInfo(source).absolutePath());
    // QFile::copy does not overwrite, and a repeated name leads to the same path.
    QFile::remove(source);
    QFile::copy(TestPaths::FixturePath(QStringLiteral("audio/song.mp3")), source);
    auto job = QSharedPointer<STHistoryInfo>::create();
    job->nodename = name;
    job->cardname = card;
    job->CardID = card;
    job->singerId = 12;
    job->filepath = source;
    job->endtime = 3000;
    job->RecordStatus = state;
    return job;
}

CHistoryWidget* CHistoryRig::showJob(const QSharedPointer<STHistoryInfo>& job, bool stored)
{
    if (stored)
        m_store->AddHistory(job);
    m_list->AddItem(0, job);
    return rowOf(job);
}

CHistoryWidget* CHistoryRig::addJob(const QString& name, const QString& card)
{
    QSharedPointer<STHistoryInfo> job = makeJob(name, card);
    if (m_view)
        m_view->AddHistory(job);
    else
        m_list->AddHistory(job);
    return rowOf(job);
}

CHistoryWidget* CHistoryRig::rowOf(const QSharedPointer<STHistoryInfo>& data) const
{
    for (CHistoryWidget* row : m_list->Rows()) {
        // Compares the shared pointers, so another record with equal fields does not match.
        if (row->GetData() == data)
            return row;
    }
    return nullptr;
}

QString CHistoryRig::log() const
{
    QFile file(LogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    file.seek(m_logStart);
    return QString::fromUtf8(file.readAll());
}

QStringList CHistoryRig::events() const
{
    return Analytics().sent.mid(m_eventStart);
}

QStringList CHistoryRig::coverFiles() const
{
    // Sorted by name, so tests can compare the whole list.
    return QDir(CRequestCallBackTask::CoverFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QString CHistoryRig::historyXml() const
{
    QFile file(m_store->GetHistoryFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int CHistoryRig::count(const QString& path, const QByteArray& method) const
{
    int n = 0;
    for (const STRecordedRequest& request : m_server.requests()) {
        // An empty method matches any. After GET /a, POST /a and GET /b, counting "/a" gives 2,
        // and with "GET" gives 1.
        if (request.path == path && (method.isEmpty() || request.method == method))
            ++n;
    }
    return n;
}
