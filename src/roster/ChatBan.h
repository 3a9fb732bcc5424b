#pragma once

#include "platform/Result.h"
#include "protocol/ClientState.h"

#include <QtGlobal>

// The chat ban: the Banned flag in ClientState, the countdown bar and the countdown timer.
// The chat session shows bar() through its view (ProgressBarBan), runs TimerBan (100 ms) while
// timerRunning(), calls tick() on each timer tick, and runs RefreshInfo whenever an operation
// returns true.
//
// BanText is not touched here: only updateBanText() copies Banned into it, so a report made in the
// same handler as a change still carries the ban text from before the change.
class ChatBan {
public:
    static constexpr int kTickMs = 100;

    // The bar's minimum is always 0; the values fit a QProgressBar.
    struct Bar {
        int maximum = 0;
        int position = 0;
        bool visible = false;
    };

    explicit ChatBan(ClientState &state) : m_state(state) {}

    const Bar &bar() const { return m_bar; }
    // Start TimerBan when this becomes true while it is stopped; a running timer keeps its
    // phase (a new "#B" during a countdown only moves the position).
    bool timerRunning() const { return m_timerRunning; }
    // BanImage is shown exactly while connected and banned.
    bool iconVisible(bool connected) const { return connected && m_state.Banned; }

    // "Ban": BanCount + 1 in decimal, then RefreshInfo. Fails (BanCount unchanged, nothing to
    // report) when BanCount is not a decimal integer. Does not ban.
    platform::Result<> countBan();
    // "BanAllTime": Banned only; no bar, no timer, no report. A countdown that is running
    // goes on and lifts this ban when it ends.
    void banForever();
    // "UnBan".
    bool lift();
    // "#B": a timed ban of `ms` milliseconds. The protocol never sends a negative length; one
    // is taken as 0, i.e. the ban ends at the first tick. A length beyond int (about 24 days)
    // is cut to INT_MAX, the most a progress bar and BanLength hold.
    bool startTimed(qint64 ms);
    // One tick of TimerBan: the bar goes down by 100, not below 0; on reaching 0 the ban ends.
    // A tick while the timer is stopped does nothing.
    bool tick();
    // The bar is hidden, but a running countdown goes on.
    void connectionClosed();

private:
    ClientState &m_state;
    Bar m_bar;
    bool m_timerRunning = false;
};

// BanText := "Да" while Banned, else "Нет" (what the classic client's 100 ms TimerCheck did).
void updateBanText(ClientState &state);
