#pragma once

#include "STDownloadTask.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class CHttpDownload;
class CHttpDownLoadFile;
class QTimer;

template <class T>
class CSingleton;

// The process-wide queue of file downloads: starts the waiting ones one at a time, at most
// one per tick of 600 ms, and never lets more than five run at once. A download that ends,
// well or badly, is removed and deleted and frees its place. GUI thread only.
class CDownloadMrg : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxRunning = 5;
    static constexpr int kTickMs = 600;

    // The one queue; the first call's parent owns it.
    static CDownloadMrg* GetInstance(QObject* parent = nullptr);
    ~CDownloadMrg() override;

    // A downloader for the address, not yet queued; null when a known download already has it.
    CHttpDownLoadFile* AddTask(const QString& strUrl, const QString& strDirPath, const QString& strMD5);
    // Puts a known downloader at the end of the waiting list.
    bool StartTask(CHttpDownload* pTask);
    // Forgets and deletes a known downloader that is not running.
    bool RemoveTask(CHttpDownload* pTask);

    int GetRunningCount() const { return m_nRunning; }
    int GetWaitingCount() const { return m_listWait.size(); }
    // The tick; tests call it by hand after switching the timer off.
    void OnTimer();
    void SetTickEnabled(bool bEnabled);

signals:
    void SignalStartDownload();

public slots:
    void SlotDownloadFinished();
    void SlotDownloadFile();

private:
    friend class CSingleton<CDownloadMrg>;
    explicit CDownloadMrg(QObject* parent);
    void CheckStart();

    QHash<CHttpDownload*, QSharedPointer<STDownloadTask>> m_mapTask;
    QList<CHttpDownload*> m_listWait;
    QMutex m_mutex;
    int m_nRunning = 0;
    bool m_bFlag = false;
    bool m_bTickEnabled = true;
    QTimer* m_pTimer = nullptr;
};
