#include "moderation/PeerOwner.h"

#ifdef Q_OS_LINUX
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// The address in the byte order of the socket table.
bool fillAddress(const NetAddress &address, int family, __be32 out[4])
{
    if (family == AF_INET) {
        if (!address.isIPv4())
            return false;
        out[0] = htonl(address.ipv4());
        return true;
    }
    if (address.isIPv4()) {
        // As an IPv4 peer shows on a dual socket: ::ffff:a.b.c.d.
        quint8 mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        const quint32 net = htonl(address.ipv4());
        std::memcpy(mapped + 12, &net, 4);
        std::memcpy(out, mapped, 16);
        return true;
    }
    std::memcpy(out, address.bytes().data(), 16);
    return true;
}

std::optional<uint> askKernel(int family, const NetAddress &peer, quint16 peerPort, const NetAddress &local,
                              quint16 localPort)
{
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = quint8(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    // The peer's own socket: its source is the peer's end, its destination ours.
    request.body.id.idiag_sport = htons(peerPort);
    request.body.id.idiag_dport = htons(localPort);
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!fillAddress(peer, family, request.body.id.idiag_src) || !fillAddress(local, family, request.body.id.idiag_dst))
        return std::nullopt;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    timeval timeout{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uint> uid;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) == sizeof request) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t size = ::recv(fd, reply, sizeof reply, 0);
        const auto *header = reinterpret_cast<const nlmsghdr *>(reply);
        if (size >= ssize_t(NLMSG_LENGTH(sizeof(inet_diag_msg))) && NLMSG_OK(header, size_t(size))
            && header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto *message = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            if (ntohs(message->id.idiag_sport) == peerPort && ntohs(message->id.idiag_dport) == localPort)
                uid = message->idiag_uid;
        }
    }
    ::close(fd);
    return uid;
}
#endif

} // namespace

std::optional<uint> localPeerUid(const NetAddress &peer, quint16 peerPort, const NetAddress &local,
                                 quint16 localPort)
{
#ifdef Q_OS_LINUX
    if (peer.isIPv4() && local.isIPv4()) {
        // An IPv4 connection may sit on either kind of socket (IPv4-mapped on a dual one).
        if (auto uid = askKernel(AF_INET, peer, peerPort, local, localPort))
            return uid;
    }
    return askKernel(AF_INET6, peer, peerPort, local, localPort);
#else
    Q_UNUSED(peer);
    Q_UNUSED(peerPort);
    Q_UNUSED(local);
    Q_UNUSED(localPort);
    return std::nullopt;
#endif
}

uint ownUid()
{
#ifdef Q_OS_UNIX
    return uint(::geteuid());
#else
    return 0;
#endif
}
