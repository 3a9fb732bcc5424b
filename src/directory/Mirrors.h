#pragma once

#include <QString>
#include <array>

// The four base addresses of the directory site. Mirror 1 is the default system server and
// the developer's site; mirror 4 is the home page.
namespace mirrors {

inline const std::array<QString, 4> &baseAddresses()
{
    static const std::array<QString, 4> list = {
        QStringLiteral("http://zarnik-chat.ru"),
        QStringLiteral("http://zarnik.narod.ru"),
        QStringLiteral("http://zarnik.chat.ru"),
        QStringLiteral("http://zarnik-client.ru"),
    };
    return list;
}

// 0..3, or -1 when the text is none of the four (compared exactly).
inline int indexOf(const QString &text)
{
    const auto &list = baseAddresses();
    for (int i = 0; i < 4; ++i)
        if (list[i] == text)
            return i;
    return -1;
}

inline const QString kDirectoryFile = QStringLiteral("/zarniksrv.dat");
inline const QString kNewsFile = QStringLiteral("/news.dat");

} // namespace mirrors
