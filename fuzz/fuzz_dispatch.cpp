// Feeds arbitrary units into both readers and applies their effects to the real core (user
// list, chat ban, connection record); boxes, panes and sockets are counted, not shown. A plan
// may stop only at its end.
#include "protocol/ClientState.h"
#include "protocol/Dispatch.h"
#include "roster/ChatBan.h"
#include "roster/RosterModel.h"
#include "roster/RosterRules.h"
#include "wire/Codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

template <class... Apply>
struct Overloaded : Apply... {
    using Apply::operator()...;
};
template <class... Apply>
Overloaded(Apply...) -> Overloaded<Apply...>;

class FuzzHost : public DispatchHost {
public:
    ClientState st;
    RosterModel roster;
    ChatBan ban{st};
    qint64 effects = 0;

    FuzzHost() { st.Nick = QStringLiteral("Anna"); }

    DispatchSnapshot snapshot() const
    {
        DispatchSnapshot s{st.Nick, st.Status, {}};
        s.options.privatePane = effects % 2;
        return s;
    }

    platform::Result<> apply(const DispatchEffect &effect) override
    {
        using namespace effect;
        ++effects;
        return std::visit(
            Overloaded{
                [this](const RebuildRoster &e) -> platform::Result<> {
                    const RebuildResult r = roster.rebuild(e.body);
                    applyRebuild(st, r);
                    (void)checkRecord(st, r.rows);
                    return {};
                },
                [this](const UpdateRow &e) -> platform::Result<> {
                    roster.updateRow(e.update);
                    return {};
                },
                [this](const SetId &e) -> platform::Result<> {
                    st.Id = e.id;
                    return {};
                },
                [this](const FileOffer &e) -> platform::Result<> {
                    st.OfferSender = e.sender;
                    st.OfferRecipient = e.recipient;
                    return {};
                },
                [this](const CountBan &) -> platform::Result<> {
                    const platform::Result<> counted = ban.countBan();
                    if (counted)
                        (void)refreshInfo(st, roster);
                    return counted;
                },
                [this](const BanForever &) -> platform::Result<> {
                    ban.banForever();
                    return {};
                },
                [this](const LiftBan &) -> platform::Result<> {
                    ban.lift();
                    return {};
                },
                [this](const TimedBan &e) -> platform::Result<> {
                    ban.startTimed(e.ms);
                    // A bounded countdown: a huge length must not make the fuzzer spin.
                    for (int i = 0; i < 50 && !ban.tick() && ban.timerRunning(); ++i) {
                    }
                    return {};
                },
                [this](const SendLoginReply &) -> platform::Result<> {
                    (void)wire::loginReply(st.loginFields());
                    return {};
                },
                [](const auto &) -> platform::Result<> { return {}; },
            },
            effect);
    }
};

void checkStopsOnlyAtTheEnd(const DispatchPlan &plan)
{
    for (qsizetype at = 0; at + 1 < plan.size(); ++at)
        if (std::holds_alternative<effect::Stop>(plan.at(at)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzHost host; // state carries over from unit to unit, as in a session
    const QString unit = codec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const DispatchPlan main = planMainUnit(unit, host.snapshot(), QTime(12, 34, 56));
    checkStopsOnlyAtTheEnd(main);
    applyPlan(host, main);
    const DispatchPlan side = planSideUnit(unit, host.snapshot());
    checkStopsOnlyAtTheEnd(side);
    applyPlan(host, side);
    updateBanText(host.st);
    // The user list holds what one "#U" listed, so it never has more rows than the longest
    // unit so far had characters (the list carries over until the next "#U").
    static size_t longest = 0;
    longest = std::max(longest, size);
    if (host.roster.rowCount() > int(longest) + 1)
        std::abort();
    return 0;
}
