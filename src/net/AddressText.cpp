#include "net/AddressText.h"

#include <arpa/inet.h>
#include <cstring>

namespace net {

quint32 ipv4FromText(const QString &text, bool *ok)
{
    in_addr a{};
    const bool parsed = inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1;
    if (ok)
        *ok = parsed;
    return parsed ? ntohl(a.s_addr) : 0;
}

bool isLoopbackText(const QString &text)
{
    bool ok = false;
    if (const quint32 v4 = ipv4FromText(text, &ok); ok)
        return (v4 >> 24) == 127;
    in6_addr a{};
    if (inet_pton(AF_INET6, text.toLatin1().constData(), &a) != 1)
        return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a.s6_addr, loopback, 16) == 0)
        return true;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.s6_addr, mapped, 12) == 0 && a.s6_addr[12] == 127;
}

} // namespace net
