#pragma once

#include "protocol/ClientState.h"
#include "protocol/Dispatch.h"
#include "protocol/Errors.h"

#include <QStringList>

// Records every effect of the dispatcher as one line of text, in order.
class RecordingHost : public DispatchHost {
public:
    ClientState st;
    QStringList log;
    QStringList privateMessages;   // "sender|text" of every private message to the user
    bool timeOnChat = true, privateChat = false, pMessage = true, serverNews = true, sendWeWrite = true;
    bool rowUpdateThrows = false;

    ClientState &state() override { return st; }
    DispatchOptions dispatchOptions() const override
    {
        return {timeOnChat, privateChat, pMessage, serverNews, sendWeWrite};
    }
    void sendMain(const QString &u) override { log << QStringLiteral("send:") + u; }
    void messageBox(BoxKind k, const QString &c, const QString &t) override
    {
        static const char *kinds[] = {"plain", "info", "warning", "error"};
        log << QStringLiteral("box:%1|%2|%3").arg(QLatin1String(kinds[int(k)]), c, t);
    }
    void topLevelError(const QString &t) override { log << QStringLiteral("error:") + t; }
    void appendNotice(NoticeKind k, const QString &t) override
    {
        // The colours the window gives the kinds.
        log << QStringLiteral("line:%1|%2").arg(t, k == NoticeKind::Server ? QStringLiteral("#ff0000") : QStringLiteral("#0000ff"));
    }
    void renderLine(const QString &l) override { log << QStringLiteral("render:") + l; }
    void scrollToEnd() override { log << QStringLiteral("scroll"); }
    void playSound(platform::SoundEvent e) override { log << QStringLiteral("sound:") + platform::soundFile(e).section(u'/', -1); }
    void requestQuit() override { log << QStringLiteral("quit"); }
    void rebuildRoster(const QString &b) override { log << QStringLiteral("roster:") + b; }
    void updateRosterRow(const QString &b) override
    {
        log << QStringLiteral("row:") + b;
        QString rest = b;
        const QString index = wire::takePipeField(rest);
        if (!wire::parseDecimal(index))
            throw InvalidInteger{index};
    }
    void countBan() override { log << QStringLiteral("countBan"); }
    void banForever() override { log << QStringLiteral("banForever"); }
    void liftBan() override { log << QStringLiteral("liftBan"); }
    void startTimedBan(qint64 ms) override { log << QStringLiteral("timedBan:%1").arg(ms); }
    void showId(const QString &id) override { log << QStringLiteral("id:") + id; }
    void showFileOffer(const QString &t) override { log << QStringLiteral("offer:") + t; }
    void flashTaskbarIfInactive() override { log << QStringLiteral("flash"); }
    void focusPaneIfInputHasText() override { log << QStringLiteral("focus"); }
    void showTypingNotice(const QString &n) override { log << QStringLiteral("typing:") + n; }
    void hideTypingNotice() override { log << QStringLiteral("hideTyping"); }
    void showPrivatePopup(const QString &s, const QString &t) override { log << QStringLiteral("popup:%1|%2").arg(s, t); }
    void showNews(const QString &t) override { log << QStringLiteral("news:") + t; }
    void privateMessageReceived(const QString &s, const QString &t, bool quiet) override
    {
        privateMessages << s + u'|' + t + (quiet ? QStringLiteral("|quiet") : QString());
    }
};
