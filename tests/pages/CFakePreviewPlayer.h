#pragma once

#include "CPreviewPlayer.h"

#include <QList>
#include <QUrl>

// A scripted preview player: records what the grid asks and changes state and media status
// at once, as the test says. After Play it reports `statusAfterPlay` (BufferedMedia unless
// the test holds the preview in LoadingMedia). Like Qt Multimedia's player, Stop changes the
// state only: a stream that never loaded still reports LoadingMedia until its media is set.
class CFakePreviewPlayer : public CPreviewPlayer
{
    Q_OBJECT

public:
    explicit CFakePreviewPlayer(QObject* parent = nullptr)
        : CPreviewPlayer(parent)
    {}

    void SetMedia(const QUrl& url) override
    {
        media = url;
        mediaLog.append(url);
        SetStatus(url.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadingMedia);
    }
    void Play() override
    {
        ++playCount;
        SetState(QMediaPlayer::PlayingState);
        SetStatus(statusAfterPlay);
    }
    void Stop() override
    {
        ++stopCount;
        SetState(QMediaPlayer::StoppedState);
    }
    void SetVolume(int value) override { volume = value; }
    QMediaPlayer::State GetState() const override { return state; }
    QMediaPlayer::MediaStatus GetMediaStatus() const override { return status; }

    void SetState(QMediaPlayer::State value)
    {
        if (state == value)
            return;
        state = value;
        emit SignalStateChanged(value);
    }
    void SetStatus(QMediaPlayer::MediaStatus value)
    {
        if (status == value)
            return;
        status = value;
        emit SignalMediaStatusChanged(value);
    }

    QMediaPlayer::State state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    QMediaPlayer::MediaStatus statusAfterPlay = QMediaPlayer::BufferedMedia;
    QUrl media;
    QList<QUrl> mediaLog;
    int playCount = 0;
    int stopCount = 0;
    int volume = -1;
};
