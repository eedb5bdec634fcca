#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include "STTaskParam.h"

class CCustomNetworkReply;
class IRequestCallBack;
class QHttpMultiPart;
template <class T>
class CSingleton;

// The one client of the AI service's job paths: the cover upload, the three queue requests
// and the vocal remover. Every request is watched (CCustomNetworkReply) and its outcome reaches the
// callback it was sent with at most once; the client itself neither parses nor logs.
// GUI thread only.
//
// Lifetime: made on first use as a child of the application object; it is destroyed while
// the application object is being torn down, after giving requests sent without a callback
// (the rows' dequeues at exit) a short while to finish.
class CRequestNetworkData : public QObject
{
    Q_OBJECT

public:
    static CRequestNetworkData* GetInstance();

    // False when the source file cannot be opened: nothing went out, and the failure reaches the
    // callback later like every other one.
    bool SendCoverRequest(const STTaskParam& param, IRequestCallBack* callback);
    void SendEnqueueRequest(const STTaskParam& param, IRequestCallBack* callback);
    void SendQueuePositionRequest(const STTaskParam& param, IRequestCallBack* callback);
    void SendDequeueRequest(const STTaskParam& param, IRequestCallBack* callback);
    // Splits a song into `stems` tracks; the parts go out as "email", "stems" and "file"
    // (streamed). False, as for the cover, when the file cannot be opened.
    bool SendVocalRemoverRequest(const QString& filePath, const QString& email, const QString& stems,
                                 IRequestCallBack* callback);

    // Method 0 posts `body` (the client takes it over), 1 gets; anything else sends nothing.
    void SendRequest(IRequestCallBack* callback, int method, const QString& pathAndQuery, const QString& contentType,
                     QHttpMultiPart* body);
    // The AI service's origin (primary) or that of its second service, followed by the path
    // and query. Every request of the client goes to the primary one.
    QString BuildUrl(const QString& pathAndQuery, bool primary = true) const;
    static void AddFormPart(QHttpMultiPart* body, const QString& name, const QString& value);
    // False when the file cannot be opened; the part is not added then.
    static bool AddFilePart(QHttpMultiPart* body, const QString& name, const QString& filePath);

    // No pending request reaches its callback any more; those with a callback are ended.
    // Requests sent without a callback are left to finish.
    void CancelAllRequests();
    // Requests sent with this callback are ended without delivering anything.
    void DetachCallBack(IRequestCallBack* callback);

    // Requests still being watched.
    int PendingCount() const;
    // Runs the event loop until every request sent without a callback has ended or `waitMs`
    // has passed, then ends the rest. Called at exit.
    void FinishUnattendedRequests(int waitMs);

    // Replies larger than this are refused: a 20 MiB upload makes a cover of about that size,
    // and base64 adds a third.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;
    // How long a request is watched before it counts as timed out.
    static constexpr int kWatchMs = 300000;
    // How long the exit waits for unattended requests.
    static constexpr int kExitWaitMs = 2000;

    // Tests shorten the watch; 0 restores the default.
    static void SetWatchMsForTesting(int ms);
    static int WatchMs();
    // Tests lower the reply cap, so a small body proves it; 0 restores the default.
    static void SetMaxReplyBytesForTesting(qint64 bytes);
    static qint64 MaxReplyBytes();

    ~CRequestNetworkData() override;
    CRequestNetworkData(const CRequestNetworkData&) = delete;
    CRequestNetworkData& operator=(const CRequestNetworkData&) = delete;

private:
    friend class CSingleton<CRequestNetworkData>;
    explicit CRequestNetworkData(QObject* parent);

    void SendQueueRequest(const QString& path, const STTaskParam& param, IRequestCallBack* callback);
    CCustomNetworkReply* Watch(class CBoundedRequest* request, IRequestCallBack* callback);
    void SlotWatcherDone(CCustomNetworkReply* watcher);
    QList<CCustomNetworkReply*> Snapshot() const;
    static void AtExit();

    QNetworkAccessManager m_manager;
    QList<CCustomNetworkReply*> m_listPending;
    mutable QMutex m_mutex;
};
