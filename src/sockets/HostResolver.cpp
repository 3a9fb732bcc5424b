#include "sockets/HostResolver.h"

#include <QHostInfo>
#include <algorithm>

namespace {
QList<QHostAddress> ipv4First(QList<QHostAddress> addresses)
{
    std::stable_partition(addresses.begin(), addresses.end(), [](const QHostAddress &a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    return addresses;
}

QString key(const QString &host) { return host.trimmed().toLower(); }

// Roster addresses are whatever the server wrote there ("Нет данных" included): only
// something shaped like a host name is worth a lookup.
bool lookable(const QString &name)
{
    if (name.isEmpty() || name.size() > 253)
        return false;
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
    });
}
} // namespace

HostResolver::HostResolver(QObject *parent) : QObject(parent) {}

std::optional<QList<QHostAddress>> HostResolver::known(const QString &host) const
{
    const QString k = key(host);
    QHostAddress literal;
    if (literal.setAddress(k))
        return QList<QHostAddress>{literal};
    if (!lookable(k))
        return QList<QHostAddress>{};
    const auto it = m_known.constFind(k);
    if (it != m_known.cend())
        return *it;
    return std::nullopt;
}

void HostResolver::resolve(const QString &host, Done done)
{
    if (const auto addresses = known(host)) {
        done(*addresses);
        return;
    }
    const QString k = key(host);
    QList<Done> &waiting = m_waiting[k];
    waiting.append(std::move(done));
    if (waiting.size() > 1)
        return; // a lookup for this name is already under way
    QHostInfo::lookupHost(k, this, [this, k](const QHostInfo &info) {
        const QList<QHostAddress> addresses =
            info.error() == QHostInfo::NoError ? ipv4First(info.addresses()) : QList<QHostAddress>{};
        m_known.insert(k, addresses);
        const QList<Done> callbacks = m_waiting.take(k);
        for (const Done &cb : callbacks)
            cb(addresses);
    });
}

void HostResolver::forget()
{
    // Lookups under way still answer those who wait for them.
    m_known.clear();
}

bool HostResolver::contains(const QList<QHostAddress> &addresses, const QHostAddress &address)
{
    return std::any_of(addresses.cbegin(), addresses.cend(), [&](const QHostAddress &a) {
        return a.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
    });
}
