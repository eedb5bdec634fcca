#pragma once

#include "AnalyticsRecorder.h"
#include "CHistoryJob.h"
#include "STHistoryInfo.h"
#include "TempAppFolder.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class CHistoryListView;
class CHistoryView;
class CHistoryWidget;
class CHistoryInfoRW;
class CTestHttpServer;

// Every analytics event as "<name>-<label>".
// One history panel's world for a test: a temporary HOME (cover folder, history.xml), a
// signed-in account, the job store, a visible list of rows, the AI service on a test server,
// a reachability switch, the analytics recorder and the log from the case's start on.
// Automatic retries follow without their pause; a case about the pause sets it back.
class CHistoryRig
{
public:
    // Call once per process before the first rig: log, analytics, resolver.
    static void InitProcess(const QString& logFolder);
    static CAnalyticsRecorder& Analytics();
    // The resolver behind the reachability check.
    static std::atomic<bool>& HostUp();

    explicit CHistoryRig(CTestHttpServer& server, bool withView = false);
    ~CHistoryRig();
    CHistoryRig(const CHistoryRig&) = delete;
    CHistoryRig& operator=(const CHistoryRig&) = delete;

    bool isValid() const { return m_valid; }

    // A job for the voice `card` on a copy of the song fixture, in the given state; not added.
    QSharedPointer<STHistoryInfo> makeJob(const QString& name, const QString& card = QStringLiteral("Anna"),
                                          int state = STATUS_WAITING);
    // Puts a made job on top of the list (stored: into the job store first) and returns its row.
    CHistoryWidget* showJob(const QSharedPointer<STHistoryInfo>& job, bool stored = false);
    // Adds a new job on top of the list (the list starts ticking).
    CHistoryWidget* addJob(const QString& name, const QString& card = QStringLiteral("Anna"));
    // The row of a record, or null.
    CHistoryWidget* rowOf(const QSharedPointer<STHistoryInfo>& data) const;

    CHistoryListView* list() const { return m_list; }
    CHistoryView* view() const { return m_view; }
    CHistoryInfoRW* store() const { return m_store; }
    CTempAppFolder& folder() { return m_folder; }
    // The clock and paces of the list's jobs; a case may change them while its jobs run.
    CHistoryJob::STTiming& timing() { return *m_timing; }

    // What the log got since this rig was made.
    QString log() const;
    int logCount(const QString& text) const { return log().count(text); }
    QStringList events() const;
    QStringList coverFiles() const;
    QString historyXml() const;

    // Requests to one path, and those with a method.
    int count(const QString& path, const QByteArray& method = QByteArray()) const;

private:
    CTestHttpServer& m_server;
    CTempAppFolder m_folder;
    std::shared_ptr<CHistoryJob::STTiming> m_timing = std::make_shared<CHistoryJob::STTiming>();
    QObject m_owner;
    CHistoryInfoRW* m_store = nullptr;
    CHistoryListView* m_list = nullptr;
    CHistoryView* m_view = nullptr;
    qint64 m_logStart = 0;
    int m_eventStart = 0;
    bool m_valid = false;
};

// The row's widgets by object name.
template <class T>
T* Part(QObject* row, const char* name)
{
    return row ? row->findChild<T*>(QLatin1String(name)) : nullptr;
}
