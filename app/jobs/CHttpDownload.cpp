/*
 * Gives the downloader base inert defaults: starting and aborting do nothing, nothing counts as
 * running, and the path is empty.
 */
#include "CHttpDownload.h"

CHttpDownload::CHttpDownload(QObject* parent)
    : QObject(parent)
{}

CHttpDownload::~CHttpDownload() = default;

void CHttpDownload::StartDownload(QString strUrl, QString strDirPath, QString strMD5)
{
    Q_UNUSED(strUrl)
    Q_UNUSED(strDirPath)
    Q_UNUSED(strMD5)
}

void CHttpDownload::Abort() {}

bool CHttpDownload::IsRunning()
{
    return false;
}

QString CHttpDownload::GetFilePath()
{
    return QString();
}
