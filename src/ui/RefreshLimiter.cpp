#include "ui/RefreshLimiter.h"

RefreshLimiter::RefreshLimiter(std::function<void()> apply, QObject *parent)
    : QObject(parent), m_apply(std::move(apply))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RefreshLimiter::apply);
}

void RefreshLimiter::changed()
{
    if (m_timer.isActive())
        return; // the waiting refresh will show this value too
    if (!m_sinceApplied.isValid() || m_sinceApplied.elapsed() >= kIntervalMs) {
        apply();
        return;
    }
    m_timer.start(int(kIntervalMs - m_sinceApplied.elapsed()));
}

void RefreshLimiter::flush() { apply(); }

void RefreshLimiter::apply()
{
    m_timer.stop();
    m_sinceApplied.start();
    m_apply();
}
