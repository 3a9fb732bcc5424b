#include "roster/Presence.h"

#include "wire/Wire.h"

#include <limits>

const QList<StatusCommand> &statusCommands()
{
    static const QList<StatusCommand> commands = [] {
        using namespace wire;
        auto command = [](QStringView status, const char *dropDown, const char *mainMenu, bool separator) {
            return StatusCommand{status.toString(), status.toString(), statusImageIndex(status),
                                 QString::fromLatin1(dropDown), QString::fromLatin1(mainMenu), separator};
        };
        return QList<StatusCommand>{
            command(kStatusOnline, "N24", "N24", false),
            command(kStatusFreeForChat, "N31", "N31", false),
            command(kStatusAway, "N25", "N25", false),
            command(kStatusNotAvailable, "N26", "N26", false),
            command(kStatusDoNotDisturb, "N34", "N36", false),
            command(kStatusOffline, "N28", "", true),
        };
    }();
    return commands;
}

StatusApply statusApply(const StatusCommand &command)
{
    return {command.status, command.image, command.status == wire::kStatusOffline};
}

StatusApply statusApply(QStringView statusName)
{
    return {statusName.toString(), wire::statusImageIndex(statusName), statusName == wire::kStatusOffline};
}

void applyStatus(ClientState &state, const StatusApply &apply) { state.Status = apply.status; }

platform::Result<int> ownRow(const ClientState &state)
{
    const platform::Result<qint64> row = wire::integerValue(state.Id);
    if (!row)
        return platform::failure(row.error());
    // Outside int no row exists; -1 says so without wrapping to a real row.
    return *row >= 0 && *row <= std::numeric_limits<int>::max() ? int(*row) : -1;
}

bool autoTickApplies(bool autostatusOption, bool connected) { return autostatusOption && connected; }

bool activationRestoresOnline(bool autostatusOption, const QString &status, bool connected)
{
    return autostatusOption && connected
           && (status == wire::kStatusAway || status == wire::kStatusNotAvailable);
}

int autoIntervalMs(int minutes)
{
    if (minutes <= 0)
        return 0;
    const qint64 ms = qint64(minutes) * 60000;
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(ms);
}
