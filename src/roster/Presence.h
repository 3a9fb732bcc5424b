#pragma once

#include "platform/Result.h"
#include "protocol/ClientState.h"

#include <QList>
#include <QString>
#include <QStringView>

// The status commands and the auto-status rules. Applying a status is: Status := status, the
// status button shows caption and picture, the own row (index Id) gets the picture, for
// "Отключен" the disconnect command runs, then RefreshInfo.

struct StatusCommand {
    QString caption;         // menu text
    QString status;          // status name sent to the server
    int image;               // status picture index
    QString dropDownControl; // control name of the status button's drop-down item
    QString mainMenuControl; // control name in "Чат" / "Статус", empty when not in that menu
    bool separatorBefore;    // in the drop-down
};

// In the order of the status button's drop-down menu.
const QList<StatusCommand> &statusCommands();

struct StatusApply {
    QString status;
    int image;
    bool disconnect; // "Отключен": run the disconnect command before RefreshInfo
};

StatusApply statusApply(const StatusCommand &command);
// A status name (one of the six) with its picture; an unknown name gets picture -1.
StatusApply statusApply(QStringView statusName);

// Step 1 of applying a status: only Status changes in ClientState.
void applyStatus(ClientState &state, const StatusApply &apply);

// The own row for step 3 (a row that does not exist is skipped by the model; -1 names none).
// Fails when Id is not a decimal integer, which ends the command after the status and the
// button have changed.
platform::Result<int> ownRow(const ClientState &state);

// A tick of TimerAutoAway ("Отошёл") or TimerAutoNA ("Недоступен") applies its status only
// with the option on and the main connection open; the status in force is not looked at.
bool autoTickApplies(bool autostatusOption, bool connected);
// Activation of the main window (after stopping both timers) applies "Онлайн" when this holds.
bool activationRestoresOnline(bool autostatusOption, const QString &status, bool connected);

// The timer interval for an option in minutes. 0 (also for zero or negative minutes) means
// "stopped": the timer is enabled by deactivation as usual but must not run while its
// interval is 0, and runs again once the interval becomes non-zero while still enabled.
// Values beyond int milliseconds are cut to INT_MAX.
int autoIntervalMs(int minutes);
// Whether the QTimer behind an auto-status timer should be active.
inline bool autoTimerRuns(bool enabled, int intervalMs) { return enabled && intervalMs > 0; }
