#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A named pipe that nobody writes to or reads, made at the path. A reader that opens it blocks
// until a writer comes, a writer until a reader comes; here they come only after a long wait, so
// a test sees a blocked open as a failure (rescued()), not a hang. Once they had to come the
// writer comes again every second, for a reader that opens the pipe once more, and the reader
// stays until the object goes (so a rescued writer's later writes do not end the process).
class CNamedPipe
{
public:
    explicit CNamedPipe(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this]() {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto wait = std::chrono::seconds(60);
            while (!m_wake.wait_for(lock, wait, [this] { return m_done; })) {
                m_rescued = true;
                wait = std::chrono::seconds(1);
                if (m_readerFd < 0)
                    m_readerFd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                // A reader blocked in its open counts as a reader: this open succeeds and the
                // close gives it an end of file.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    ~CNamedPipe()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_readerFd >= 0)
            ::close(m_readerFd);
    }
    CNamedPipe(const CNamedPipe&) = delete;
    CNamedPipe& operator=(const CNamedPipe&) = delete;

    bool made() const { return m_made; }
    // True when a reader had to be set free by the late writer.
    bool rescued() const { return m_rescued; }
    // True while the pipe is still what is at the path (not replaced by a file).
    bool stillThere() const
    {
        struct stat info
        {};
        return ::lstat(m_path.constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

private:
    QByteArray m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    int m_readerFd = -1; // the rescuing reader, kept by the thread until the end
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};
