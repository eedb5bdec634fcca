#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QUrl>

// What the voice grid needs of a media player to stream a voice's preview: one address at a
// time, play and stop, and the player's state and media status as they change. The program
// plays through CMediaPreviewPlayer; tests put a scripted player in its place. GUI thread only.
class CPreviewPlayer : public QObject
{
    Q_OBJECT

public:
    explicit CPreviewPlayer(QObject* parent = nullptr)
        : QObject(parent)
    {}
    ~CPreviewPlayer() override = default;

    virtual void SetMedia(const QUrl& url) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void SetVolume(int volume) = 0;
    virtual QMediaPlayer::State GetState() const = 0;
    virtual QMediaPlayer::MediaStatus GetMediaStatus() const = 0;

signals:
    void SignalStateChanged(QMediaPlayer::State state);
    void SignalMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void SignalError(QMediaPlayer::Error error);
    void SignalPositionChanged(qint64 position);
    void SignalDurationChanged(qint64 duration);
};
