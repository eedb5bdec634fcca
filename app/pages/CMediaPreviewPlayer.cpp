/*
 * Plays previews through a player that the media module creates on demand. SetMedia and Play go
 * through Player(), which makes the player once and ties its signals to those of the base class.
 * Stop, SetVolume and the getters use the player only if it already exists, so they never load the
 * module.
 */
#include "CMediaPreviewPlayer.h"

#include "IMediaModule.h"

#include <QTimer>

CMediaPreviewPlayer::CMediaPreviewPlayer(QObject* parent)
    : CPreviewPlayer(parent)
{}

QObject* CMediaPreviewPlayer::Player()
{
    // Creation is attempted once: after a failure, later calls return null at once and do not ask
    // for the module again.
    if (m_pPlayer || m_bTried)
        return m_pPlayer;
    m_bTried = true;
    IMediaModule* module = MediaModule::Get();
    if (!module)
        return nullptr;
    QObject* player = module->CreatePreviewPlayer(this);
    m_pPlayer = player;
    // Qt Multimedia's signals, passed on as they come (the same argument types).
    connect(player, SIGNAL(stateChanged(QMediaPlayer::State)), this, SIGNAL(SignalStateChanged(QMediaPlayer::State)));
    connect(player, SIGNAL(mediaStatusChanged(QMediaPlayer::MediaStatus)), this,
            SIGNAL(SignalMediaStatusChanged(QMediaPlayer::MediaStatus)));
    connect(player, SIGNAL(error(QMediaPlayer::Error)), this, SIGNAL(SignalError(QMediaPlayer::Error)));
    connect(player, SIGNAL(positionChanged(qint64)), this, SIGNAL(SignalPositionChanged(qint64)));
    connect(player, SIGNAL(durationChanged(qint64)), this, SIGNAL(SignalDurationChanged(qint64)));
    // A volume set before the player existed was only remembered, so it is applied here.
    module->SetPreviewVolume(player, m_nVolume);
    return player;
}

// Without a player, a non-empty address reports its error from the event loop, after SetMedia has
// returned to the caller; an empty address reports nothing.
void CMediaPreviewPlayer::SetMedia(const QUrl& url)
{
    if (QObject* player = Player()) {
        MediaModule::Get()->SetPreviewMedia(player, url);
        return;
    }
    // No player: the preview fails the way a player without a back end reports it.
    if (!url.isEmpty())
        QTimer::singleShot(0, this, [this]() { emit SignalError(QMediaPlayer::ServiceMissingError); });
}

void CMediaPreviewPlayer::Play()
{
    if (QObject* player = Player())
        MediaModule::Get()->PlayPreview(player);
}

void CMediaPreviewPlayer::Stop()
{
    // Nothing plays before the player exists.
    if (m_pPlayer)
        MediaModule::Get()->StopPreview(m_pPlayer);
}

void CMediaPreviewPlayer::SetVolume(int volume)
{
    m_nVolume = volume;
    if (m_pPlayer)
        MediaModule::Get()->SetPreviewVolume(m_pPlayer, volume);
}

QMediaPlayer::State CMediaPreviewPlayer::GetState() const
{
    // Before the player exists the state reads as stopped.
    return m_pPlayer ? static_cast<QMediaPlayer::State>(MediaModule::Get()->PreviewState(m_pPlayer))
                     : QMediaPlayer::StoppedState;
}

QMediaPlayer::MediaStatus CMediaPreviewPlayer::GetMediaStatus() const
{
    return m_pPlayer ? static_cast<QMediaPlayer::MediaStatus>(MediaModule::Get()->PreviewMediaStatus(m_pPlayer))
                     : QMediaPlayer::NoMedia;
}
