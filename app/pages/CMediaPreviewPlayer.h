#pragma once

#include "CPreviewPlayer.h"

class QMediaPlayer;

// Streams a voice preview through Qt Multimedia's player (GStreamer on this platform).
class CMediaPreviewPlayer : public CPreviewPlayer
{
    Q_OBJECT

public:
    explicit CMediaPreviewPlayer(QObject* parent = nullptr);

    void SetMedia(const QUrl& url) override;
    void Play() override;
    void Stop() override;
    void SetVolume(int volume) override;
    QMediaPlayer::State GetState() const override;
    QMediaPlayer::MediaStatus GetMediaStatus() const override;

private:
    QMediaPlayer* m_pPlayer = nullptr; // a child
};
