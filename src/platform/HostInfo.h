#pragma once

#include <QString>

namespace platform {

struct LocalHost {
    QString hostName; // the official name the local name resolves to
    QString address;  // its first IPv4 address, dotted decimal; empty when none
};

// Resolves the local host name once, as start-up needs it. Never blocks for long: the
// lookup is local (/etc/hosts or the resolver cache) and falls back to the interfaces.
LocalHost resolveLocalHost();

} // namespace platform
