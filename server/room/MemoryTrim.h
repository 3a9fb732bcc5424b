#pragma once

#include <QtGlobal>

// When the server gives memory back. Closed connections, forgotten budgets and old user lists
// leave their room in the tables and with the allocator; it is handed back once things are
// calm, at most every kGapMs and only once something was freed since the last time: giving
// it back costs time that a server under pressure needs for its users.
class MemoryTrim {
public:
    static constexpr qint64 kGapMs = 2000;

    // Something was freed: a connection, a budget, a user list that has gone out.
    void freed(qint64 count = 1) { freed_ += count; }
    bool due(qint64 nowMs, bool pressed) const { return freed_ > 0 && !pressed && nowMs - lastMs_ >= kGapMs; }
    // The tables have been shrunk; this hands the allocator's free pages back to the system.
    void done(qint64 nowMs);

    // A hash table of Qt's that holds far more room than entries gives the rest back.
    template <typename Table>
    static void shrink(Table &table)
    {
        if (table.capacity() > 4 * table.size() + 64)
            table.squeeze();
    }

private:
    qint64 freed_ = 0;
    qint64 lastMs_ = 0;
};
