#pragma once

#include <QString>

// One queued download's parameters.
struct STDownloadTask
{
    QString strUrl;     // the file's address
    QString strDirPath; // the target folder
    QString strMD5;     // the checksum handed on to the downloader
};
