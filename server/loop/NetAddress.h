#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

struct sockaddr;
struct sockaddr_storage;

// An IPv4 or IPv6 address, as the server's sockets take and report it. An IPv4 peer that
// reaches an IPv6 socket (::ffff:a.b.c.d) is held as the IPv4 address it is, so that one
// machine has one address whichever socket it came through.
class NetAddress {
public:
    enum class Family : quint8 { None,
                                 V4,
                                 V6 };

    NetAddress() = default;
    static NetAddress anyIPv4();
    static NetAddress localHost(); // 127.0.0.1
    static NetAddress fromIPv4(quint32 hostOrder);
    // Dotted IPv4 or IPv6 text; nullopt when it is neither.
    static std::optional<NetAddress> parse(QStringView text);
    static NetAddress fromSockaddr(const sockaddr *address, quint16 *port = nullptr);

    // The socket address for this address and port; its length.
    unsigned toSockaddr(quint16 port, sockaddr_storage &out) const;

    Family family() const { return family_; }
    bool isNull() const { return family_ == Family::None; }
    bool isIPv4() const { return family_ == Family::V4; }
    bool isLoopback() const;
    bool isAny() const;
    quint32 ipv4() const; // host order; 0 for an IPv6 address
    const std::array<quint8, 16> &bytes() const { return bytes_; }
    QString toString() const;

    friend bool operator==(const NetAddress &, const NetAddress &) = default;

private:
    Family family_ = Family::None;
    std::array<quint8, 16> bytes_{}; // network order; IPv4 in the first four
};

size_t qHash(const NetAddress &address, size_t seed = 0);
