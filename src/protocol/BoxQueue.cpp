#include "protocol/BoxQueue.h"

bool BoxQueue::admit(const Box &box)
{
    if (!m_open.value(box.caption)) {
        m_open.insert(box.caption, true);
        return true;
    }
    QList<Box> &queue = m_waiting[box.caption];
    if (!queue.isEmpty() && queue.last() == box) {
        ++m_dropped;
        return false;
    }
    if (queue.size() >= kMaxWaiting) {
        queue.removeFirst();
        ++m_dropped;
    }
    queue.append(box);
    return false;
}

std::optional<BoxQueue::Box> BoxQueue::closed(const QString &caption)
{
    auto it = m_waiting.find(caption);
    if (it == m_waiting.end() || it->isEmpty()) {
        m_open.remove(caption);
        return std::nullopt;
    }
    return it->takeFirst();
}

int BoxQueue::waiting(const QString &caption) const { return int(m_waiting.value(caption).size()); }
