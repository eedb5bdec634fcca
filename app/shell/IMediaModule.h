#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

class QObject;

// What the program asks of its media module (libCantoraMedia.so beside the executable): the
// player of finished covers (the playback library's CMelvane) and the streaming player of voice
// previews (Qt Multimedia). Both libraries and what they pull in (FFmpeg, FFTW, Qt Quick,
// PulseAudio) are mapped only when the module is first loaded, not at start. The calls are
// those of the two players; players travel as QObject* so that the program's own code needs
// neither library. GUI thread only, but for CheckAudioFile.
class IMediaModule
{
public:
    virtual ~IMediaModule() = default;

    // The cover player: CMelvane::GetInstance(parent) and its calls.
    virtual QObject* Player(QObject* parent) = 0;
    virtual void SetCurFile(const QString& path, bool isAudio) = 0;
    virtual bool Play() = 0;
    virtual void SetPause(bool pause) = 0;
    virtual bool Seek(qint64 ms) = 0;
    virtual void CloseFile() = 0;
    virtual int GetPlayState() = 0;
    virtual qint64 GetFileTime() = 0;
    virtual qint64 GetCurPlayTime() = 0;
    virtual QString GetCurFile() = 0;

    // The preview player: a new QMediaPlayer for streams with `parent`, and its calls.
    virtual QObject* CreatePreviewPlayer(QObject* parent) = 0;
    virtual void SetPreviewMedia(QObject* player, const QUrl& url) = 0;
    virtual void PlayPreview(QObject* player) = 0;
    virtual void StopPreview(QObject* player) = 0;
    virtual void SetPreviewVolume(QObject* player, int volume) = 0;
    virtual int PreviewState(QObject* player) = 0;
    virtual int PreviewMediaStatus(QObject* player) = 0;

    // Reads a local audio file to its end as the cover player would; false with the reason in
    // `why` when it is no playable audio. Blocking and self-contained: any thread, several at once.
    virtual bool CheckAudioFile(const QString& path, QString* why) = 0;
};

// The name of the module's one exported function, `IMediaModule* CantoraMediaModule()`.
#define CANTORA_MEDIA_MODULE_ENTRY "CantoraMediaModule"

namespace MediaModule {
// The module, loaded on the first call; null (and one log line) when it cannot be loaded.
IMediaModule* Get();
// True once the module is loaded (for tests and the start-up figures).
bool IsLoaded();
} // namespace MediaModule
