#pragma once

#include "platform/Sound.h"

#include <QString>
#include <QTime>

struct ClientState;

enum class BoxKind { Plain, Information, Warning, Error };

// A notice line in the public pane. The view picks the colour: red for the server's lines,
// blue for the client's own. A local notice is about this run of this program only (a
// failure on this machine, a damaged file); it is shown but never saved with the history.
enum class NoticeKind { Server, Service, Local };

// What the user's options decide about the incoming units, read when a unit is handled.
struct DispatchOptions {
    bool timeStamps = true;      // received lines carry the time
    bool privatePane = false;    // private messages go to their own pane
    bool privatePopup = true;    // a private message shows the pop-up
    bool serverNews = true;      // the server's news is shown
    bool typingNotices = true;   // "typing" notices from others are shown
};

// What handling an incoming unit does to the rest of the program. The chat session
// implements it; tests fake it. A box is modal: it may return only when closed, and
// other units may be handled meanwhile, so the dispatcher holds nothing across it.
class DispatchHost {
public:
    virtual ~DispatchHost() = default;

    virtual ClientState &state() = 0;
    virtual DispatchOptions dispatchOptions() const = 0;

    virtual void sendMain(const QString &unit) = 0;
    virtual void messageBox(BoxKind kind, const QString &caption, const QString &text) = 0;
    virtual void topLevelError(const QString &text) = 0;
    virtual void appendNotice(NoticeKind kind, const QString &text) = 0;
    virtual void renderLine(const QString &line) = 0;
    virtual void scrollToEnd() = 0;
    virtual void playSound(platform::SoundEvent event) = 0;
    virtual void requestQuit() = 0;

    // Roster and ban; the row update and the ban count may throw InvalidInteger.
    virtual void rebuildRoster(const QString &body) = 0;
    virtual void updateRosterRow(const QString &body) = 0;
    virtual void countBan() = 0;
    virtual void banForever() = 0;
    virtual void liftBan() = 0;
    virtual void startTimedBan(qint64 ms) = 0;

    virtual void showId(const QString &id) = 0;
    virtual void showFileOffer(const QString &offerText) = 0;
    virtual void flashTaskbarIfInactive() = 0;
    virtual void focusPaneIfInputHasText() = 0;
    virtual void showTypingNotice(const QString &nick) = 0;
    virtual void hideTypingNotice() = 0;
    virtual void showPrivatePopup(const QString &sender, const QString &text) = 0;
    // A private message to the user has been shown, whatever the pop-up's option (the tray's
    // unread mark and the desktop notification). `quiet`: the user is not to be disturbed,
    // the message is only marked unread.
    virtual void privateMessageReceived(const QString &sender, const QString &text, bool quiet) = 0;
    virtual void showNews(const QString &text) = 0;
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

// One read of the main connection.
void dispatchMainUnit(DispatchHost &host, const QString &unit, const QTime &now);
// One read of the side connection.
void dispatchSideUnit(DispatchHost &host, const QString &unit);
