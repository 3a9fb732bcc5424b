// The session's registered nicks and missed messages, over the secure connection only: the
// password from the secret store (or the user) before the login reply, the registration of
// the nick in use, and the lines the client missed since the last id it saw.
#include "session/ChatSession.h"

#include "protocol/ServerTrust.h"
#include "wire/Codec.h"
#include "wire/FramePayloads.h"
#include "wire/Frames.h"
#include "wire/Wire.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace {

// What the server says when a nick is registered to somebody else (or to the user, who gave
// no password): the refusal of the login reply, and of an answer to a password.
constexpr QStringView kRegisteredRefusal = u"зарегистрирован: войти под ним можно только с паролем владельца";
constexpr QStringView kNotRegistered = u"не зарегистрирован";

// A password is kept no longer than its attempt; what was in the string is overwritten first.
void wipe(QString &secret)
{
    secret.fill(QChar(0));
    secret.clear();
}

// The missed lines held until their end: the replay's own bound, and as many kept private
// messages again.
constexpr qsizetype kMaxHeldMissedLines = 2 * frames::kMaxReplayLines;

} // namespace

bool ChatSession::serverHas(QStringView feature) const
{
    return protectedConnection() && m_secure->peerFeatures().contains(feature.toString());
}

PasswordStore &ChatSession::passwordStore()
{
    if (!m_passwords) {
        m_passwords = std::make_unique<PasswordStore>();
        connect(m_passwords.get(), &PasswordStore::done, this, &ChatSession::passwordDone);
    }
    return *m_passwords;
}

QString ChatSession::accountServer() const
{
    return trust::serverKey(m_secure->host(), m_secure->port()).value_or(secureServerName());
}

// The server as the user named it (the chat port), for the password question.
static QString shownServer(const net::ChatLink &main) { return main.host() + u':' + QString::number(main.port()); }

void ChatSession::storeFrame(quint8 type, const QByteArray &payload)
{
    using frames::FrameType;
    switch (type) {
    case frames::typeByte(FrameType::AccountAnswer):
        if (const auto answer = frames::parseAccountAnswer(payload))
            accountAnswered(*answer);
        return;
    case frames::typeByte(FrameType::Numbered):
        if (const auto numbered = frames::parseNumbered(payload))
            numberedReceived(numbered->id, codec::decode(numbered->unit));
        return;
    case frames::typeByte(FrameType::Missed):
        if (const auto missed = frames::parseMissed(payload); missed && m_replayPending && m_missed.size() < kMaxHeldMissedLines)
            m_missed.append({missed->id, missed->time, codec::decode(missed->unit)});
        return;
    case frames::typeByte(FrameType::MissedEnd):
        if (const auto end = frames::parseMissedEnd(payload))
            missedEnded(end->store, end->newestId, end->skipped);
        return;
    default:
        m_frameFiles->frameReceived(type, payload);
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Logging in with a password

void ChatSession::logIn()
{
    m_plainLogin = false;
    if (!serverHas(frames::kFeatureAccounts)) {
        sendLoginReply();
        return;
    }
    m_loginAttempt = m_attempt;
    if (!m_retryPassword.isEmpty()) {
        const bool remember = std::exchange(m_retryRemember, false);
        sendAccountLogin(std::exchange(m_retryPassword, QString()), remember);
        return;
    }
    // The secret store may take a while (it may ask to be unlocked): the server waits for the
    // login reply meanwhile.
    m_loginStep = LoginStep::ReadingPassword;
    passwordStore().read(accountServer(), m_state.Nick);
}

void ChatSession::sendLoginReply()
{
    m_loginStep = LoginStep::Sent;
    sendMain(wire::loginReply(m_state.loginFields()));
    if (serverHas(frames::kFeatureHistory))
        sendReplay();
}

void ChatSession::sendAccountLogin(QString password, bool remember)
{
    const std::optional<QByteArray> payload = frames::formatAccountLogin({m_state.Nick, password.toUtf8()});
    if (!payload) {
        wipe(password);
        loginRefused(QStringLiteral("Пароль не подходит: он пуст или длиннее %1 байт.").arg(frames::kMaxPasswordBytes));
        return;
    }
    m_loginPassword = std::move(password);
    m_rememberLogin = remember;
    m_loginStep = LoginStep::AwaitingAnswer;
    m_secure->sendFrame(frames::typeByte(frames::FrameType::AccountLogin), *payload);
}

void ChatSession::passwordDone(const PasswordStore::Result &result)
{
    if (result.outcome == PasswordStore::Outcome::NoStore)
        m_noSecretStore = true;
    else if (result.outcome != PasswordStore::Outcome::Failed)
        m_noSecretStore = false;
    if (result.operation == PasswordStore::Operation::Write) {
        if (result.outcome != PasswordStore::Outcome::Done)
            appendNotice(NoticeKind::Local, QStringLiteral("Zarnik Client> ") + result.message);
        return;
    }
    if (result.operation != PasswordStore::Operation::Read || m_loginStep != LoginStep::ReadingPassword
        || m_loginAttempt != m_attempt || !m_link->isOpen() || result.nick != m_state.Nick)
        return;
    if (result.outcome == PasswordStore::Outcome::Done && !result.password.isEmpty()) {
        m_loginFromStore = true;
        sendAccountLogin(result.password, false);
        return;
    }
    // Nothing kept: most nicks are not registered, and the server says so if this one is.
    m_loginFromStore = false;
    m_plainLogin = true;
    sendLoginReply();
}

void ChatSession::accountAnswered(const frames::AccountAnswer &answer)
{
    if (answer.request == frames::AccountRequest::Register) {
        QString password = std::exchange(m_registerPassword, QString());
        const QString nick = std::exchange(m_registerNick, QString());
        if (answer.ok && m_registerRemember && !password.isEmpty())
            passwordStore().write(accountServer(), nick, password);
        wipe(password);
        messageBox(answer.ok ? BoxKind::Information : BoxKind::Warning, kRegisterCaption.toString(), answer.text);
        return;
    }
    if (m_loginStep != LoginStep::AwaitingAnswer)
        return;
    if (answer.ok) {
        if (m_rememberLogin)
            passwordStore().write(accountServer(), m_state.Nick, m_loginPassword);
        wipe(m_loginPassword);
        appendNotice(NoticeKind::Server, QStringLiteral("Server> ") + answer.text);
        sendLoginReply();
        return;
    }
    wipe(m_loginPassword);
    // A password kept for a nick nobody owns any more (its registration was dropped) is not a
    // question for the user: the nick is free.
    if (m_loginFromStore && answer.text.contains(kNotRegistered) && !answer.text.contains(kRegisteredRefusal)) {
        passwordStore().forget(accountServer(), m_state.Nick);
        m_loginFromStore = false;
        sendLoginReply();
        return;
    }
    loginRefused(answer.text);
}

void ChatSession::loginRefused(const QString &reason)
{
    m_loginStep = LoginStep::None;
    m_loginFromStore = false;
    const quint64 attempt = m_attempt;
    const PasswordAnswer given = m_view.askPassword({shownServer(*m_main), m_state.Nick, reason, false, !m_noSecretStore});
    if (attempt != m_attempt || !m_link->isOpen() || m_loginStep != LoginStep::None)
        return;
    if (!given.accepted || given.password.isEmpty()) {
        // Without the password the nick is not the user's: nothing to log in with.
        disconnectFromServer();
        return;
    }
    sendAccountLogin(given.password, given.remember);
}

// The login reply without a password was refused because the nick is registered: the server
// closes the connection, and the user may give the password for the next one.
bool ChatSession::registeredNickRefused(const QString &unit)
{
    if (!m_plainLogin || !unit.startsWith(wire::kWarning) || !unit.contains(kRegisteredRefusal))
        return false;
    m_plainLogin = false;
    const quint64 attempt = m_attempt;
    closingByRequest();
    const PasswordAnswer given =
        m_view.askPassword({shownServer(*m_main), m_state.Nick, unit.mid(wire::kWarning.size()), false, !m_noSecretStore});
    if (attempt != m_attempt)
        return true;
    if (!given.accepted || given.password.isEmpty()) {
        disconnectFromServer();
        return true;
    }
    m_retryPassword = given.password;
    m_retryRemember = given.remember;
    reconnect();
    return true;
}

void ChatSession::reconnect()
{
    if (m_link->isOpen()) {
        closingByRequest();
        m_link->close();
    }
    m_closeRequested = false;
    openChat();
    m_ui.connectEnabled = false;
    m_ui.disconnectEnabled = true;
    publish();
}

void ChatSession::registerNick()
{
    const QString caption = kRegisterCaption.toString();
    if (!m_link->isOpen() || !protectedConnection()) {
        messageBox(BoxKind::Information, caption,
                   QStringLiteral("Зарегистрировать ник можно, только когда вы подключены к серверу по защищённому соединению."));
        return;
    }
    if (!serverHas(frames::kFeatureAccounts)) {
        messageBox(BoxKind::Information, caption, QStringLiteral("На этом сервере ники не регистрируются."));
        return;
    }
    const quint64 attempt = m_attempt;
    const QString nick = m_state.Nick;
    PasswordAnswer given = m_view.askPassword({shownServer(*m_main), nick, {}, true, !m_noSecretStore});
    if (!given.accepted || attempt != m_attempt || !m_link->isOpen() || nick != m_state.Nick) {
        wipe(given.password);
        return;
    }
    const std::optional<QByteArray> payload = frames::formatAccountRegister({given.password.toUtf8()});
    if (!payload) {
        wipe(given.password);
        messageBox(BoxKind::Warning, caption, QStringLiteral("Пароль пуст или длиннее %1 байт.").arg(frames::kMaxPasswordBytes));
        return;
    }
    m_registerPassword = std::move(given.password);
    m_registerRemember = given.remember;
    m_registerNick = nick;
    m_secure->sendFrame(frames::typeByte(frames::FrameType::AccountRegister), *payload);
}

// ---------------------------------------------------------------------------------------
// Missed messages

void ChatSession::sendReplay()
{
    m_lastSeen.load();
    m_replayFrom = m_lastSeen.seen(accountServer());
    m_seen = {};
    m_seenStoreKnown = false;
    m_missed.clear();
    m_replayPending = m_secure->sendFrame(frames::typeByte(frames::FrameType::Replay),
                                          frames::formatReplay({m_replayFrom.store, m_replayFrom.id}));
}

void ChatSession::numberedReceived(quint64 id, const QString &unit)
{
    handleMainUnit(unit, QTime::currentTime());
    m_seen.id = std::max(m_seen.id, id);
    // Until the replay's end says which store the ids are of, they are not written down.
    if (m_seenStoreKnown)
        rememberSeen();
}

void ChatSession::missedEnded(quint64 store, quint64 newestId, quint64 skipped)
{
    if (!m_replayPending)
        return;
    m_replayPending = false;
    // Ids of another store (the server's was made anew) say nothing about what was shown.
    const quint64 shownUpTo = store == m_replayFrom.store ? m_replayFrom.id : 0;
    const QList<MissedLine> lines = std::exchange(m_missed, {});
    const quint64 attempt = m_attempt;
    m_seen.store = store;
    m_seen.id = std::max(m_seen.id, newestId);
    m_seenStoreKnown = true;
    rememberSeen();
    bool divided = false;
    for (const MissedLine &line : lines) {
        // A box of an earlier line may have been open while the connection went.
        if (attempt != m_attempt)
            return;
        if (line.id != 0 && line.id <= shownUpTo)
            continue;
        if (!divided) {
            divided = true;
            m_view.showDivider(kMissedDivider.toString());
            if (skipped > 0)
                appendNotice(NoticeKind::Local,
                             QStringLiteral("Zarnik Client> Более ранние пропущенные сообщения (%1) не показаны.").arg(skipped));
        }
        // Each line in its pane as it would have come, stamped with the time the server had it;
        // but a replay of hundreds of lines rings and flashes once, not once a line.
        const QTime said = QDateTime::fromSecsSinceEpoch(qint64(std::min<quint64>(line.time, 1ULL << 40))).time();
        DispatchPlan plan = planMainUnit(line.unit, dispatchSnapshot(), said);
        plan.removeIf([](const DispatchEffect &e) {
            return std::holds_alternative<effect::Sound>(e) || std::holds_alternative<effect::FlashTaskbar>(e);
        });
        applyPlan(*this, std::move(plan));
    }
    if (divided && attempt == m_attempt) {
        playSound(platform::SoundEvent::Message);
        m_view.flashTaskbar();
    }
}

void ChatSession::rememberSeen()
{
    // A file that cannot be written costs at worst a replay of lines the pane already has:
    // not worth a word to the user at every message.
    const platform::Result<> kept = m_lastSeen.remember(accountServer(), m_seen);
    Q_UNUSED(kept);
}
