#pragma once

#include <thread>

namespace platform {

// Reads the system's font configuration on a thread of its own while the application starts
// its connection to the window system: the first text the window measures would otherwise
// wait for it (about 3 ms of parsing on a desktop). finish() joins it and must come before
// anything lays out text, so that the font library is never entered from two threads.
// A build without fontconfig does nothing.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup() { finish(); }
    FontWarmup(const FontWarmup &) = delete;
    FontWarmup &operator=(const FontWarmup &) = delete;

    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace platform
