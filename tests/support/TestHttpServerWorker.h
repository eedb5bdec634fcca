#pragma once

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CTestHttpServerState;

// The server thread of CTestHttpServer. Everything network-related is created, used and
// destroyed on that thread inside its own event loop; the owner only starts it, reads the
// port and stops it. A std::thread (Qt adopts it), standard primitives and no cross-thread
// Qt calls at all keep every hand-over visible to ThreadSanitizer, including the final join.
class CTestHttpServerWorker
{
public:
    explicit CTestHttpServerWorker(std::shared_ptr<CTestHttpServerState> state);
    ~CTestHttpServerWorker();
    CTestHttpServerWorker(const CTestHttpServerWorker&) = delete;
    CTestHttpServerWorker& operator=(const CTestHttpServerWorker&) = delete;

    // Starts the thread and waits until it listens on 127.0.0.1 at a free port; 0 on failure
    // (the thread has then ended).
    quint16 startListening();
    // Ends the event loop, drops every connection and joins the thread.
    void stopAndJoin();

private:
    void run();

    std::shared_ptr<CTestHttpServerState> m_state;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    quint16 m_port = 0;
    std::atomic<bool> m_stopRequested{false};
};
