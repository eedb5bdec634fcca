#include "CMediaPreviewPlayer.h"

#include <QMediaContent>
#include <QMediaPlayer>

CMediaPreviewPlayer::CMediaPreviewPlayer(QObject* parent)
    : CPreviewPlayer(parent)
    , m_pPlayer(new QMediaPlayer(this, QMediaPlayer::StreamPlayback))
{
    connect(m_pPlayer, &QMediaPlayer::stateChanged, this, &CPreviewPlayer::SignalStateChanged);
    connect(m_pPlayer, &QMediaPlayer::mediaStatusChanged, this, &CPreviewPlayer::SignalMediaStatusChanged);
    connect(m_pPlayer, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &CPreviewPlayer::SignalError);
    connect(m_pPlayer, &QMediaPlayer::positionChanged, this, &CPreviewPlayer::SignalPositionChanged);
    connect(m_pPlayer, &QMediaPlayer::durationChanged, this, &CPreviewPlayer::SignalDurationChanged);
}

void CMediaPreviewPlayer::SetMedia(const QUrl& url)
{
    m_pPlayer->setMedia(QMediaContent(url));
}

void CMediaPreviewPlayer::Play()
{
    m_pPlayer->play();
}

void CMediaPreviewPlayer::Stop()
{
    m_pPlayer->stop();
}

void CMediaPreviewPlayer::SetVolume(int volume)
{
    m_pPlayer->setVolume(volume);
}

QMediaPlayer::State CMediaPreviewPlayer::GetState() const
{
    return m_pPlayer->state();
}

QMediaPlayer::MediaStatus CMediaPreviewPlayer::GetMediaStatus() const
{
    return m_pPlayer->mediaStatus();
}
