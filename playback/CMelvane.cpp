/*
 * Passes playback commands on to one VideoControl and reports progress as Qt signals. A
 * single-shot timer drives the reports: a tick emits the position and rearms the timer only while
 * the state is EN_PLAYING, so the reports end by themselves after a pause or the end, and Play or
 * SetPause starts them again. SetCurFile closes the old media and lists the new one; Play then
 * starts it.
 */
#include "CMelvane.h"

#include "CSingleton.h"
#include "VideoControl.h"

#include <QTimer>

CMelvane* CMelvane::GetInstance(QObject* parent)
{
    return CSingleton<CMelvane>::Instance(parent);
}

CMelvane::CMelvane(QObject* parent)
    : QObject(parent)
{
    m_control = std::make_unique<VideoControl>();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setInterval(kProgressIntervalMs);
    InitConnect();
}

CMelvane::~CMelvane()
{
    // OnTick dereferences m_control, so the timer stops before the controller goes.
    m_progressTimer->stop();
    // The controller stops and joins the engine's threads before the sinks go.
    m_control.reset();
    // No longer handed out from here on, not only once QObject's destructor runs.
    CSingleton<CMelvane>::Forget(this);
}

void CMelvane::InitConnect()
{
    connect(m_progressTimer, &QTimer::timeout, this, &CMelvane::OnTick);
}

void CMelvane::OnTick()
{
    m_progressTimer->stop();
    // Emitted before the state is looked at, so the tick after a pause still reports where
    // playback stopped.
    emit SignalCurPlayProgress(m_control->getMediaPos());
    if (GetPlayState() == EN_PLAYING)
        m_progressTimer->start(kProgressIntervalMs);
}

void CMelvane::SetCurFile(const QString& path, bool isAudio)
{
    if (path.isEmpty())
        return;
    emit SignalStop(GetCurFile());
    m_control->CloseFile();
    m_progressTimer->stop();
    m_control->addNewMediaToList(QStringList{path},
                                 isAudio ? VideoControl::MEDIA_LOCAL_AUDIO : VideoControl::MEDIA_LOCAL_VIDEO);
}

bool CMelvane::Play()
{
    // Goes out before the attempt, so listeners hear it even when playNow fails and false is
    // returned.
    emit SignalPlay(GetCurFile());
    if (!m_control->playNow())
        return false;
    m_progressTimer->start(kProgressIntervalMs);
    return true;
}

void CMelvane::SetPause(bool pause)
{
    const QString file = GetCurFile();
    if (pause)
        emit SignalStop(file);
    else
        emit SignalPlay(file);
    m_control->setPause(pause);
    if (GetPlayState() == EN_PLAYING)
        m_progressTimer->start(kProgressIntervalMs);
}

bool CMelvane::Seek(double position)
{
    m_control->seek(position);
    return true;
}

// Turns a time into a fraction of the length: 30000 ms of 120000 ms seeks to 0.25. With no known
// length the fraction is 0.0, the start.
bool CMelvane::Seek(qint64 ms)
{
    const qint64 total = GetFileTime();
    const double fraction = total < 1 ? 0.0 : double(ms) / double(total);
    return Seek(fraction);
}

void CMelvane::CloseFile()
{
    m_control->CloseFile();
}

CMelvane::ENPlayState CMelvane::GetPlayState()
{
    // A plain cast: the controller's state numbers must stay equal to those of ENPlayState.
    return static_cast<ENPlayState>(m_control->GetPlayState());
}

qint64 CMelvane::GetFileTime()
{
    return m_control->getFileTime();
}

qint64 CMelvane::GetCurPlayTime()
{
    return m_control->getCurPlayTime();
}

QString CMelvane::GetCurFile()
{
    return m_control->GetCurFilePath();
}
