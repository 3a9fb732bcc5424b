#pragma once

#include <QString>

// The names the room files its flood budgets under in the one ledger of both ports (see
// ChatServer::charge): each key says which port's units it counts and whose they are.
namespace floodkeys {

enum class Port : quint8 { Main,
                           Side };

inline QString prefix(Port port) { return port == Port::Main ? QStringLiteral("m/") : QStringLiteral("s/"); }
// One connection's own budget, by its user's serial.
inline QString connection(Port port, quint64 serial) { return prefix(port) + QStringLiteral("c:") + QString::number(serial); }
// A nick's, by its skeleton (look-alike nicks share it).
inline QString nick(Port port, const QString &skeleton) { return prefix(port) + QStringLiteral("n:") + skeleton; }
// The total of everybody behind one address.
inline QString address(Port port, const QString &address) { return prefix(port) + QStringLiteral("a:") + address; }
// The mark a connection dropped for flooding leaves on its address.
inline QString flooderMark(Port port, const QString &address) { return prefix(port) + QStringLiteral("f:") + address; }

} // namespace floodkeys
