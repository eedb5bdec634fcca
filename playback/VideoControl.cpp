/*
 * Keeps the media entries as JSON objects in m_mediaList and opens the one m_index points at. The
 * methods that choose an entry emit updateListIndex and then call openMedia(path, type), which has
 * the demux thread open the file and passes any embedded picture to the video sink. Position,
 * times and state are read from the demux thread on each call, so none of them is cached here. The
 * audio sink comes from a process-wide factory when one is set, and otherwise is the real output,
 * whose spectrum runs only while someone listens.
 */
#include "VideoControl.h"

#include "DvoDemuxThread.h"
#include "DvoPlayState.h"
#include "QmlDvoVideoDevice.h"
#include "QtDvoAudioDevice.h"

#include <QFile>
#include <QJsonObject>
#include <QMetaMethod>

#include <mutex>

namespace {

// A function-local static is built on first use, so a factory can be set even while other static
// objects are still being constructed.
std::mutex& FactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Starts empty, which selects the real output. Read and replaced only with FactoryMutex held.
VideoControl::AudioDeviceFactory& Factory()
{
    static VideoControl::AudioDeviceFactory factory;
    return factory;
}

// The part after the last slash: "/music/a.mp3" gives "a.mp3". A path without a slash comes back
// whole.
QString NameOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

void VideoControl::SetAudioDeviceFactory(AudioDeviceFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factory() = std::move(factory);
}

VideoControl::VideoControl(QObject* parent)
    : QObject(parent)
{
    m_videoDevice = std::make_unique<QmlDvoVideoDevice>();
    {
        // The factory runs with the lock held, so it must not call SetAudioDeviceFactory itself:
        // the mutex is not recursive.
        std::lock_guard<std::mutex> lock(FactoryMutex());
        if (Factory())
            m_audioDevice.reset(Factory()());
    }
    // Also reached when a factory returned null, so there is a sink in every case.
    if (!m_audioDevice) {
        auto device = std::make_unique<QtDvoAudioDevice>();
        // Spectra come from the sink thread and arrive queued.
        connect(device.get(), &QtDvoAudioDevice::newLeftSpectrum, this, &VideoControl::newLeftSpectrum);
        connect(device.get(), &QtDvoAudioDevice::newRightSpectrum, this, &VideoControl::newRightSpectrum);
        // Taken before the move empties `device`. The pointer owns nothing and stays null for a
        // factory-made sink.
        m_realAudioDevice = device.get();
        m_audioDevice = std::move(device);
        // The device starts with its spectrum on. Nobody can have connected to this object yet, so
        // this switches it off until the first listener arrives.
        UpdateSpectrumWanted();
    }
    // The demux thread gets plain pointers, so both sinks must exist by now and stay alive as long
    // as it does.
    m_demuxThread = std::make_unique<Dvo::DvoDemuxThread>(m_videoDevice.get(), m_audioDevice.get());
    connect(m_videoDevice.get(), &QmlDvoVideoDevice::callQmlRefeshImg, this, &VideoControl::callQmlRefeshImg);
}

VideoControl::~VideoControl()
{
    // Every thread that writes to the sinks ends before the sinks go.
    m_demuxThread.reset();
}

void VideoControl::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&VideoControl::newLeftSpectrum)
        || signal == QMetaMethod::fromSignal(&VideoControl::newRightSpectrum))
        UpdateSpectrumWanted();
}

void VideoControl::disconnectNotify(const QMetaMethod& signal)
{
    // An invalid signal stands for a disconnect from all signals at once, which may have taken the
    // spectrum listeners too.
    if (!signal.isValid() || signal == QMetaMethod::fromSignal(&VideoControl::newLeftSpectrum)
        || signal == QMetaMethod::fromSignal(&VideoControl::newRightSpectrum))
        UpdateSpectrumWanted();
}

// The device has one switch for both channels, so a listener on either signal keeps both computed.
// Does nothing for a factory-made sink.
void VideoControl::UpdateSpectrumWanted()
{
    if (m_realAudioDevice)
        m_realAudioDevice->SetSpectrumEnabled(
            isSignalConnected(QMetaMethod::fromSignal(&VideoControl::newLeftSpectrum))
            || isSignalConnected(QMetaMethod::fromSignal(&VideoControl::newRightSpectrum)));
}

// When the engine cannot open the path, neither the title image is set nor newColor emitted.
bool VideoControl::openMedia(const QString& path, int type)
{
    const QByteArray url = path.toUtf8();
    if (!m_demuxThread->Open(url.constData(), type))
        return false;

    uint8_t* data = nullptr;
    int length = 0;
    if (m_demuxThread->GetAttachedPicture(&data, &length)) {
        // The image is decoded into memory of its own, so the buffer can be given back before the
        // image is used.
        const QImage image = QImage::fromData(data, length);
        m_demuxThread->FreeAttachedPicture(data);
        m_videoDevice->SetTitleImage(image);
    }
    emit newColor(ColorTable());
    return true;
}

QJsonArray VideoControl::ColorTable()
{
    QJsonArray colors;
    for (int i = 0; i < 256; ++i) {
        // Each channel is padded to two hex digits: entry 0 is "#ff0029", entry 10 is "#f50a29"
        // and entry 255 is "#00ff29".
        colors.append(QStringLiteral("#%1%2").arg(255 - i, 2, 16, QLatin1Char('0')).arg(i, 2, 16, QLatin1Char('0'))
                      + QStringLiteral("%1").arg(41, 2, 16, QLatin1Char('0')));
    }
    return colors;
}

int VideoControl::getVideoWidth()
{
    return m_videoDevice->GetWidth();
}

int VideoControl::getVideoHeight()
{
    return m_videoDevice->GetHeight();
}

double VideoControl::getMediaPos()
{
    // A total below 1 means there is no length to divide by. Otherwise 30000 of 120000 ms gives
    // 0.25, and the bound holds a position before the start or past the end within 0 to 1.
    const qint64 total = m_demuxThread->GetTotalMs();
    if (total < 1)
        return 0.0;
    return qBound(0.0, double(m_demuxThread->GetPts()) / double(total), 1.0);
}

void VideoControl::seek(double pos)
{
    m_demuxThread->Seek(pos);
}

void VideoControl::setPause(bool ok)
{
    m_demuxThread->SetPause(ok);
}

QImage VideoControl::getTitlePage()
{
    uint8_t* data = nullptr;
    int length = 0;
    if (!m_demuxThread->GetAttachedPicture(&data, &length))
        return QImage();
    const QImage image = QImage::fromData(data, length);
    m_demuxThread->FreeAttachedPicture(data);
    return image;
}

// False for a path that is not on disk or is already listed. Paths are compared as plain strings,
// so two spellings of one file count as two entries.
bool VideoControl::isNewMedia(const QString& path) const
{
    if (!QFile::exists(path))
        return false;
    for (const QJsonValue& entry : m_mediaList) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            return false;
    }
    return true;
}

// Keeps the order of m_mediaList, so a row in the view is also the index to pass to openMedia(int)
// or deleteMediaInList.
QJsonArray VideoControl::MediaListForView() const
{
    QJsonArray view;
    for (const QJsonValue& entry : m_mediaList) {
        const QJsonObject object = entry.toObject();
        QJsonObject item;
        item.insert(QStringLiteral("name"), NameOf(object.value(QStringLiteral("path")).toString()));
        item.insert(QStringLiteral("type"), object.value(QStringLiteral("type")).toInt());
        view.append(item);
    }
    return view;
}

void VideoControl::addNewMediaToList(const QStringList& list, int type)
{
    for (const QString& path : list) {
        if (!isNewMedia(path))
            continue;
        QJsonObject entry;
        entry.insert(QStringLiteral("path"), path);
        entry.insert(QStringLiteral("type"), type);
        // Appended before the next path is checked, so a path given twice in `list` is added once.
        m_mediaList.append(entry);
    }
    // Sent even when no path was accepted.
    emit newMediaList(MediaListForView());
}

void VideoControl::clearMediaList()
{
    m_mediaList = QJsonArray();
}

void VideoControl::deleteMediaInList(int index)
{
    if (index >= 0 && index < m_mediaList.size())
        m_mediaList.removeAt(index);
}

bool VideoControl::nextMedia()
{
    if (m_mediaList.isEmpty())
        return false;
    // Wraps round: with three entries, 2 goes to 0. A list of one opens the same entry again.
    if (m_index < m_mediaList.size() - 1)
        ++m_index;
    else
        m_index = 0;
    // The new index is stored and announced before the open, so it stands even if the file then
    // fails to open.
    emit updateListIndex(m_index);
    const QJsonObject entry = m_mediaList.at(m_index).toObject();
    return openMedia(entry.value(QStringLiteral("path")).toString(), entry.value(QStringLiteral("type")).toInt());
}

bool VideoControl::prevMedia()
{
    if (m_mediaList.isEmpty())
        return false;
    // Wraps the other way: with three entries, 0 goes to 2.
    if (m_index > 0)
        --m_index;
    else
        m_index = m_mediaList.size() - 1;
    emit updateListIndex(m_index);
    const QJsonObject entry = m_mediaList.at(m_index).toObject();
    return openMedia(entry.value(QStringLiteral("path")).toString(), entry.value(QStringLiteral("type")).toInt());
}

bool VideoControl::mediaIsEnd()
{
    return m_demuxThread->GetState() == Dvo::kFinished;
}

bool VideoControl::playNow()
{
    // An empty list fails here too, since m_index 0 is not below size 0.
    if (m_index < 0 || m_index >= m_mediaList.size())
        return false;
    emit updateListIndex(m_index);
    const QJsonObject entry = m_mediaList.at(m_index).toObject();
    return openMedia(entry.value(QStringLiteral("path")).toString(), entry.value(QStringLiteral("type")).toInt());
}

bool VideoControl::openMedia(int index)
{
    // A bad index changes nothing: m_index keeps its value and no signal is sent.
    if (index < 0 || index >= m_mediaList.size())
        return false;
    m_index = index;
    emit updateListIndex(m_index);
    const QJsonObject entry = m_mediaList.at(m_index).toObject();
    return openMedia(entry.value(QStringLiteral("path")).toString(), entry.value(QStringLiteral("type")).toInt());
}

int VideoControl::getNowMediaType()
{
    // Without a current entry the answer is 0, the same number as MEDIA_LOCAL_VIDEO.
    if (m_index < 0 || m_index >= m_mediaList.size())
        return 0;
    return m_mediaList.at(m_index).toObject().value(QStringLiteral("type")).toInt();
}

QString VideoControl::getNowMediaName()
{
    if (m_index < 0 || m_index >= m_mediaList.size())
        return QString();
    return NameOf(m_mediaList.at(m_index).toObject().value(QStringLiteral("path")).toString());
}

qlonglong VideoControl::getFileTime()
{
    return m_demuxThread->GetTotalMs();
}

qlonglong VideoControl::getCurPlayTime()
{
    return m_demuxThread->GetPts();
}

void VideoControl::CloseFile()
{
    if (m_mediaList.isEmpty())
        return;
    // The whole list goes, not just the current entry, so playNow fails afterwards until entries
    // are added again.
    m_mediaList = QJsonArray();
    m_demuxThread->SetPause(true);
    m_demuxThread->Close();
}

QString VideoControl::GetCurFilePath()
{
    if (m_index < 0 || m_index >= m_mediaList.size())
        return QString();
    return m_mediaList.at(m_index).toObject().value(QStringLiteral("path")).toString();
}

int VideoControl::GetPlayState()
{
    return m_demuxThread->GetState();
}

int VideoControl::GetMediaKind()
{
    return m_demuxThread->GetMediaKind();
}

QJsonArray VideoControl::GetMediaList() const
{
    return m_mediaList;
}

int VideoControl::GetCurrentIndex() const
{
    return m_index;
}
