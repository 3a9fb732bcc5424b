#pragma once

#include "directory/InformerView.h"
#include "platform/Result.h"
#include "platform/Sound.h"
#include "protocol/Dispatch.h"
#include "roster/ChatBan.h"

#include <QString>

// Whether what the user writes travels protected: shown in the status strip and "Сведения".
enum class Protection {
    None,        // no connection
    Protected,   // the second protocol, inside TLS 1.3
    Unprotected, // the legacy protocol, in the clear
};

// The words for it, as the status strip and "Сведения" show them.
QString protectionText(Protection protection);

// The connection's controls as one value: the session works it out from its state and hands
// it over whenever it changes.
struct ConnectionUi {
    bool connectEnabled = true;     // "Подключиться"
    bool disconnectEnabled = false; // "Отключиться"
    bool chatting = false;          // the emoticon bar and the status button
    bool open = false;              // the nick label and "Изменить ник"
    Protection protection = Protection::None;
    bool operator==(const ConnectionUi &) const = default;
};

// The strip at the bottom: the steps of connecting.
struct StatusStrip {
    bool visible = false;
    QString text;
    int progress = 0;
    bool progressVisible = false;
    bool operator==(const StatusStrip &) const = default;
};

// The ban marks beside the status button.
struct BanDisplay {
    bool icon = false; // "У вас бан чата"
    ChatBan::Bar bar;
    bool operator==(const BanDisplay &o) const
    {
        return icon == o.icon && bar.maximum == o.bar.maximum && bar.position == o.bar.position
               && bar.visible == o.bar.visible;
    }
};

// What the connection dialog gave back. Nick and address count even when it was cancelled.
struct ConnectionRequest {
    bool accepted = false;
    QString host;
    QString portText;
    QString nick;
};

enum class ConversationPane { Public,
                              Private };

// The password of a registered nick, asked for: to log in with it, or (twice, `newPassword`)
// to register the nick in use.
struct PasswordRequest {
    QString server; // "host:port", as the user named it
    QString nick;
    QString reason;           // the server's words that made the question, maybe empty
    bool newPassword = false; // registration: entered twice, at least the server's minimum
    bool canRemember = false; // a secret store is there: "Запомнить пароль" is offered
};
struct PasswordAnswer {
    bool accepted = false;
    QString password;
    bool remember = false;
};

// A public line of someone else that names the own nick, as it was just shown. `archiveId`:
// the line in the conversation archive, 0 when it is not there. `quiet`: "Не беспокоить".
struct MentionShown {
    ConversationPane pane = ConversationPane::Public;
    QString sender;
    QString text;
    QString line;
    qint64 archiveId = 0;
    bool quiet = false;
};

// What a chat session needs shown or asked. The main window implements it; tests fake it.
//
// Calls that ask the user (showBox, askText, requestConnection) are modal: they return only
// when answered, and the session keeps handling units and timers meanwhile, so it holds
// nothing across them.
//
// The informer at the foot of the panes is part of this view: the session runs the news
// fetch of each connection (InformerView).
class SessionView : public InformerView {
public:
    ~SessionView() override = default;

    virtual void connectionUiChanged(const ConnectionUi &ui) = 0;
    virtual void statusStripChanged(const StatusStrip &strip) = 0;
    virtual void statusButtonChanged(const QString &status, int image) = 0;
    virtual void banDisplayChanged(const BanDisplay &ban) = 0;
    // Empty: no one is typing.
    virtual void typingNoticeChanged(const QString &nick) = 0;
    virtual void nickChanged(const QString &nick) = 0;
    virtual void idChanged(const QString &id) = 0;
    virtual void connectionTargetChanged(const QString &host, const QString &portText) = 0;

    virtual void renderLine(ConversationPane pane, const QString &line) = 0;
    virtual void appendNotice(NoticeKind kind, const QString &text) = 0;
    virtual void scrollToEnd() = 0;
    // After a message went out.
    virtual void clearInput() = 0;
    virtual void focusInput() = 0;
    // The conversation takes the focus, so that the next key goes to the input box again.
    virtual void focusConversation() = 0;
    virtual void focusConversationIfTyping() = 0;

    virtual void showBox(BoxKind kind, const QString &caption, const QString &text) = 0;
    // The answer, or `defaultText` when the user cancelled.
    virtual QString askText(const QString &title, const QString &prompt, const QString &defaultText) = 0;
    virtual ConnectionRequest requestConnection() = 0;
    // A question with two buttons; true for `acceptButton`, false for `cancelButton` or when
    // the box is closed otherwise.
    virtual bool askChoice(BoxKind kind, const QString &caption, const QString &text, const QString &acceptButton,
                           const QString &cancelButton) = 0;

    // The public pane's history file: the view reads and writes the bytes (RTF needs a text
    // document); the session decides when and where. A failed save carries the system's reason.
    virtual bool loadHistory(const QString &path) = 0;
    virtual platform::Result<> saveHistory(const QString &path) = 0;

    virtual void playSound(platform::SoundEvent event) = 0;
    virtual void flashTaskbar() = 0;
    virtual void showPrivatePopup(const QString &sender, const QString &text) = 0;
    // A private message to the user went into `pane`, pop-up or not. `quiet` ("Не
    // беспокоить"): marked unread, with no desktop notification.
    virtual void privateMessageArrived(const QString &sender, const QString &text, ConversationPane pane,
                                       bool quiet) = 0;
    // Marked in the pane and listed; it calls the user like a private message unless `quiet`.
    virtual void mentionShown(const MentionShown &mention) {}
    virtual void showNews(const QString &text) = 0;
    // The row selected in the user list now; -1 when none is.
    virtual int selectedUserRow() const = 0;
    // The server asked the program to quit ("#E").
    virtual void quit() = 0;

    // Modal like a box. A view that cannot ask answers as a user who cancelled.
    virtual PasswordAnswer askPassword(const PasswordRequest &) { return {}; }
    // A divider across the public pane ("Пропущенные сообщения"); a notice line where the view
    // has no divider of its own.
    virtual void showDivider(const QString &text) { appendNotice(NoticeKind::Local, text); }
};
