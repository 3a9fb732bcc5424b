#pragma once

#include "protocol/Dispatch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Keeps a flood of notices from burying the user under stacked modal boxes: one box per
// caption is open at a time; later boxes of that caption wait in order and open when it
// closes. A waiting box equal to the one queued last is not queued twice, and at most
// kMaxWaiting wait per caption; beyond that the oldest waiting box gives way. Boxes of
// different captions still open inside each other, as units arrive.
class BoxQueue {
public:
    struct Box {
        BoxKind kind;
        QString caption;
        QString text;
        bool operator==(const Box &) const = default;
    };
    static constexpr int kMaxWaiting = 20;

    // True: show it now (and call closed() after). False: it waits or was merged.
    bool admit(const Box &box);
    // The box of this caption was closed: the next one to show, if any.
    std::optional<Box> closed(const QString &caption);
    int waiting(const QString &caption) const;
    int dropped() const { return m_dropped; }

private:
    QHash<QString, QList<Box>> m_waiting;
    QHash<QString, bool> m_open;
    int m_dropped = 0;
};
