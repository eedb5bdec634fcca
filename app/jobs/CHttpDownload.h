#pragma once

#include <QObject>
#include <QString>

// The base of the file downloaders: the outcome signals and the operations a download queue
// drives. The base itself downloads nothing.
class CHttpDownload : public QObject
{
    Q_OBJECT

public:
    explicit CHttpDownload(QObject* parent = nullptr);
    ~CHttpDownload() override;

signals:
    void SignalDownloadFinished(QString strOutAllPath);
    void SignalDownloadFailed();
    void SignalDownloadProgress(int nProcess);

public slots:
    // Address, target folder, checksum.
    virtual void StartDownload(QString strUrl, QString strDirPath, QString strMD5);
    virtual void Abort();
    virtual bool IsRunning();
    virtual QString GetFilePath();
};
