// Feeds arbitrary units into both read handlers. The host behind them is the real core
// (user list, chat ban, connection record); boxes, panes and sockets are counted, not shown.
#include "platform/Codec.h"
#include "protocol/ClientState.h"
#include "protocol/Dispatch.h"
#include "protocol/Errors.h"
#include "roster/ChatBan.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzHost : public DispatchHost {
public:
    ClientState st;
    RosterModel roster;
    ChatBan ban{st};
    qint64 effects = 0;

    FuzzHost() { st.Nick = QStringLiteral("Anna"); }
    ClientState &state() override { return st; }
    DispatchOptions dispatchOptions() const override
    {
        DispatchOptions o;
        o.privatePane = effects % 2;
        return o;
    }
    void sendMain(const QString &) override { ++effects; }
    void messageBox(BoxKind, const QString &, const QString &) override { ++effects; }
    void topLevelError(const QString &) override { ++effects; }
    void appendNotice(NoticeKind, const QString &) override { ++effects; }
    void renderLine(const QString &) override { ++effects; }
    void scrollToEnd() override {}
    void playSound(platform::SoundEvent) override {}
    void requestQuit() override { ++effects; }
    void rebuildRoster(const QString &body) override
    {
        const RebuildResult r = roster.rebuild(body);
        applyRebuild(st, r);
        checkRecord(st, r.rows);
    }
    void updateRosterRow(const QString &body) override { roster.updateRow(body); }
    void countBan() override
    {
        if (ban.countBan())
            refreshInfo(st, roster);
    }
    void banForever() override { ban.banForever(); }
    void liftBan() override { ban.lift(); }
    void startTimedBan(qint64 ms) override
    {
        ban.startTimed(ms);
        // A bounded countdown: a huge length must not make the fuzzer spin.
        for (int i = 0; i < 50 && ban.tick() == false && ban.timerRunning(); ++i) {
        }
    }
    void showId(const QString &) override {}
    void showFileOffer(const QString &) override { ++effects; }
    void flashTaskbarIfInactive() override {}
    void focusPaneIfInputHasText() override {}
    void showTypingNotice(const QString &) override {}
    void hideTypingNotice() override {}
    void showPrivatePopup(const QString &, const QString &) override {}
    void privateMessageReceived(const QString &, const QString &, bool) override {}
    void showNews(const QString &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzHost host;  // state carries over from unit to unit, as in a session
    const QString unit = codec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    dispatchMainUnit(host, unit, QTime(12, 34, 56));
    dispatchSideUnit(host, unit);
    updateBanText(host.st);
    // The user list holds what one "#U" listed, so it never has more rows than the longest
    // unit so far had characters (the list carries over until the next "#U").
    static size_t longest = 0;
    longest = std::max(longest, size);
    if (host.roster.rowCount() > int(longest) + 1)
        std::abort();
    return 0;
}
