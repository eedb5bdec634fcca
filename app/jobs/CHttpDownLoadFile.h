#pragma once

#include "CBoundedRequest.h"
#include "CHttpDownload.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QSaveFile;

// Downloads one file into a folder: asks for its size with a HEAD request, checks the free
// space, skips a file that is already complete, streams the body to disk and reports
// progress as text. The file is written under a temporary name and only takes its own name
// once the whole body has arrived, so a failed or stopped download never leaves a file
// that looks complete (and never spoils an earlier copy).
//
// Every StartDownload ends in exactly one outcome: SignalDownLoadStatus(true, true, 0) then
// SignalDownloadFinished(path), or one SignalDownLoadStatus(false, …) then
// SignalDownloadFailed(). A download that gets no data for the stall time is stopped and
// reported as failed. GUI thread only.
class CHttpDownLoadFile : public CHttpDownload
{
    Q_OBJECT

public:
    // Once data has started, no new data for this long fails the download.
    static constexpr int kStallTimeoutMs = 60000;

    explicit CHttpDownLoadFile(QObject* parent = nullptr);
    ~CHttpDownLoadFile() override;

    // The file name the address gives, or empty when it is not a plain name: empty, ".",
    // "..", a separator (also percent-encoded), a control character, or too long.
    static QString SafeFileName(const QUrl& url);

    // Tests shorten the stall time.
    void SetStallTimeoutMs(int ms);

    // The last progress texts: percent (times 100), speed in MiB/s, received and total in MiB.
    QList<QString> GetValueInfo() const;

signals:
    void SignalValueInfo(QList<QString> strList);
    void SignalDownLoadStatus(bool bIsSuccess, bool bIsNetWorkProblem = false, long iFileSize = 0);

public slots:
    void StartDownload(QString strUrl, QString strDirPath, QString strMD5) override;
    // Stops a running transfer, discards what was written and reports a failure.
    void Abort() override;
    // True from StartDownload until its outcome has been reported.
    bool IsRunning() override;
    QString GetFilePath() override;

    void SlotDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void SlotHttpFinished(const CBoundedRequest::STResult& result);

protected:
    // Free bytes on the volume of the application folder; negative when unknown.
    virtual qint64 FreeBytes() const;

private:
    void GetHttpFileInfo();
    void SlotHeadFinished(const CBoundedRequest::STResult& result);
    void StartGet();
    bool OpenFile(const QString& path);
    void ReportSuccess();
    void ReportFailure(bool bIsNetWorkProblem, long iFileSize);
    // Failures found before any request: delivered from the event loop like the others.
    void ReportFailureLater(bool bIsNetWorkProblem);
    void DropRequest();
    void DiscardFile();

    QNetworkAccessManager* m_pNetWorkManager = nullptr;
    QPointer<CBoundedRequest> m_pNetWorkReply;
    QUrl m_url;
    std::unique_ptr<QSaveFile> m_pFile;
    QElapsedTimer m_time;
    QString m_strDownLoadPath;
    QString m_strSpeed;
    QString m_strDownloaded;
    QString m_strTotal;
    QString m_strPercent;
    int m_nStallMs = kStallTimeoutMs;
    quint64 m_nGeneration = 0; // which StartDownload a late report belongs to
    bool m_bReported = true;
};
