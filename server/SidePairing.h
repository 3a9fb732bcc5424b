#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <deque>

// Side connections carry no login, so a side connection is matched to the main connection
// from the same address that came first and has none yet; whichever of the two arrives
// first waits for the other. (A typing notice naming another user of that address
// re-pairs them later, see ChatServer::ownerOfSide.)
template <typename T>
class WaitingByAddress
{
public:
    void wait(const QString &address, T item) { waiting_[address].push_back(item); }

    // The oldest item waiting at that address, removed; a default T when none.
    T claim(const QString &address)
    {
        const auto it = waiting_.find(address);
        if (it == waiting_.end())
            return T{};
        T item = it->front();
        it->pop_front();
        if (it->empty())
            waiting_.erase(it);
        return item;
    }

    void forget(const QString &address, T item)
    {
        const auto it = waiting_.find(address);
        if (it == waiting_.end())
            return;
        it->erase(std::remove(it->begin(), it->end(), item), it->end());
        if (it->empty())
            waiting_.erase(it);
    }

private:
    QHash<QString, std::deque<T>> waiting_;
};
