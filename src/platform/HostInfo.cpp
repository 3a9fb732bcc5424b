#include "platform/HostInfo.h"

#include <netdb.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

namespace platform {

LocalHost resolveLocalHost()
{
    LocalHost out;
    char name[128] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return out;
    out.hostName = QString::fromLocal8Bit(name);

    // getaddrinfo with AI_CANONNAME gives the official name and the address list, like the
    // classic gethostbyname; QHostInfo would do the same but needs an event loop round trip.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result) {
        if (result->ai_canonname)
            out.hostName = QString::fromLocal8Bit(result->ai_canonname);
        for (addrinfo *ai = result; ai; ai = ai->ai_next) {
            if (ai->ai_family == AF_INET) {
                char buf[INET_ADDRSTRLEN] = {};
                const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
                if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
                    out.address = QString::fromLatin1(buf);
                    break;
                }
            }
        }
        freeaddrinfo(result);
    }
    if (out.address.isEmpty()) {
        // No resolver entry for our own name: the first up, non-loopback IPv4 address will do.
        ifaddrs *interfaces = nullptr;
        if (getifaddrs(&interfaces) == 0) {
            for (ifaddrs *i = interfaces; i; i = i->ifa_next) {
                if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                    continue;
                const auto *sin = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
                char buf[INET_ADDRSTRLEN] = {};
                if ((ntohl(sin->sin_addr.s_addr) >> 24) != 127 && inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
                    out.address = QString::fromLatin1(buf);
                    break;
                }
            }
            freeifaddrs(interfaces);
        }
    }
    return out;
}

} // namespace platform
