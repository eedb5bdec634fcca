#pragma once

#include "CMelvane.h" // its play states only; the library is loaded with the media module
#include "CSingleton.h"

#include <QObject>
#include <QPointer>
#include <QString>

class IMediaModule;

// The cover player as the program reaches it: the calls and signals of CMelvane, whose library
// (FFmpeg, FFTW, Qt Quick) is loaded with the media module the first time a cover is played.
// Until then the player is idle with no file, as a new CMelvane is, and the calls that only
// pause, seek or close do nothing. The player is made with the proxy's parent, so it is the
// main window's child as before. A process-wide singleton; GUI thread only.
class CMelvaneProxy : public QObject
{
    Q_OBJECT

public:
    // The first call makes the proxy with `parent`; later calls return it.
    static CMelvaneProxy* GetInstance(QObject* parent = nullptr);
    ~CMelvaneProxy() override;

    void SetCurFile(const QString& path, bool isAudio);
    bool Play();
    void SetPause(bool pause);
    bool Seek(qint64 ms);
    void CloseFile();
    CMelvane::ENPlayState GetPlayState();
    qint64 GetFileTime();
    qint64 GetCurPlayTime();
    QString GetCurFile();

    // True once the player exists (loaded by a play, or made by someone else and adopted).
    bool IsLoaded() const { return !m_pPlayer.isNull(); }
    // Loads the player now; false when the media module is missing.
    bool Load();

signals:
    void SignalPlay(QString file);
    void SignalStop(QString file);
    void SignalCurPlayProgress(double fValue);

private:
    friend class CSingleton<CMelvaneProxy>;
    explicit CMelvaneProxy(QObject* parent);
    // The module when the player is loaded, else null.
    IMediaModule* Loaded() const;

    QPointer<QObject> m_pPlayer; // a sibling: the player's parent is the proxy's parent
};
