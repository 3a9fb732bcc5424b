#include "session/ChatClient.h"

#include "archive/ConversationArchive.h"
#include "protocol/ClientState.h"
#include "roster/Presence.h"
#include "settings/OptionTable.h"
#include "settings/SettingsStore.h"

#include <QList>

ChatClient::ChatClient(QObject *parent)
    : QObject(parent), m_session(new ChatSession(m_view, m_options.options(), this))
{
    // The file is opened with the first line, so that start-up does not wait for it.
    if (!qEnvironmentVariableIsSet("ZARNIK_NO_ARCHIVE")) {
        m_archive = std::make_unique<ConversationArchive>(ConversationArchive::defaultPath());
        connect(m_archive.get(), &ConversationArchive::notice, this,
                [this](const QString &text) { m_view.appendNotice(NoticeKind::Local, text); });
        m_session->setShownLineHandler([this](const ShownLine &shown) { return archiveLine(shown); });
    }
    connect(&m_options, &UserOptions::changed, this, &ChatClient::optionsChanged);
    connect(&m_options, &UserOptions::retyped, this, [this](int row) { react(option::rows()[row].reaction); });
    // "OK" puts the ports into effect and sets the idle intervals once more.
    connect(&m_options, &UserOptions::confirmed, this, [this] {
        QList<option::Reaction> done;
        for (const option::Row &row : option::rows())
            if (row.apply != option::Apply::OnChange && !done.contains(row.reaction)) {
                done << row.reaction;
                react(row.reaction);
            }
    });
}

ChatClient::~ChatClient()
{
    // Its index is brought up to date while the program still runs.
    m_archive.reset();
    // The transfer and the connections go while the options they read still exist.
    m_view.attach(nullptr);
    delete m_session;
}

qint64 ChatClient::archiveLine(const ShownLine &shown)
{
    ArchivedLine line;
    line.shownAt = QDateTime::currentDateTimeUtc();
    line.kind = shown.source.kind == LineKind::Private ? ArchivedLine::Kind::Private : ArchivedLine::Kind::Public;
    line.ownNick = shown.ownNick;
    line.sender = shown.source.sender;
    line.text = shown.source.text;
    line.line = shown.line;
    while (line.line.endsWith(u'\n') || line.line.endsWith(u'\r'))
        line.line.chop(1);
    const platform::Result<qint64> id = m_archive->append(line);
    if (id) {
        m_archiveFailureTold = false;
        return *id;
    }
    // Once until it works again: the pane still shows every line.
    if (!m_archiveFailureTold) {
        m_archiveFailureTold = true;
        m_view.appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> Архив разговоров не записывается (%1); "
                                                              "строки остаются только в окне чата.")
                                                   .arg(id.error()));
    }
    return 0;
}

void ChatClient::attachView(SessionView &view, TransferView *transferPanel)
{
    m_view.attach(&view);
    m_session->setTransferPanel(transferPanel);
}

void ChatClient::detachView()
{
    m_view.attach(nullptr);
    m_session->setTransferPanel(nullptr);
}

platform::Result<> ChatClient::load()
{
    StoredSessionState stored;
    platform::Result<> loaded;
    {
        SettingsStore store;
        loaded = m_options.load(store);
        if (loaded)
            loaded = loadSessionState(store, stored);
    }
    ClientState &state = m_session->state();
    state.UserRecord = stored.Record;
    state.Banned = stored.Ban;
    state.BanCount = stored.IG;

    // As if the user had set each value that differs from the initial one, in the order of
    // the load; the endpoints take their ports whatever they are.
    const Options initial;
    const Options &o = options();
    QList<option::Reaction> done;
    for (const option::Row &row : option::rows()) {
        if (!option::isSessionReaction(row.reaction) || done.contains(row.reaction))
            continue;
        const bool applies = row.apply == option::Apply::OnOk
                             || (option::reactsAtLoad(row) && option::differs(row, initial, o));
        if (applies) {
            done << row.reaction;
            react(row.reaction);
        }
    }
    return loaded;
}

platform::Result<> ChatClient::save(bool last)
{
    if (m_saved)
        return {};
    m_saved = last;
    Options o = options();
    o.PortFS = m_session->transferDataPort();
    o.PortFC = m_session->transferAckPort();
    const ClientState &state = m_session->state();
    SettingsStore store;
    saveOptions(store, o);
    saveSessionState(store, {state.UserRecord, state.Banned, state.BanCount});
    return store.close();
}

void ChatClient::optionsChanged(const Options &before)
{
    const Options &o = options();
    QList<option::Reaction> done;
    for (const option::Row &row : option::rows()) {
        if (!option::isSessionReaction(row.reaction) || row.apply == option::Apply::OnOk
            || done.contains(row.reaction) || !option::differs(row, before, o))
            continue;
        done << row.reaction;
        react(row.reaction);
    }
}

void ChatClient::react(option::Reaction reaction)
{
    const Options &o = options();
    switch (reaction) {
    case option::Reaction::AutoConnect:
        m_session->setAutoConnect(o.AutoConnect);
        break;
    case option::Reaction::AutoAwayInterval:
        m_session->setAutoAwayInterval(autoIntervalMs(o.AutoAway));
        break;
    case option::Reaction::AutoNAInterval:
        m_session->setAutoNAInterval(autoIntervalMs(o.AutoNA));
        break;
    case option::Reaction::TransferPorts:
        m_session->setTransferPorts(o.PortFS, o.PortFC);
        break;
    default:
        // The window's.
        break;
    }
}
