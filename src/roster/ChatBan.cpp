#include "roster/ChatBan.h"

#include "wire/Wire.h"

#include <algorithm>
#include <limits>

platform::Result<> ChatBan::countBan()
{
    const platform::Result<qint64> count = wire::integerValue(m_state.BanCount);
    if (!count)
        return platform::failure(count.error());
    m_state.BanCount = QString::number(*count + 1);
    return {};
}

void ChatBan::banForever() { m_state.Banned = true; }

bool ChatBan::lift()
{
    m_state.Banned = false;
    m_bar.visible = false;
    m_timerRunning = false;
    return true;
}

bool ChatBan::startTimed(qint64 ms)
{
    const int length = int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
    m_state.BanLength = length;
    m_state.Banned = true;
    m_bar.maximum = length;
    m_bar.position = length;
    m_bar.visible = true;
    m_timerRunning = true;
    return true;
}

bool ChatBan::tick()
{
    if (!m_timerRunning)
        return false;
    m_bar.position = std::max(m_bar.position - kTickMs, 0);
    if (m_bar.position > 0)
        return false;
    m_state.Banned = false;
    m_timerRunning = false;
    m_bar.visible = false;
    return true;
}

void ChatBan::connectionClosed() { m_bar.visible = false; }

void updateBanText(ClientState &state) { state.BanText = wire::banText(state.Banned); }
