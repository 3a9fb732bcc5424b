#include "loop/NetAddress.h"

#include <QHashFunctions>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr quint8 kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

} // namespace

NetAddress NetAddress::anyIPv4() { return fromIPv4(INADDR_ANY); }

NetAddress NetAddress::localHost() { return fromIPv4(INADDR_LOOPBACK); }

NetAddress NetAddress::fromIPv4(quint32 hostOrder)
{
    NetAddress a;
    a.family_ = Family::V4;
    const quint32 net = htonl(hostOrder);
    std::memcpy(a.bytes_.data(), &net, 4);
    return a;
}

std::optional<NetAddress> NetAddress::parse(QStringView text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    NetAddress a;
    if (inet_pton(AF_INET, latin.constData(), a.bytes_.data()) == 1) {
        a.family_ = Family::V4;
        return a;
    }
    if (inet_pton(AF_INET6, latin.constData(), a.bytes_.data()) == 1) {
        a.family_ = Family::V6;
        if (std::memcmp(a.bytes_.data(), kMappedPrefix, 12) == 0) {
            quint32 v4;
            std::memcpy(&v4, a.bytes_.data() + 12, 4);
            return fromIPv4(ntohl(v4));
        }
        return a;
    }
    return std::nullopt;
}

NetAddress NetAddress::fromSockaddr(const sockaddr *address, quint16 *port)
{
    NetAddress a;
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        a.family_ = Family::V4;
        std::memcpy(a.bytes_.data(), &in->sin_addr, 4);
        if (port)
            *port = ntohs(in->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (port)
            *port = ntohs(in6->sin6_port);
        if (std::memcmp(&in6->sin6_addr, kMappedPrefix, 12) == 0) {
            a.family_ = Family::V4;
            std::memcpy(a.bytes_.data(), reinterpret_cast<const quint8 *>(&in6->sin6_addr) + 12, 4);
        } else {
            a.family_ = Family::V6;
            std::memcpy(a.bytes_.data(), &in6->sin6_addr, 16);
        }
    }
    return a;
}

unsigned NetAddress::toSockaddr(quint16 port, sockaddr_storage &out) const
{
    std::memset(&out, 0, sizeof out);
    if (family_ == Family::V6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, bytes_.data(), 16);
        return sizeof(sockaddr_in6);
    }
    auto *in = reinterpret_cast<sockaddr_in *>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, bytes_.data(), 4);
    return sizeof(sockaddr_in);
}

bool NetAddress::isLoopback() const
{
    if (family_ == Family::V4)
        return bytes_[0] == 127;
    if (family_ == Family::V6) {
        static constexpr std::array<quint8, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return bytes_ == loopback;
    }
    return false;
}

bool NetAddress::isAny() const
{
    return family_ != Family::None && bytes_ == std::array<quint8, 16>{};
}

quint32 NetAddress::ipv4() const
{
    if (family_ != Family::V4)
        return 0;
    quint32 net;
    std::memcpy(&net, bytes_.data(), 4);
    return ntohl(net);
}

QString NetAddress::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (family_ == Family::V4)
        inet_ntop(AF_INET, bytes_.data(), text, sizeof text);
    else if (family_ == Family::V6)
        inet_ntop(AF_INET6, bytes_.data(), text, sizeof text);
    return QString::fromLatin1(text);
}

size_t qHash(const NetAddress &address, size_t seed)
{
    return qHashBits(address.bytes().data(), address.bytes().size(), seed ^ size_t(address.family()));
}
