#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

// Which side connection is whose. A side connection carries no login: the client opens it as
// soon as its main connection is up and sends nothing on it until its user types a private
// message. All the server has to go by is the address a side connection comes from and when
// it comes. The order of arrival is no proof: anybody behind the same address (a home or
// office sharing one) can open a side connection at any moment, before a user's own or right
// after it; and a typing notice naming a user proves nothing, as anybody can write any nick.
//
// What does hold is this: a client's own side connection arrives within kLagMs after its main
// connection (or up to kLeadMs before it, when the server happens to take the two from their
// ports the other way round). So a main and a side connection of one address are paired only
// when each is the other's one choice: the side connection is the only unpaired one of the
// address that arrived in the main connection's window, and the main connection is the only
// unpaired one whose window holds the side connection. The user's own side connection is in
// its window, so no other connection can be paired with the user, whatever it sends and
// whenever it comes; it can at most leave the user unpaired. (Only a client whose own side
// connection never comes, or comes later than its window, could have another connection of
// its address, one that came in that very window, taken for its own.) The decision waits until
// both windows are over, and a connection that goes away makes the others of its address be
// looked at again.
//
// The price: two users of one address who connect within about a second of each other stay
// unpaired (their typing notices are not passed on) until one of them leaves. Such a side
// connection is kept, as it may well be a present user's, and still gets the server's news;
// it goes when no main connection it could belong to is left.
//
// Main and Side are handles that compare equal (pointers; numbers in the tests).
template <typename Main, typename Side>
class SidePairing {
public:
    static constexpr qint64 kLeadMs = 250;
    static constexpr qint64 kLagMs = 1000;

    struct Decisions {
        std::vector<std::pair<Main, Side>> paired;
        // Side connections that may be a present user's and are kept while one could be.
        std::vector<Side> kept;
        // Kept side connections that no main connection could own any more.
        std::vector<Side> orphaned;
    };

    void mainArrived(const QString &address, Main main, qint64 nowMs)
    {
        arrive(places_[address].mains, address, main, nowMs);
    }
    void sideArrived(const QString &address, Side side, qint64 nowMs)
    {
        arrive(places_[address].sides, address, side, nowMs);
    }

    // A connection has gone, paired or not.
    void mainLeft(const QString &address, Main main) { leave(address, &Place::mains, main); }
    void sideLeft(const QString &address, Side side) { leave(address, &Place::sides, side); }

    // Decides what can be decided by now.
    Decisions decide(qint64 nowMs)
    {
        Decisions out;
        std::vector<QString> addresses;
        addresses.swap(changed_);
        while (!due_.empty() && due_.front().first <= nowMs) {
            addresses.push_back(std::move(due_.front().second));
            due_.pop_front();
        }
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
        for (const QString &address : addresses) {
            const auto it = places_.find(address);
            if (it == places_.end())
                continue;
            settle(*it, nowMs, out);
            if (it->mains.empty() && it->sides.empty())
                places_.erase(it);
        }
        return out;
    }

    // When decide() next has something to do (ms of the same clock; 0: at once, for a
    // connection that came or went); -1 when nothing waits.
    qint64 nextDecisionMs() const
    {
        if (!changed_.empty())
            return 0;
        return due_.empty() ? -1 : due_.front().first;
    }

    // Side connections kept undecided (see Decisions::kept) and not yet paired or gone.
    int keptCount() const { return kept_; }

private:
    template <typename T>
    struct Arrival {
        T item;
        qint64 atMs;
        bool kept = false;
    };
    struct Place {
        // Unpaired connections in order of arrival.
        std::vector<Arrival<Main>> mains;
        std::vector<Arrival<Side>> sides;
    };

    template <typename T>
    void arrive(std::vector<Arrival<T>> &list, const QString &address, T item, qint64 nowMs)
    {
        list.push_back({item, nowMs});
        // Everything this arrival can change is decided once the windows around it are over;
        // whether a side connection is kept, at once.
        due_.emplace_back(nowMs + kLeadMs + kLagMs, address);
        changed_.push_back(address);
    }

    template <typename T>
    void leave(const QString &address, std::vector<Arrival<T>> Place::*list, T item)
    {
        const auto it = places_.find(address);
        if (it == places_.end())
            return;
        auto &arrivals = (*it).*list;
        const auto found = std::find_if(arrivals.begin(), arrivals.end(), [&](const auto &a) { return a.item == item; });
        if (found == arrivals.end())
            return;
        if (found->kept)
            --kept_;
        arrivals.erase(found);
        changed_.push_back(address);
    }

    // The arrivals of a list (in order of time) from fromMs to toMs: the first one's index
    // and how many.
    template <typename T>
    static std::pair<size_t, size_t> within(const std::vector<Arrival<T>> &list, qint64 fromMs, qint64 toMs)
    {
        const auto first = std::lower_bound(list.begin(), list.end(), fromMs,
                                            [](const Arrival<T> &a, qint64 ms) { return a.atMs < ms; });
        const auto end = std::upper_bound(first, list.end(), toMs,
                                          [](qint64 ms, const Arrival<T> &a) { return ms < a.atMs; });
        return {size_t(first - list.begin()), size_t(end - first)};
    }

    void settle(Place &place, qint64 nowMs, Decisions &out)
    {
        // Each pairing takes a side connection out of the windows of others: look again.
        for (bool pairedOne = true; pairedOne;) {
            pairedOne = false;
            for (size_t m = 0; m < place.mains.size() && !pairedOne;) {
                const qint64 mainAt = place.mains[m].atMs;
                if (nowMs < mainAt + kLagMs)
                    break; // this window and the later ones are still open
                const auto [s, sides] = within(place.sides, mainAt - kLeadMs, mainAt + kLagMs);
                if (sides == 0) {
                    // No side connection came in its window: it can never be paired, and it is
                    // in the way of nobody's.
                    place.mains.erase(place.mains.begin() + qsizetype(m));
                    continue;
                }
                const qint64 sideAt = place.sides[s].atMs;
                if (sides == 1 && nowMs >= sideAt + kLeadMs
                    && within(place.mains, sideAt - kLagMs, sideAt + kLeadMs).second == 1) {
                    if (place.sides[s].kept)
                        --kept_;
                    out.paired.emplace_back(place.mains[m].item, place.sides[s].item);
                    place.mains.erase(place.mains.begin() + qsizetype(m));
                    place.sides.erase(place.sides.begin() + qsizetype(s));
                    pairedOne = true;
                } else {
                    ++m;
                }
            }
        }
        // A side connection is kept from the moment a main connection of its window is there.
        // Once its window is over and none is left, it is nobody's and out of the reckoning.
        for (size_t i = 0; i < place.sides.size();) {
            Arrival<Side> &side = place.sides[i];
            if (within(place.mains, side.atMs - kLagMs, side.atMs + kLeadMs).second > 0) {
                if (!side.kept) {
                    side.kept = true;
                    ++kept_;
                    out.kept.push_back(side.item);
                }
                ++i;
            } else if (nowMs < side.atMs + kLeadMs) {
                ++i; // its main connection may still come
            } else {
                if (side.kept) {
                    --kept_;
                    out.orphaned.push_back(side.item);
                }
                place.sides.erase(place.sides.begin() + qsizetype(i));
            }
        }
    }

    QHash<QString, Place> places_;
    std::deque<std::pair<qint64, QString>> due_; // in order of time, as arrivals come
    std::vector<QString> changed_;
    int kept_ = 0;
};
