#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Turns the host texts the transfer meets (the chat server host, a roster address) into
// addresses without blocking the event loop. A dotted address answers at once; a name is
// looked up once and remembered until forget(); a text that cannot be a host name is known
// at once to have no address. IPv4 addresses come first, because the endpoints are IPv4
// sockets.
class HostResolver : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QList<QHostAddress> &)>;

    explicit HostResolver(QObject *parent = nullptr);

    // Calls done with the addresses (empty when the host is unknown): at once when they are
    // known, otherwise when the lookup ends. Never after this object is gone.
    void resolve(const QString &host, Done done);
    // The addresses when they are known without a lookup.
    std::optional<QList<QHostAddress>> known(const QString &host) const;
    void forget();

    static bool contains(const QList<QHostAddress> &addresses, const QHostAddress &address);

private:
    QHash<QString, QList<QHostAddress>> m_known;
    QHash<QString, QList<Done>> m_waiting;
};
