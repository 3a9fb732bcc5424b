#pragma once

#include <memory>

namespace platform {

// Reads the system's font configuration on a thread of its own while the application starts
// its connection to the window system: the first text the window measures would otherwise
// wait for it (about 3 ms of parsing on a desktop). Joined when it is dropped, which must be
// before anything lays out text, so that the font library is never entered from two threads.
// A build without fontconfig does nothing.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup &) = delete;
    FontWarmup &operator=(const FontWarmup &) = delete;

private:
    struct Thread;
    std::unique_ptr<Thread> m_thread;
};

} // namespace platform
