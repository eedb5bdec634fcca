#pragma once

#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QmlDvoVideoDevice;
class QtDvoAudioDevice;

namespace Dvo {
class DvoAudioDevice;
class DvoDemuxThread;
} // namespace Dvo

// Sits between the player facade and the engine: keeps the media list, creates
// the sinks and the demux thread, opens entries and relays the sinks' signals.
class VideoControl : public QObject
{
    Q_OBJECT
public:
    enum ENMediaType {
        MEDIA_LOCAL_VIDEO = 0,
        MEDIA_LOCAL_AUDIO = 1,
        MEDIA_STREAM_VIDEO = 2,
        MEDIA_STREAM_AUDIO = 3,
    };

    // Makes the audio sink of every controller created afterwards; an empty
    // function restores the real output. Lets tests play into a simulated device.
    using AudioDeviceFactory = std::function<Dvo::DvoAudioDevice*()>;
    static void SetAudioDeviceFactory(AudioDeviceFactory factory);

    explicit VideoControl(QObject* parent = nullptr);
    ~VideoControl() override;

    Q_INVOKABLE bool openMedia(const QString& path, int type);
    Q_INVOKABLE int getVideoWidth();
    Q_INVOKABLE int getVideoHeight();
    Q_INVOKABLE double getMediaPos();
    Q_INVOKABLE void seek(double pos);
    Q_INVOKABLE void setPause(bool ok);
    Q_INVOKABLE QImage getTitlePage();
    Q_INVOKABLE void addNewMediaToList(const QStringList& list, int type);
    Q_INVOKABLE void clearMediaList();
    Q_INVOKABLE void deleteMediaInList(int index);
    Q_INVOKABLE bool nextMedia();
    Q_INVOKABLE bool prevMedia();
    Q_INVOKABLE bool mediaIsEnd();
    Q_INVOKABLE bool playNow();
    Q_INVOKABLE bool openMedia(int index);
    Q_INVOKABLE int getNowMediaType();
    Q_INVOKABLE QString getNowMediaName();
    Q_INVOKABLE qlonglong getFileTime();
    Q_INVOKABLE qlonglong getCurPlayTime();
    Q_INVOKABLE void CloseFile();
    Q_INVOKABLE QString GetCurFilePath();

    // A CMelvane::ENPlayState value.
    int GetPlayState();
    int GetMediaKind();
    QJsonArray GetMediaList() const;
    int GetCurrentIndex() const;

    // "#rrggbb" strings, red falling from ff while green rises to ff, blue 29.
    static QJsonArray ColorTable();

signals:
    void callQmlRefeshImg();
    void newLeftSpectrum(QJsonArray arr);
    void newRightSpectrum(QJsonArray arr);
    void newColor(QJsonArray arr);
    void newMediaList(QJsonArray arr);
    void updateListIndex(int index);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void UpdateSpectrumWanted();
    bool isNewMedia(const QString& path) const;
    QJsonArray MediaListForView() const;

    // The sinks outlive the demux thread (declared later, destroyed first), whose
    // threads write to them.
    std::unique_ptr<QmlDvoVideoDevice> m_videoDevice;
    std::unique_ptr<Dvo::DvoAudioDevice> m_audioDevice;
    QtDvoAudioDevice* m_realAudioDevice = nullptr; // m_audioDevice when it is the real output
    std::unique_ptr<Dvo::DvoDemuxThread> m_demuxThread;
    QJsonArray m_mediaList;
    int m_index = 0;
};
