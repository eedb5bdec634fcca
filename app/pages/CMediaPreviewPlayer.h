#pragma once

#include "CPreviewPlayer.h"

#include <QPointer>

// Streams a voice preview through Qt Multimedia's player (GStreamer on this platform). The
// player comes from the media module, loaded with the first preview, so Qt Multimedia and
// PulseAudio are not mapped before a voice is first played. Without the module the preview
// reports a resource error.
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
    // The module's QMediaPlayer, made on first use; null when the module is missing.
    QObject* Player();

    QPointer<QObject> m_pPlayer; // a child
    bool m_bTried = false;
    int m_nVolume = 100;
};
