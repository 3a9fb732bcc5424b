#pragma once

#include "platform/Result.h"
#include "platform/Sound.h"
#include "wire/Wire.h"

#include <QList>
#include <QString>
#include <QTime>

#include <variant>

enum class BoxKind { Plain,
                     Information,
                     Warning,
                     Error };

// A notice line in the public pane. The view picks the colour: red for the server's lines,
// blue for the client's own. A local notice is about this run of this program only (a
// failure on this machine, a damaged file); it is shown but never saved with the history.
enum class NoticeKind { Server,
                        Service,
                        Local };

// What the user's options decide about the incoming units, read when a unit is handled.
struct DispatchOptions {
    bool timeStamps = true;    // received lines carry the time
    bool privatePane = false;  // private messages go to their own pane
    bool privatePopup = true;  // a private message shows the pop-up
    bool serverNews = true;    // the server's news is shown
    bool typingNotices = true; // "typing" notices from others are shown
};

// What the reading of a unit depends on besides the unit, taken as it arrives. Only the
// decisions made before anything of the unit has been shown use it (who a private message or
// a typing notice is for, the line formats); whatever is needed after a box, which may stay
// open while other units change the session, is named in the effect and looked up by the
// session when it applies it.
struct DispatchSnapshot {
    QString ownNick;
    QString ownStatus;
    DispatchOptions options;
};

// What a chat line is, beside how it reads: the conversation archive and the mentions of the
// own nick go by who wrote it and what, never by the line's layout.
enum class LineKind { Public,
                      Private };
struct LineSource {
    LineKind kind = LineKind::Public;
    QString sender;
    QString text; // the message alone: no sender, no time
    bool operator==(const LineSource &) const = default;
};

// The effects of one unit, each a plain value. The session applies them in order.
namespace effect {

// Opens a modal box; the effects after it apply once it is closed.
struct Box {
    BoxKind kind;
    QString caption;
    QString text;
    bool operator==(const Box &) const = default;
};
struct Notice {
    NoticeKind kind;
    QString text;
    bool operator==(const Notice &) const = default;
};
// A chat line, into the pane that the options and the "Личное сообщение" box choose then.
struct RenderLine {
    QString line;
    LineSource source;
    bool operator==(const RenderLine &) const = default;
};
struct ScrollToEnd {
    bool operator==(const ScrollToEnd &) const = default;
};
// Played only if the sound options allow it then.
struct Sound {
    platform::SoundEvent event;
    bool operator==(const Sound &) const = default;
};
struct FlashTaskbar {
    bool operator==(const FlashTaskbar &) const = default;
};
// The input box holds text: the conversation takes the focus.
struct FocusPaneIfTyping {
    bool operator==(const FocusPaneIfTyping &) const = default;
};
// The login reply, built from the connection record as it is then.
struct SendLoginReply {
    bool operator==(const SendLoginReply &) const = default;
};
// "#R" with the version of the connection record.
struct SendVersionReply {
    bool operator==(const SendVersionReply &) const = default;
};
// The quit takes effect once control is back in the event loop; the effects after it apply.
struct RequestQuit {
    bool operator==(const RequestQuit &) const = default;
};
// The user list from a "#U" body, with its sound and the record box.
struct RebuildRoster {
    QString body;
    bool operator==(const RebuildRoster &) const = default;
};
// A row that does not exist is left alone.
struct UpdateRow {
    wire::RowUpdate update;
    bool operator==(const UpdateRow &) const = default;
};
// Id := id, shown as "Ваш ID:".
struct SetId {
    QString id;
    bool operator==(const SetId &) const = default;
};
// OfferSender and OfferRecipient are replaced whoever the offer is for; the file panel shows
// it only when the recipient is the own nick then.
struct FileOffer {
    QString sender;
    QString recipient;
    bool operator==(const FileOffer &) const = default;
};
// BanCount + 1. Fails when BanCount is not a decimal integer then, which ends the unit.
struct CountBan {
    bool operator==(const CountBan &) const = default;
};
struct BanForever {
    bool operator==(const BanForever &) const = default;
};
struct LiftBan {
    bool operator==(const LiftBan &) const = default;
};
struct TimedBan {
    qint64 ms;
    bool operator==(const TimedBan &) const = default;
};
struct HideTypingNotice {
    bool operator==(const HideTypingNotice &) const = default;
};
struct ShowTypingNotice {
    QString nick;
    bool operator==(const ShowTypingNotice &) const = default;
};
// A private message to the user has been shown, whatever the pop-up's option (the tray's
// unread mark and the desktop notification). `quiet`: the user is not to be disturbed, the
// message is only marked unread.
struct PrivateMessageReceived {
    QString sender;
    QString text;
    bool quiet;
    bool operator==(const PrivateMessageReceived &) const = default;
};
struct PrivatePopup {
    QString sender;
    QString text;
    bool operator==(const PrivatePopup &) const = default;
};
struct News {
    QString text;
    bool operator==(const News &) const = default;
};
// The handling of the unit ends here with this top-level error; what came before it stays.
struct Stop {
    QString error;
    bool operator==(const Stop &) const = default;
};

} // namespace effect

using DispatchEffect =
    std::variant<effect::Box, effect::Notice, effect::RenderLine, effect::ScrollToEnd, effect::Sound,
                 effect::FlashTaskbar, effect::FocusPaneIfTyping, effect::SendLoginReply, effect::SendVersionReply,
                 effect::RequestQuit, effect::RebuildRoster, effect::UpdateRow, effect::SetId, effect::FileOffer,
                 effect::CountBan, effect::BanForever, effect::LiftBan, effect::TimedBan, effect::HideTypingNotice,
                 effect::ShowTypingNotice, effect::PrivateMessageReceived, effect::PrivatePopup, effect::News,
                 effect::Stop>;
using DispatchPlan = QList<DispatchEffect>;

// Whatever applies the effects: the chat session; tests and fuzzers have their own.
class DispatchHost {
public:
    virtual ~DispatchHost() = default;
    // Carries out one effect. A box returns only when closed, and other units are handled
    // meanwhile (their own plans, applied inside this call). A failure ends the unit: its
    // text goes to the top-level error display as a Stop.
    virtual platform::Result<> apply(const DispatchEffect &effect) = 0;
};

// The caption of plain boxes and of the top-level error display.
inline constexpr QStringView kApplicationTitle = u"Zarnik Client";
// The project's web site named in the new-version notice.
inline constexpr QStringView kProjectSiteHost = u"zarnik-chat.ru";

// 9:5:3 for 09:05:03.
QString timeStamp(const QTime &t);
QString publicLine(const QString &sender, const QString &text, const QString &stamp, bool timeOnChat);
QString privateLine(const QString &sender, const QString &text, const QString &stamp, bool privateChat,
                    bool timeOnChat);
// The user's own private message as it went out: the line of a received one, with the
// recipient named, since the server sends the sender no copy.
QString ownPrivateLine(const QString &ownNick, const QString &recipient, const QString &text, const QString &stamp,
                       bool privateChat, bool timeOnChat);

// One read of the main connection: the four cases that exclude each other ("#U", "#M", "#N",
// "#P"), or else the notice tests in their fixed order, each on the text the earlier ones left.
DispatchPlan planMainUnit(const QString &unit, const DispatchSnapshot &snapshot, const QTime &now);
// One read of the side connection.
DispatchPlan planSideUnit(const QString &unit, const DispatchSnapshot &snapshot);

// Applies the plan's effects in order, until a Stop or a failure.
void applyPlan(DispatchHost &host, DispatchPlan plan);
