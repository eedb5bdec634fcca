/*
 * Forwards calls to the media module's player and relays the player's signals as the proxy's own.
 * Setting a file or playing goes through Load, which fetches the player on demand; the other calls
 * go through Loaded and fall back to idle, zero or empty values while there is no player.
 */
#include "CMelvaneProxy.h"

#include "CSingleton.h"
#include "IMediaModule.h"

CMelvaneProxy* CMelvaneProxy::GetInstance(QObject* parent)
{
    return CSingleton<CMelvaneProxy>::Instance(parent);
}

CMelvaneProxy::CMelvaneProxy(QObject* parent)
    : QObject(parent)
{}

CMelvaneProxy::~CMelvaneProxy()
{
    CSingleton<CMelvaneProxy>::Forget(this);
}

bool CMelvaneProxy::Load()
{
    // The QPointer turns null when the player is deleted, so the next Load asks the module for a
    // player again and connects it afresh.
    if (m_pPlayer)
        return true;
    IMediaModule* module = MediaModule::Get();
    if (!module)
        return false;
    QObject* player = module->Player(parent());
    if (!player)
        return false;
    m_pPlayer = player;
    // The player's signals reach the program through the proxy's own.
    connect(player, SIGNAL(SignalPlay(QString)), this, SIGNAL(SignalPlay(QString)));
    // The player is known here only as a QObject, so signals are matched by their text at run
    // time; a changed signature would still compile but no longer connect.
    connect(player, SIGNAL(SignalStop(QString)), this, SIGNAL(SignalStop(QString)));
    connect(player, SIGNAL(SignalCurPlayProgress(double)), this, SIGNAL(SignalCurPlayProgress(double)));
    return true;
}

IMediaModule* CMelvaneProxy::Loaded() const
{
    return m_pPlayer ? MediaModule::Get() : nullptr;
}

void CMelvaneProxy::SetCurFile(const QString& path, bool isAudio)
{
    if (Load())
        MediaModule::Get()->SetCurFile(path, isAudio);
}

bool CMelvaneProxy::Play()
{
    return Load() && MediaModule::Get()->Play();
}

void CMelvaneProxy::SetPause(bool pause)
{
    if (IMediaModule* module = Loaded())
        module->SetPause(pause);
}

bool CMelvaneProxy::Seek(qint64 ms)
{
    IMediaModule* module = Loaded();
    return module && module->Seek(ms);
}

void CMelvaneProxy::CloseFile()
{
    if (IMediaModule* module = Loaded())
        module->CloseFile();
}

CMelvane::ENPlayState CMelvaneProxy::GetPlayState()
{
    IMediaModule* module = Loaded();
    // The module's state is cast unchecked, so its numbers must match the enum.
    return module ? static_cast<CMelvane::ENPlayState>(module->GetPlayState()) : CMelvane::EN_IDLE;
}

qint64 CMelvaneProxy::GetFileTime()
{
    IMediaModule* module = Loaded();
    return module ? module->GetFileTime() : 0;
}

qint64 CMelvaneProxy::GetCurPlayTime()
{
    IMediaModule* module = Loaded();
    return module ? module->GetCurPlayTime() : 0;
}

QString CMelvaneProxy::GetCurFile()
{
    IMediaModule* module = Loaded();
    return module ? module->GetCurFile() : QString();
}
