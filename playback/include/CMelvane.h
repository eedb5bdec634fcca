#pragma once

#include "melvane_export.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;
class VideoControl;
template <class T>
class CSingleton;

// The player: plays one local media file at a time on the engine's threads.
// A process-wide singleton; every call comes from the GUI thread.
class MELVANE_EXPORT CMelvane : public QObject
{
    Q_OBJECT
public:
    enum ENPlayState {
        EN_PLAYING = 0,
        EN_IDLE = 1,
        EN_PAUSED = 2,
        EN_FINISHED = 3,
    };
    Q_ENUM(ENPlayState)

    static constexpr int kProgressIntervalMs = 100;

    // The first call creates the player with `parent`; later calls return it.
    static CMelvane* GetInstance(QObject* parent = nullptr);
    ~CMelvane() override;

    void SetCurFile(const QString& path, bool isAudio);
    bool Play();
    void SetPause(bool pause);
    bool Seek(double position);
    bool Seek(qint64 ms);
    void CloseFile();
    ENPlayState GetPlayState();
    qint64 GetFileTime();
    qint64 GetCurPlayTime();
    QString GetCurFile();

signals:
    void SignalPlay(QString file);
    void SignalStop(QString file);
    void SignalCurPlayProgress(double fValue);

private:
    friend class CSingleton<CMelvane>;
    explicit CMelvane(QObject* parent = nullptr);
    void InitConnect();
    void OnTick();

    QTimer* m_progressTimer = nullptr; // a child
    std::unique_ptr<VideoControl> m_control;
};
