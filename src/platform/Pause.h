#pragma once

#include <functional>

namespace platform {

// Waits while the event loop keeps handling window, socket and timer events: for `ms`
// milliseconds, or until `done` returns true (checked after every event batch), whichever
// comes first. A negative `ms` waits for `done` alone.
void pauseHandlingEvents(int ms, const std::function<bool()> &done = {});

} // namespace platform
