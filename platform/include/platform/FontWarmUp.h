#pragma once

#include <thread>

namespace Platform {

// Loads the system's font configuration on a thread of its own, so that the first text the
// GUI thread measures finds it read (parsing it is a large part of the work before the first
// window). Harmless when the GUI thread gets there first: the font library keeps one of the
// two loads. The thread is joined by Join or when the object goes; join it before the
// application object goes, which may release the configuration.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Waits for the load; at once when it has ended or never started.
    void Join();

private:
    std::thread m_thread;
};

} // namespace Platform
