#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>

class ClientLink;

// Wakes links after the pause between two units. Every link rests for the same time, so the
// resting links form a queue in order of waking and one timer serves all of them.
class UnitPacer : public QObject
{
public:
    explicit UnitPacer(int gapMs, QObject *parent = nullptr);

    void restThenResume(ClientLink *link);
    int gapMs() const { return gapMs_; }

private:
    void wakeDue();
    void armTimer();

    struct Resting {
        qint64 dueMs;
        QPointer<ClientLink> link;
    };
    std::deque<Resting> resting_;
    QTimer timer_;
    QElapsedTimer clock_;
    int gapMs_;
};
