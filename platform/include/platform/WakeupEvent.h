#pragma once

namespace Platform {

// A wake-up that one thread raises and another thread's event loop watches through a
// descriptor (a QSocketNotifier on Fd()). It carries nothing: what the woken thread is to do
// goes through a lock of its own, which a race detector can follow, as it cannot follow a
// posted event through Qt's queue.
class WakeupEvent
{
public:
    WakeupEvent();
    ~WakeupEvent();
    WakeupEvent(const WakeupEvent&) = delete;
    WakeupEvent& operator=(const WakeupEvent&) = delete;

    // False when the system would not give one; nothing else works then.
    bool IsValid() const { return m_fd >= 0; }
    // Readable while raised and not taken; -1 when not valid.
    int Fd() const { return m_fd; }
    // From any thread, never blocks; raising it again before it is taken changes nothing.
    void Raise();
    // Clears it; true when it was raised. Never blocks.
    bool Take();

private:
    int m_fd = -1;
};

} // namespace Platform
