#pragma once

#include <QStringView>
#include <array>

// Nicks that would pass for the server itself or for its staff, in the order the connection
// dialog checks them. The dialog refuses exactly these texts; the reference server refuses
// them and every nick that looks like one of them.
namespace wire {

inline constexpr std::array<QStringView, 10> kReservedNicks = {
    u"Admin",
    u"Moderator",
    u"Test [!]",
    u"Server",
    u"Zarnik Client",
    u"ADMIN",
    u"Moder",
    u"MODER",
    u"MODERATOR",
    u"SERVER",
};

} // namespace wire
