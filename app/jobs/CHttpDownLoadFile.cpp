/*
 * Fetches one web file to disk in two requests: a HEAD for the size, then a GET whose body streams
 * into a QSaveFile. StartDownload checks the address, SlotHeadFinished weighs the size against the
 * free space, StartGet opens the target, and SlotHttpFinished commits or discards it. One pointer,
 * m_pNetWorkReply, holds whichever request is current, so Abort and DropRequest serve both stages.
 * Outcomes pass through ReportSuccess or ReportFailure, where m_bReported lets one through per
 * download. The folder and the announced size travel between the steps as dynamic properties.
 */
#include "CHttpDownLoadFile.h"

#include "CExeInfoConfig.h"
#include "LogFormat.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

// The HEAD answer has no body; a slow server still gets its time.
const CBoundedRequest::STLimits kHeadLimits{30000, 0, 5};
// A whole file may take long on a slow line: the stall watch ends a dead transfer, this only
// bounds a transfer that trickles forever.
const int kWholeTransferMs = 6 * 60 * 60 * 1000;
// The 64-bit first factor keeps the whole product in 64 bits; 16 GiB would overflow a 32-bit int.
const qint64 kMaxFileBytes = Q_INT64_C(16) * 1024 * 1024 * 1024;
const int kMaxFileNameBytes = 255;

// Joining an empty wide literal to __FILE__ makes the whole path a wide literal, as LogFormatW is
// given wide text.
const wchar_t kLogFile[] = L"" __FILE__;

} // namespace

CHttpDownLoadFile::CHttpDownLoadFile(QObject* parent)
    : CHttpDownload(parent)
{
    setProperty("IsRunning", false);
}

CHttpDownLoadFile::~CHttpDownLoadFile()
{
    // Marking the outcome as reported first silences any signal during teardown. The request must
    // be dropped before the file, because it holds a plain pointer to that file as its body sink.
    m_bReported = true;
    DropRequest();
    DiscardFile();
}

QString CHttpDownLoadFile::SafeFileName(const QUrl& url)
{
    // The last segment as sent, so an encoded separator cannot hide inside it.
    const QString encoded = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    // Splitting comes before decoding: a last segment "a%2Fb.zip" decodes to "a/b.zip" here and is
    // then refused by the loop below, instead of passing as "b.zip".
    const QString name = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each make 300
    // and are refused.
    if (name.toUtf8().size() > kMaxFileNameBytes)
        return QString();
    // Format characters are invisible and can reorder the displayed name; the replacement
    // character shows that the percent-encoded bytes were not valid UTF-8.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c == QChar::ReplacementCharacter)
            return QString();
    }
    if (name.trimmed() != name)
        return QString();
    return name;
}

void CHttpDownLoadFile::SetStallTimeoutMs(int ms)
{
    // The value is copied into the request by StartGet, so a change affects the next transfer, not
    // a running one.
    m_nStallMs = qMax(1, ms);
}

QList<QString> CHttpDownLoadFile::GetValueInfo() const
{
    return {m_strPercent, m_strSpeed, m_strDownloaded, m_strTotal};
}

qint64 CHttpDownLoadFile::FreeBytes() const
{
    const QStorageInfo storage(CExeInfoConfig::GetExeDir());
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void CHttpDownLoadFile::StartDownload(QString strUrl, QString strDirPath, QString strMD5)
{
    // A call refused here emits no signal; the outcome that follows belongs to the download
    // already under way.
    if (IsRunning() || m_pNetWorkReply) {
        qWarning() << "CHttpDownLoadFile: a download is already under way";
        return;
    }
    // The new number outdates any queued failure of an earlier start. Once m_bReported is false,
    // every path has to end in ReportSuccess or ReportFailure, or IsRunning stays true and later
    // starts are refused.
    ++m_nGeneration;
    m_bReported = false;
    m_strDownLoadPath.clear();
    setProperty("IsRunning", false);
    setProperty("strUrl", strUrl);
    setProperty("DirPath", strDirPath);
    setProperty("strMD5", strMD5);
    // Clearing the size keeps the previous download's value out of the skip test in OpenFile and
    // out of the progress figures.
    setProperty("HttpFileSize", qlonglong(0));
    // fromUserInput adds http to an address without a scheme and turns a local path into a file
    // URL, which the scheme test then refuses.
    m_url = QUrl::fromUserInput(strUrl);
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("StartDownload: not an http or https address: ") + strUrl);
        ReportFailureLater(false);
        return;
    }
    // Refused before anything is asked of the server.
    if (SafeFileName(m_url).isEmpty()) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("StartDownload: no usable file name in ") + strUrl);
        ReportFailureLater(false);
        return;
    }
    GetHttpFileInfo();
}

void CHttpDownLoadFile::GetHttpFileInfo()
{
    DropRequest();
    if (!m_pNetWorkManager)
        m_pNetWorkManager = new QNetworkAccessManager(this);
    auto* request = new CBoundedRequest(m_pNetWorkManager, kHeadLimits, this);
    m_pNetWorkReply = request;
    connect(request, &CBoundedRequest::Finished, this, &CHttpDownLoadFile::SlotHeadFinished);
    request->Head(QNetworkRequest(m_url));
}

void CHttpDownLoadFile::SlotHeadFinished(const CBoundedRequest::STResult& result)
{
    // Cleared before any report, since StartDownload refuses to run while a request is still held.
    m_pNetWorkReply = nullptr;
    qDebug() << "error:" << result.networkError;
    if (!result.ok) {
        LogFormatW(L"CHttpDownLoadFile::GetHttpFileInfo::<lambda>", kLogFile, __LINE__, LOG_LEVEL_INFO,
                   L"%ls:GetHttpFileInfo::m_pNetWorkReply->error()::%d", L"CHttpDownLoadFile::GetHttpFileInfo",
                   int(result.networkError));
        LOG_TEXT(LOG_LEVEL_INFO, result.reason);
        ReportFailure(true, 0);
        return;
    }
    bool bNumber = false;
    // A missing, malformed or negative length becomes 0, meaning unknown. The space test then
    // refuses only when exactly 0 bytes are free, and OpenFile cannot skip an existing file.
    qint64 size = result.header("Content-Length").trimmed().toLongLong(&bNumber, 10);
    if (!bNumber || size < 0)
        size = 0;
    const qint64 free = FreeBytes();
    setProperty("HttpFileSize", qlonglong(size));
    const QString appDir = CExeInfoConfig::GetExeDir();
    LogFormatW(L"CHttpDownLoadFile::GetHttpFileInfo::<lambda>", kLogFile, __LINE__, LOG_LEVEL_INFO,
               L"%ls:CurrentDirSize::%lld__%ls", L"CHttpDownLoadFile::GetHttpFileInfo", static_cast<long long>(free),
               appDir.toStdWString().c_str());
    // An unknown amount of free space is no reason to refuse; the writes report a full disk.
    if (free >= 0 && size >= free) {
        // The size is passed in whole MiB, rounded down: 5368709120 bytes give 5120. A file
        // exactly as large as the free space is refused too.
        ReportFailure(false, long(size / 1024 / 1024));
        return;
    }
    StartGet();
}

void CHttpDownLoadFile::StartGet()
{
    // The name comes from the requested address, so a redirect does not change what the file is
    // called.
    const QString name = SafeFileName(m_url);
    if (name.isEmpty()) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("no usable file name in ") + m_url.toString());
        ReportFailure(false, 0);
        return;
    }
    QString folder = property("DirPath").toString();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // mkpath also creates missing parents and succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qDebug() << "mkdir dir failed";
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("the target folder cannot be created: ") + folder);
        ReportFailure(false, 0);
        return;
    }
    qDebug() << "mkdir dir success";
    m_strDownLoadPath = QDir(folder).filePath(name);
    qDebug() << "m_strDownLoadPath:" << m_strDownLoadPath;
    // OpenFile has already reported the outcome when it returns false, so nothing more is due
    // here.
    if (!OpenFile(m_strDownLoadPath))
        return;

    if (!m_pNetWorkManager)
        m_pNetWorkManager = new QNetworkAccessManager(this);
    // The stall limit: no data for that long ends the transfer, also before the first byte.
    CBoundedRequest::STLimits limits{kWholeTransferMs, kMaxFileBytes, 5};
    limits.idleMs = m_nStallMs;
    auto* request = new CBoundedRequest(m_pNetWorkManager, limits, this);
    m_pNetWorkReply = request;
    // The file stays owned by m_pFile and must outlive the request's writing.
    request->SetBodySink(m_pFile.get());
    connect(request, &CBoundedRequest::Finished, this, &CHttpDownLoadFile::SlotHttpFinished);
    connect(request, &CBoundedRequest::DownloadProgress, this, &CHttpDownLoadFile::SlotDownloadProgress);
    // Started before the request is sent, so the average speed includes the time spent connecting.
    m_time.start();
    setProperty("IsRunning", true);
    request->Get(QNetworkRequest(m_url));
}

// True means the GET should go ahead. False means the download is over, either as a success
// because a file of at least the announced size exists, or as a failure because the target could
// not be opened.
bool CHttpDownLoadFile::OpenFile(const QString& path)
{
    const qint64 size = property("HttpFileSize").toLongLong();
    const QFileInfo info(path);
    // Without a known size nothing proves an existing file whole.
    if (size > 0 && info.isFile() && info.size() >= size) {
        qDebug() << "File exisits!";
        ReportSuccess();
        return false;
    }
    DiscardFile();
    m_pFile.reset(new QSaveFile(path));
    if (!m_pFile->open(QIODevice::WriteOnly)) {
        qDebug() << "File Creat File Failed!";
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("the target file cannot be created: ") + path + QStringLiteral(": ")
                                     + m_pFile->errorString());
        m_pFile.reset();
        ReportFailure(false, 0);
        return false;
    }
    return true;
}

void CHttpDownLoadFile::SlotDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // A server may not say how much comes; the HEAD answer may have.
    if (bytesTotal <= 0)
        bytesTotal = property("HttpFileSize").toLongLong();
    // Speed is the average since the start, and the ratio is in hundredths of a percent. With 15
    // of 60 MiB after 5 seconds, the speed is 3.00, the ratio 2500.00 and the emitted progress 25.
    // An unknown total keeps the ratio at 0, and the bound holds it at 10000 if more arrives than
    // was announced.
    const double seconds = m_time.isValid() ? double(m_time.elapsed()) / 1000.0 : 0.0;
    const double total = bytesTotal > 0 ? double(bytesTotal) / 1024.0 / 1024.0 : 0.0;
    const double received = bytesReceived > 0 ? double(bytesReceived) / 1024.0 / 1024.0 : 0.0;
    const double speed = seconds > 0.0 ? received / seconds : 0.0;
    const double ratio = total > 0.0 ? qBound(0.0, received / total * 10000.0, 10000.0) : 0.0;
    m_strTotal = QString::number(total, 'f', 2);
    m_strDownloaded = QString::number(received, 'f', 2);
    m_strSpeed = QString::number(speed, 'f', 2);
    m_strPercent = QString::number(ratio, 'f', 2);
    emit SignalValueInfo(GetValueInfo());
    emit SignalDownloadProgress(int(ratio / 100.0));
}

void CHttpDownLoadFile::SlotHttpFinished(const CBoundedRequest::STResult& result)
{
    m_pNetWorkReply = nullptr;
    // IsRunning() still answers true after this, because m_bReported stays false until the report
    // below.
    setProperty("IsRunning", false);
    if (!result.ok) {
        DiscardFile();
        LogFormatW(L"CHttpDownLoadFile::SlotHttpFinished", kLogFile, __LINE__, LOG_LEVEL_INFO, L"%ls:%ls",
                   L"CHttpDownLoadFile::SlotHttpFinished", L"SlotHttpFinished");
        LOG_TEXT(LOG_LEVEL_INFO, result.reason);
        ReportFailure(true, 0);
        return;
    }
    // flush() before commit(): QSaveFile does not check its own final flush.
    if (!m_pFile || !m_pFile->flush() || !m_pFile->commit()) {
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("the file could not be saved: ") + m_strDownLoadPath
                                     + QStringLiteral(": ") + (m_pFile ? m_pFile->errorString() : QString()));
        DiscardFile();
        ReportFailure(false, 0);
        return;
    }
    // Released before the report, so the object holds no file when a slot reacts to the success.
    m_pFile.reset();
    ReportSuccess();
}

void CHttpDownLoadFile::Abort()
{
    // Without a request there is nothing to stop; a failure queued by ReportFailureLater still
    // arrives by itself. Otherwise the failure is emitted before Abort returns.
    if (!m_pNetWorkReply)
        return;
    DropRequest();
    DiscardFile();
    setProperty("IsRunning", false);
    ReportFailure(false, 0);
}

bool CHttpDownLoadFile::IsRunning()
{
    // From the start until the outcome, the size request included: a queue must not drop a
    // download whose outcome it still waits for.
    return !m_bReported || property("IsRunning").toBool();
}

QString CHttpDownLoadFile::GetFilePath()
{
    // Set once StartGet has chosen the target and kept after a failure, so a path here does not
    // prove that the file exists.
    return m_strDownLoadPath;
}

void CHttpDownLoadFile::ReportSuccess()
{
    if (m_bReported)
        return;
    // Set before the signals, so a slot that reacts to the final one finds IsRunning() false and
    // can start the next download.
    m_bReported = true;
    emit SignalDownLoadStatus(true, true, 0);
    emit SignalDownloadFinished(m_strDownLoadPath);
}

void CHttpDownLoadFile::ReportFailure(bool bIsNetWorkProblem, long iFileSize)
{
    if (m_bReported)
        return;
    m_bReported = true;
    // The network flag is true only for a failed request; bad addresses, folder or disk errors and
    // aborts pass false. The size is non-zero only when space was short.
    emit SignalDownLoadStatus(false, bIsNetWorkProblem, iFileSize);
    emit SignalDownloadFailed();
}

void CHttpDownLoadFile::ReportFailureLater(bool bIsNetWorkProblem)
{
    // The queued call runs after StartDownload has returned, and Qt drops it if this object is
    // destroyed first. The captured number stops it from failing a newer download.
    const quint64 generation = m_nGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation, bIsNetWorkProblem]() {
            if (generation == m_nGeneration)
                ReportFailure(bIsNetWorkProblem, 0);
        },
        Qt::QueuedConnection);
}

void CHttpDownLoadFile::DropRequest()
{
    if (m_pNetWorkReply) {
        // Disconnecting first keeps anything the request emits while aborting from reaching the
        // finish slots.
        disconnect(m_pNetWorkReply, nullptr, this, nullptr);
        m_pNetWorkReply->Abort();
    }
    m_pNetWorkReply = nullptr;
}

void CHttpDownLoadFile::DiscardFile()
{
    if (!m_pFile)
        return;
    // Throws away the temporary file; whatever stood at the target path stays untouched.
    m_pFile->cancelWriting();
    m_pFile.reset();
}
