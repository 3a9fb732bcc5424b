#include "platform/Pause.h"

#include <QEventLoop>
#include <QTimer>

namespace platform {

void pauseHandlingEvents(int ms, const std::function<bool()> &done)
{
    if (done && done())
        return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (ms >= 0)
        deadline.start(ms);
    QTimer poll;
    if (done) {
        // The condition is set by handlers that run inside this loop; checking it on a short
        // period keeps the wait cheap and needs no signal from each of them.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(10);
    }
    loop.exec();
}

} // namespace platform
