#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Shows the latest of a stream of display changes at most once per interval: the first at
// once, those that follow within the interval together at its end. A stop-and-wait transfer
// reports its progress hundreds of times a second; laying out and drawing each report would
// slow the transfer down, and no eye would see them.
class RefreshLimiter : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 40;

    // `apply` puts the latest value on screen; the owner keeps that value.
    RefreshLimiter(std::function<void()> apply, QObject *parent);

    // The value changed: it is shown now or at the end of the interval.
    void changed();
    // The value is shown now, whenever it was last shown.
    void flush();
    bool pending() const { return m_timer.isActive(); }

private:
    void apply();

    std::function<void()> m_apply;
    QTimer m_timer;
    QElapsedTimer m_sinceApplied;
};
