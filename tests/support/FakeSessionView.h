#pragma once

#include "session/SessionView.h"

#include <QFile>
#include <QStringList>

#include <functional>

// A session's view without widgets: keeps the last value of everything shown, records the
// lines, notices, boxes and sounds, and answers the questions as the test set it up.
class FakeSessionView : public SessionView {
public:
    ConnectionUi ui;
    StatusStrip strip;
    QStringList strips; // every status text, in order
    QString status;
    int statusImage = 3;
    BanDisplay ban;
    QString typing;
    QString nick, id, host, portText;
    QStringList lines;   // "public|…" / "private|…"
    QStringList notices; // "server|…" / "service|…" / "local|…"
    QStringList boxes;   // "caption|text"
    QStringList sounds;
    QStringList popups, news;
    QStringList privateMessages;    // "public|sender|text" / "private|sender|text", "|quiet" added
    QList<InformerState> informers; // every informer shown
    QList<QUrl> opened;             // every web address asked for
    int inputCleared = 0;
    int selectedRow = -1; // of the user list
    bool quitAsked = false;

    // Runs while a box is "open", as the event loop of a modal box would: units go on arriving.
    std::function<void(const QString &caption, const QString &text)> whileBoxOpen;

    ConnectionRequest answer; // what the connection dialog gives back
    // Every two-button question, "caption|text|accept button", and what it is answered.
    QStringList choices;
    std::function<bool(const QString &caption, const QString &text)> chooser;
    QString nickAnswer; // of the nick dialog
    // Every password question, and how it is answered (cancelled when not set).
    QList<PasswordRequest> passwordRequests;
    std::function<PasswordAnswer(const PasswordRequest &)> passwordAnswerer;
    // The history file as this view keeps it: a first line of its own, the lines, and a last
    // line of its own, so that a file cut short is told from a whole one (as an RTF file
    // lacks its closing brace).
    static constexpr const char *kHistoryMark = "fake history";
    static constexpr const char *kHistoryEnd = "end of fake history";
    static QByteArray historyBytes(const QStringList &lines)
    {
        return (QStringList{QLatin1String(kHistoryMark)} + lines + QStringList{QLatin1String(kHistoryEnd)})
            .join(u'\n')
            .toUtf8();
    }
    QStringList loaded; // the lines of the last history read

    void connectionUiChanged(const ConnectionUi &u) override { ui = u; }
    void statusStripChanged(const StatusStrip &s) override
    {
        strip = s;
        strips << s.text;
    }
    void statusButtonChanged(const QString &s, int image) override
    {
        status = s;
        statusImage = image;
    }
    void banDisplayChanged(const BanDisplay &b) override { ban = b; }
    void typingNoticeChanged(const QString &n) override { typing = n; }
    void nickChanged(const QString &n) override { nick = n; }
    void idChanged(const QString &i) override { id = i; }
    void connectionTargetChanged(const QString &h, const QString &p) override
    {
        host = h;
        portText = p;
    }
    void renderLine(ConversationPane pane, const QString &line) override
    {
        lines << (pane == ConversationPane::Private ? QStringLiteral("private|") : QStringLiteral("public|")) + line;
    }
    void appendNotice(NoticeKind kind, const QString &text) override
    {
        static const char *kinds[] = {"server|", "service|", "local|"};
        notices << QLatin1String(kinds[int(kind)]) + text;
    }
    void scrollToEnd() override {}
    void clearInput() override { ++inputCleared; }
    void focusInput() override {}
    void focusConversation() override {}
    void focusConversationIfTyping() override {}
    void showBox(BoxKind, const QString &caption, const QString &text) override
    {
        boxes << caption + u'|' + text;
        if (whileBoxOpen)
            whileBoxOpen(caption, text);
    }
    QString askText(const QString &, const QString &, const QString &defaultText) override
    {
        return nickAnswer.isNull() ? defaultText : nickAnswer;
    }
    ConnectionRequest requestConnection() override { return answer; }
    bool askChoice(BoxKind, const QString &caption, const QString &text, const QString &accept, const QString &) override
    {
        choices << caption + u'|' + text + u'|' + accept;
        return chooser && chooser(caption, text);
    }
    bool loadHistory(const QString &path) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QStringList read = QString::fromUtf8(f.readAll()).split(u'\n');
        if (read.size() < 2 || read.first() != QLatin1String(kHistoryMark) || read.last() != QLatin1String(kHistoryEnd))
            return false;
        loaded = read.mid(1, read.size() - 2);
        return true;
    }
    platform::Result<> saveHistory(const QString &path) override
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return platform::failure(f.errorString());
        f.write(historyBytes(lines));
        return {};
    }
    void playSound(platform::SoundEvent e) override { sounds << platform::soundFile(e).section(u'/', -1); }
    void flashTaskbar() override {}
    void showPrivatePopup(const QString &s, const QString &t) override { popups << s + u'|' + t; }
    void privateMessageArrived(const QString &s, const QString &t, ConversationPane pane, bool quiet) override
    {
        privateMessages << (pane == ConversationPane::Private ? QStringLiteral("private|") : QStringLiteral("public|")) + s
                               + u'|' + t + (quiet ? QStringLiteral("|quiet") : QString());
    }
    void showNews(const QString &t) override { news << t; }
    int selectedUserRow() const override { return selectedRow; }
    void quit() override { quitAsked = true; }
    void showInformer(const InformerState &i) override { informers << i; }
    void openWebAddress(const QUrl &url) override { opened << url; }
    PasswordAnswer askPassword(const PasswordRequest &request) override
    {
        passwordRequests << request;
        return passwordAnswerer ? passwordAnswerer(request) : PasswordAnswer{};
    }
    // Among the lines, where it stands in the public pane.
    void showDivider(const QString &text) override { lines << QStringLiteral("divider|") + text; }
};
