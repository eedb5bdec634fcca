#pragma once

#include "CStandInServer.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Runs a stand-in inside the calling process, on a thread of its own with its own event loop,
// so a test can reach it with blocking calls or serve its own GUI thread from it. The server
// is made, used and destroyed on that thread only; the owner sees its port and origin.
class CStandInThread : public QThread
{
    Q_OBJECT

public:
    explicit CStandInThread(const CStandInServer::STOptions& options, QObject* parent = nullptr);
    // Stops the server and waits for its thread.
    ~CStandInThread() override;

    // Starts the thread and waits (at most waitMs) until the server listens; false when it
    // could not listen or did not report in time.
    bool Start(int waitMs = 10000);
    // Ends the event loop; the server and its connections go with the thread.
    void Stop();

    quint16 Port() const;
    QString Origin() const;

protected:
    void run() override;

private:
    enum class ENState { Starting, Listening, Failed };

    const CStandInServer::STOptions m_options;
    // Standard primitives rather than Qt's futex-based ones, so the race detector sees the
    // hand-over of the port.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ENState m_state = ENState::Starting; // guarded by m_mutex
    quint16 m_nPort = 0;                 // guarded by m_mutex
};
