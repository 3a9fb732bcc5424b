#pragma once

#include "platform/Result.h"
#include "session/ChatSession.h"
#include "session/ViewRelay.h"
#include "settings/OptionTable.h"
#include "settings/UserOptions.h"

#include <QObject>
#include <memory>
#include <optional>

class ConversationArchive;
class TransferView;

// The program without its windows: the user's options, the chat session and the session's
// state that outlasts a run. Made first and destroyed last, so a window is only a view of
// it: the window attaches itself to be shown the session, reads the options and forwards
// the user's commands; a test runs all of it headless.
//
// It owns the settings of both: one load() at start-up and one save() at the end (and one
// each time "Настройки" closes) write the options, the endpoints' ports and the session's
// Record, Ban and IG in one batch. And it puts into effect the options the session reacts
// to: the reconnect timer, the idle intervals, the endpoints' ports.
class ChatClient : public QObject {
    Q_OBJECT
public:
    explicit ChatClient(QObject *parent = nullptr);
    ~ChatClient() override;

    UserOptions &userOptions() { return m_options; }
    const Options &options() const { return m_options.options(); }
    ChatSession &session() { return *m_session; }
    const ChatSession &session() const { return *m_session; }
    // Every message line shown goes there; none when the environment turns it off
    // (ZARNIK_NO_ARCHIVE=1, for the benches' baseline).
    ConversationArchive *archive() const { return m_archive.get(); }

    // The window the session shows itself in, with its transfer panel (none: that part is
    // not shown). Until one is attached, and after it is detached, nothing is shown.
    void attachView(SessionView &view, TransferView *transferPanel = nullptr);
    void detachView();

    // Reads the options and the session's stored state, and puts into effect what the
    // session reacts to, as if the user had set each value in turn; the endpoints get their
    // ports. A value that can't be read stops the load there (the values not reached keep
    // their defaults); the failure's text is for the error display.
    platform::Result<> load();
    // Writes every option (the ports as the endpoints hold them: a port typed and never
    // confirmed is not kept) and the session's stored state. The last save (`last`, at
    // shutdown) ends the writing: later calls write nothing. Fails when the store can't be
    // written.
    platform::Result<> save(bool last = true);
    bool isSaved() const { return m_saved; }

    // The error display of the whole program.
    void reportError(const QString &text) { m_session->reportError(text); }

private:
    void optionsChanged(const Options &before);
    void react(option::Reaction reaction);
    qint64 archiveLine(const ShownLine &shown);

    UserOptions m_options;
    ViewRelay m_view;
    std::unique_ptr<ConversationArchive> m_archive;
    ChatSession *m_session;
    bool m_saved = false;
    bool m_archiveFailureTold = false;
};
