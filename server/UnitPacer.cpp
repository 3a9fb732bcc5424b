#include "UnitPacer.h"

#include "ClientLink.h"

UnitPacer::UnitPacer(int gapMs, QObject *parent)
    : QObject(parent), gapMs_(gapMs)
{
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &UnitPacer::wakeDue);
}

void UnitPacer::restThenResume(ClientLink *link)
{
    resting_.push_back({clock_.elapsed() + gapMs_, link});
    if (!timer_.isActive())
        armTimer();
}

void UnitPacer::wakeDue()
{
    const qint64 now = clock_.elapsed();
    // Links woken here may rest again at once; they go to the back with a later time, so the
    // loop ends.
    while (!resting_.empty() && resting_.front().dueMs <= now) {
        const QPointer<ClientLink> link = resting_.front().link;
        resting_.pop_front();
        if (link)
            link->resume();
    }
    armTimer();
}

void UnitPacer::armTimer()
{
    if (resting_.empty())
        return;
    const qint64 wait = resting_.front().dueMs - clock_.elapsed();
    timer_.start(int(std::max<qint64>(0, wait)));
}
