#pragma once

#include <QString>

// Addresses as text, read without the socket library's classes: what the program needs of
// them before (or without) any connection.
namespace net {

// A dotted IPv4 address in host order; 0 with ok false when the text is not one.
quint32 ipv4FromText(const QString &text, bool *ok);
// 127.0.0.0/8, ::1, or an IPv4-mapped loopback address.
bool isLoopbackText(const QString &text);

} // namespace net
