#pragma once

namespace platform {

// Whether the machine reports an Internet connection. Uses the system's network information
// back end when one loads, otherwise "some non-loopback interface is up and running".
bool internetAvailable();

} // namespace platform
