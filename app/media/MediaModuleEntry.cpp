// The media module: the one place of the program linked to the playback library and Qt
// Multimedia. The program loads it when it first plays a cover or a voice preview.
#include "CMelvane.h"
#include "IMediaModule.h"
#include "MelvaneMediaCheck.h"

#include <QMediaContent>
#include <QMediaPlayer>

namespace {

// Casts the opaque handle back to the player type. A null handle or an object of another class
// gives null, which makes the preview calls below do nothing or answer with a default.
QMediaPlayer* AsPreview(QObject* player)
{
    return qobject_cast<QMediaPlayer*>(player);
}

// Holds no state of its own: playback calls go to the CMelvane singleton, while preview calls act
// on the handle that CreatePreviewPlayer returned. Handles travel as plain QObject pointers, so
// callers need no Qt Multimedia type.
class CMediaModule final : public IMediaModule
{
public:
    QObject* Player(QObject* parent) override { return CMelvane::GetInstance(parent); }
    void SetCurFile(const QString& path, bool isAudio) override { CMelvane::GetInstance()->SetCurFile(path, isAudio); }
    bool Play() override { return CMelvane::GetInstance()->Play(); }
    void SetPause(bool pause) override { CMelvane::GetInstance()->SetPause(pause); }
    bool Seek(qint64 ms) override { return CMelvane::GetInstance()->Seek(ms); }
    void CloseFile() override { CMelvane::GetInstance()->CloseFile(); }
    int GetPlayState() override { return CMelvane::GetInstance()->GetPlayState(); }
    qint64 GetFileTime() override { return CMelvane::GetInstance()->GetFileTime(); }
    qint64 GetCurPlayTime() override { return CMelvane::GetInstance()->GetCurPlayTime(); }
    QString GetCurFile() override { return CMelvane::GetInstance()->GetCurFile(); }

    QObject* CreatePreviewPlayer(QObject* parent) override
    {
        // The parent owns the player and deletes it with itself.
        return new QMediaPlayer(parent, QMediaPlayer::StreamPlayback);
    }
    void SetPreviewMedia(QObject* player, const QUrl& url) override
    {
        if (QMediaPlayer* p = AsPreview(player))
            p->setMedia(QMediaContent(url));
    }
    void PlayPreview(QObject* player) override
    {
        if (QMediaPlayer* p = AsPreview(player))
            p->play();
    }
    void StopPreview(QObject* player) override
    {
        if (QMediaPlayer* p = AsPreview(player))
            p->stop();
    }
    void SetPreviewVolume(QObject* player, int volume) override
    {
        if (QMediaPlayer* p = AsPreview(player))
            p->setVolume(volume);
    }
    int PreviewState(QObject* player) override
    {
        const QMediaPlayer* p = AsPreview(player);
        // States cross the interface as int; without a player the answer equals that of a stopped
        // one.
        return p ? p->state() : QMediaPlayer::StoppedState;
    }
    int PreviewMediaStatus(QObject* player) override
    {
        const QMediaPlayer* p = AsPreview(player);
        return p ? p->mediaStatus() : QMediaPlayer::NoMedia;
    }

    bool CheckAudioFile(const QString& path, QString* why) override { return MelvaneCheckAudioFile(path, why); }
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by its plain text.
extern "C" Q_DECL_EXPORT IMediaModule* CantoraMediaModule()
{
    // Built on the first call and shared by later ones; callers must not delete it.
    static CMediaModule module;
    return &module;
}
