/*
 * Turns a portrait address into a picture on a card and, where possible, a file on disk. Download
 * checks the address and sends the request, SlotHttpFinished hands the body to LoadAndSave, and
 * the result updates the failure count and hold-off that decide whether the next Download may
 * send. A decoded picture counts as success even when it cannot be saved. DownloadNext works apart
 * from this, on a process-wide table.
 */
#include "CHttpDownloadData.h"

#include "LogFormat.h"
#include "STSoundEffectCardInfo.h"
#include "platform/AppDir.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace {

int s_nHoldOffMs = 0; // tests only; 0 takes the built-in hold-off

// Keyed by manager, so each manager has at most one waiting address, and hash order decides which
// goes first.
QHash<QNetworkAccessManager*, QString> s_mapPending;
int s_nPending = 0;

bool IsFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

CHttpDownloadData::CHttpDownloadData(QObject* parent)
    : QObject(parent)
{}

CHttpDownloadData::~CHttpDownloadData()
{
    Abort();
}

QHash<QNetworkAccessManager*, QString>& CHttpDownloadData::PendingTable()
{
    return s_mapPending;
}

int CHttpDownloadData::DownloadNext(bool finished)
{
    if (finished)
        --s_nPending;
    if (!s_mapPending.isEmpty()) {
        const auto first = s_mapPending.begin();
        QNetworkAccessManager* manager = first.key();
        const QUrl url(first.value());
        // Key and value are copied out before this, since erasing invalidates the iterator. The
        // entry goes even if its address is then refused, so a bad one cannot block the table.
        s_mapPending.erase(first);
        // Bounded like every portrait; the request goes with its manager at the latest.
        if (manager && IsFetchable(url)) {
            CBoundedRequest::STLimits limits;
            limits.deadlineMs = kDeadlineMs;
            limits.maxBodyBytes = kMaxBodyBytes;
            limits.maxRedirects = 3;
            auto* request = new CBoundedRequest(manager, limits, manager);
            request->Get(QNetworkRequest(url));
        }
    }
    return ++s_nPending;
}

void CHttpDownloadData::SetHoldOffMsForTesting(int ms)
{
    s_nHoldOffMs = ms > 0 ? ms : 0;
}

QString CHttpDownloadData::ImageDir()
{
    return Platform::ExecutableDir() + QStringLiteral("/image");
}

QString CHttpDownloadData::SafeFileName(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    // The encoded path keeps "%2F" as it came, so a separator hidden that way stays inside
    // the last segment and is caught below once decoded.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // Without a slash lastIndexOf gives -1, so the segment starts at 0 and is the whole path.
    const QString segment = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 200)
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return QString();
    }
    return name;
}

bool CHttpDownloadData::Download(QString address)
{
    if (m_bBusy || m_nFailures >= kMaxTries)
        return false;
    if (m_nFailures > 0 && !m_holdOff.hasExpired())
        return false;

    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!IsFetchable(url)) {
        // Only web addresses are fetched: a local path or another scheme never becomes one.
        m_nState = STATE_FAILED;
        // Jumping to the maximum makes the first test above turn away every later call, so a
        // refused address is logged once and not on each repaint. No signal is emitted.
        m_nFailures = kMaxTries;
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("portrait address refused: ") + address);
        return false;
    }

    m_bBusy = true;
    m_nState = STATE_REQUESTED;
    // An empty name does not stop the fetch; the picture is still shown, just not saved.
    m_strFileName = SafeFileName(address);

    CBoundedRequest::STLimits limits;
    limits.deadlineMs = kDeadlineMs;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.maxRedirects = 3;
    // Every portrait goes through the GUI thread's shared manager.
    auto* request = new CBoundedRequest(nullptr, limits, this);
    m_pRequest = request;
    connect(request, &CBoundedRequest::Finished, this, &CHttpDownloadData::SlotHttpFinished);
    request->Get(QNetworkRequest(url));
    return true;
}

void CHttpDownloadData::Abort()
{
    if (m_pRequest)
        m_pRequest->Abort();
    m_pRequest.clear();
    m_bBusy = false;
}

void CHttpDownloadData::Fail()
{
    m_nState = STATE_FAILED;
    ++m_nFailures;
    const int base = s_nHoldOffMs > 0 ? s_nHoldOffMs : kHoldOffMs;
    // The count is already raised, so the first failure shifts by 0 and waits 5000 ms, and the
    // second shifts by 1 and waits 10000 ms. After the third, Download refuses because of the
    // count. The cap of 8 bounds the shift.
    m_holdOff.setRemainingTime(static_cast<qint64>(base) << qMin(m_nFailures - 1, 8));
}

void CHttpDownloadData::SlotHttpFinished(const CBoundedRequest::STResult& result)
{
    // Cleared before the signals, so a slot may call Download again, subject to the hold-off.
    m_bBusy = false;
    m_pRequest.clear();
    if (!result.ok) {
        Fail();
        LOG_TEXT(LOG_LEVEL_INFO,
                 QStringLiteral("portrait failed: ") + result.url.toString() + QStringLiteral(" ") + result.reason);
        emit SignalHttpFinished(false);
        return;
    }
    if (!LoadAndSave(result.body)) {
        Fail();
        LOG_TEXT(LOG_LEVEL_INFO, QStringLiteral("portrait is no usable picture: ") + result.url.toString());
        emit SignalHttpFinished(false);
        return;
    }
    m_nState = STATE_DONE;
    m_nFailures = 0;
    emit SignalHttpFinished(true);
}

// False means only that the body is no usable picture, which counts as a failed try. Problems with
// saving return true, because the card can already show the image.
bool CHttpDownloadData::LoadAndSave(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The size comes from the header; a huge picture is refused before a pixel is decoded.
    const QSize size = reader.size();
    // A format that cannot tell its size from the header yields an invalid size and is refused. A
    // side of 4096 passes, 4097 does not.
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return false;
    QImage image;
    // The sides are checked again because the decoded image may differ from what the header
    // claimed.
    if (!reader.read(&image) || image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return false;

    m_byteData = body;
    STSoundEffectCardInfo* card = m_pCardInfo;
    if (!card)
        return true;
    card->image = STSoundEffectCardInfo::KeepPortrait(image); // the file keeps the whole picture

    if (m_strFileName.isEmpty())
        return true;
    // The suffix of the name picks the format, and the picture is encoded anew: a PNG body fetched
    // as "face.jpg" is saved as JPEG, so suffix and content agree.
    const QByteArray format = QFileInfo(m_strFileName).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return true; // shown, but nothing to save it as
    QDir dir(ImageDir());
    if (!dir.mkpath(QStringLiteral(".")))
        return true;
    const QString path = dir.absoluteFilePath(m_strFileName);
    // absoluteFilePath returns an already absolute name unchanged; comparing the parent folders
    // ensures the file lands directly in the image folder.
    if (QFileInfo(path).absolutePath() != dir.absolutePath())
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return true;
    QImageWriter writer(&file, format);
    // flush() before commit(): QSaveFile does not check its own final flush.
    if (!writer.write(image) || !file.flush() || !file.commit()) {
        file.cancelWriting();
        LOG_TEXT(LOG_LEVEL_WARN, QStringLiteral("portrait not saved: ") + path);
        return true;
    }
    // Set only after the commit, so the card never points to a partly written file.
    card->imageLocal = path;
    card->imageDownloaded = true;
    return true;
}
