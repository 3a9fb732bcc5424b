// Registered nicks and stored messages: the second protocol's frames for them, the nick rule
// both protocols obey, and what the room keeps for those who come back.
#include "room/ChatServer.h"

#include "links/FramedLink.h"
#include "rules/NickSkeleton.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

#include <QDateTime>

#include <sodium.h>

#include <algorithm>

namespace {

QString quoted(const QString &text) { return QStringLiteral("«") + text + QStringLiteral("»"); }

QString keyOf(const QString &nick) { return NickSkeleton(nick).text(); }

qint64 wallSeconds() { return QDateTime::currentSecsSinceEpoch(); }

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

// A replay holds at most this much text, so that a client far behind is never sent more
// than its connection may hold unsent (FramedLink::kMaxUnsentBytes).
constexpr qsizetype kMaxReplayBytes = 1024 * 1024;
// Registrations from one address: a few at once, then one every ten minutes.
constexpr TokenBucket::Rate kRegistrationRate{1.0 / 600, 5};
// What a client far from the limits is told when the hashing thread has no room.
constexpr qint64 kBusyRetryMs = 1000;

} // namespace

ChatServer::Attempt::~Attempt() { wipe(password); }

ChatServer::~ChatServer() = default;

QString ChatServer::registeredRefusal(const QString &nick, const ChatUser *user) const
{
    if (!accounts_)
        return {};
    const QString key = keyOf(nick);
    const auto account = accounts_->find(key);
    if (!account || user->accountKey == key)
        return {};
    return QStringLiteral("Ник %1 зарегистрирован: войти под ним можно только с паролем владельца.").arg(quoted(account->nick));
}

void ChatServer::framedStoreFrame(FramedLink *link, const frames::Frame &frame)
{
    ChatUser *user = connections_.userOf(link);
    if (!user || user->refused)
        return;
    if (!user->loggedIn && link->receivedBytes() > kMaxBytesBeforeLogin) {
        link->drop();
        return;
    }
    const auto verdict = charge(floodkeys::Port::Main, link->peerAddress(), user, 1, double(frame.payload.size()));
    if (verdict == FloodLedger::Verdict::Hostile) {
        link->drop();
        return;
    }
    using frames::FrameType;
    switch (frame.knownType()) {
    case FrameType::AccountLogin:
        if (auto request = frames::parseAccountLogin(frame.payload)) {
            if (verdict == FloodLedger::Verdict::Refused) {
                wipe(request->password);
                answerAccount(user, frames::AccountRequest::Login, false,
                              QStringLiteral("Слишком много запросов подряд. Подождите немного."), kBusyRetryMs);
            } else {
                attemptLogin(user, std::move(*request));
            }
        }
        return;
    case FrameType::AccountRegister:
        if (auto request = frames::parseAccountRegister(frame.payload)) {
            if (verdict == FloodLedger::Verdict::Refused) {
                wipe(request->password);
                answerAccount(user, frames::AccountRequest::Register, false,
                              QStringLiteral("Слишком много запросов подряд. Подождите немного."), kBusyRetryMs);
            } else {
                registerNick(user, std::move(*request));
            }
        }
        return;
    case FrameType::Replay:
        if (const auto request = frames::parseReplay(frame.payload); request && verdict == FloodLedger::Verdict::Allowed)
            replay(user, *request);
        return;
    default:
        return;
    }
}

void ChatServer::answerAccount(ChatUser *user, frames::AccountRequest request, bool ok, const QString &text, qint64 retryMs)
{
    if (FramedLink *framed = user->framed())
        framed->sendFrame(frames::FrameType::AccountAnswer,
                          frames::formatAccountAnswer({request, ok, quint64(std::max<qint64>(0, retryMs)), text}));
}

void ChatServer::attemptLogin(ChatUser *user, frames::AccountLogin request)
{
    using frames::AccountRequest;
    if (!accounts_ || !hasher_) {
        wipe(request.password);
        answerAccount(user, AccountRequest::Login, false, QStringLiteral("На этом сервере ники не регистрируются."));
        return;
    }
    if (user->accountBusy) {
        wipe(request.password);
        answerAccount(user, AccountRequest::Login, false, QStringLiteral("Дождитесь ответа на прошлую попытку."));
        return;
    }
    const QString key = keyOf(request.nick);
    if (!accounts_->find(key)) {
        wipe(request.password);
        answerAccount(user, AccountRequest::Login, false,
                      QStringLiteral("Ник %1 не зарегистрирован на этом сервере.").arg(quoted(request.nick)));
        return;
    }
    // The answer waits as long as the failures before it say (the loop does not: a timer).
    const qint64 now = clock_.elapsed();
    const qint64 wait = throttle_.waitMs(key, user->main->peerAddress(), now);
    user->accountBusy = true;
    busyUsers_[user->serial] = user;
    attempts_[user->serial] = std::make_unique<Attempt>(now + wait, key, user->main->peerAddress(), std::move(request.password));
    scheduleAttempts();
}

void ChatServer::scheduleAttempts()
{
    qint64 due = -1;
    for (const auto &[serial, attempt] : attempts_)
        if (attempt->waiting && mayCheck(*attempt) && (due < 0 || attempt->dueMs < due))
            due = attempt->dueMs;
    if (due < 0)
        attemptTimer_.stop();
    else
        attemptTimer_.start(std::max<qint64>(0, due - clock_.elapsed()));
}

void ChatServer::runDueAttempts()
{
    const qint64 now = clock_.elapsed();
    // Many connections cannot buy many guesses at once: one attempt of an account or an
    // address is checked at a time, and the next waits for what its failure costs.
    std::vector<quint64> due;
    for (const auto &[serial, attempt] : attempts_)
        if (attempt->waiting && attempt->dueMs <= now)
            due.push_back(serial);
    for (const quint64 serial : due) {
        const auto it = attempts_.find(serial);
        if (it == attempts_.end() || !mayCheck(*it->second))
            continue;
        const qint64 wait = throttle_.waitMs(it->second->key, it->second->address, now);
        if (wait > 0) {
            it->second->dueMs = now + wait;
            continue;
        }
        verifyAttempt(serial);
    }
    scheduleAttempts();
}

void ChatServer::verifyAttempt(quint64 serial)
{
    const auto it = attempts_.find(serial);
    const auto user = busyUsers_.find(serial);
    if (it == attempts_.end() || user == busyUsers_.end())
        return;
    Attempt &attempt = *it->second;
    attempt.waiting = false;
    ++checkingAccounts_[attempt.key];
    ++checkingAddresses_[attempt.address];
    const QString key = attempt.key;
    const auto account = accounts_->find(key);
    if (!account) {
        finishLogin(serial, key, false);
        return;
    }
    const bool queued = hasher_->verify(std::move(attempt.password), account->hash,
                                        [this, serial, key](bool verified, const QByteArray &) { finishLogin(serial, key, verified); });
    if (!queued) {
        ChatUser *u = user->second;
        endAttempt(serial);
        answerAccount(u, frames::AccountRequest::Login, false,
                      QStringLiteral("Сервер сейчас занят проверкой паролей. Попробуйте через секунду."), kBusyRetryMs);
    }
}

void ChatServer::finishLogin(quint64 serial, const QString &key, bool verified)
{
    const auto it = busyUsers_.find(serial);
    if (it == busyUsers_.end())
        return;
    ChatUser *user = it->second;
    endAttempt(serial);
    const qint64 now = clock_.elapsed();
    const auto account = accounts_->find(key);
    if (verified && account) {
        throttle_.succeeded(key);
        user->accountKey = key;
        answerAccount(user, frames::AccountRequest::Login, true,
                      QStringLiteral("Пароль принят: ник %1 ваш.").arg(quoted(account->nick)));
        return;
    }
    throttle_.failed(key, user->main->peerAddress(), now);
    answerAccount(user, frames::AccountRequest::Login, false, QStringLiteral("Неверный пароль."),
                  throttle_.waitMs(key, user->main->peerAddress(), now));
}

void ChatServer::registerNick(ChatUser *user, frames::AccountRegister request)
{
    using frames::AccountRequest;
    const auto refuse = [&](const QString &text, qint64 retryMs = 0) {
        wipe(request.password);
        answerAccount(user, AccountRequest::Register, false, text, retryMs);
    };
    if (!accounts_ || !hasher_)
        return refuse(QStringLiteral("На этом сервере ники не регистрируются."));
    if (!user->loggedIn)
        return refuse(QStringLiteral("Зарегистрировать можно только ник, под которым вы в чате."));
    if (user->accountBusy)
        return refuse(QStringLiteral("Дождитесь ответа на прошлый запрос."));
    const QString key = keyOf(user->nick);
    if (const auto account = accounts_->find(key))
        return refuse(user->accountKey == key ? QStringLiteral("Ник %1 уже зарегистрирован на вас.").arg(quoted(account->nick))
                                              : QStringLiteral("Ник %1 уже зарегистрирован.").arg(quoted(account->nick)));
    if (QString::fromUtf8(request.password).size() < frames::kMinPasswordLength)
        return refuse(QStringLiteral("Пароль слишком короткий: нужно не меньше %1 символов.").arg(frames::kMinPasswordLength));
    const qint64 now = clock_.elapsed();
    auto bucket = registrationsByAddress_.find(user->main->peerAddress());
    if (bucket == registrationsByAddress_.end())
        bucket = registrationsByAddress_.insert(user->main->peerAddress(), TokenBucket(kRegistrationRate, now));
    if (!bucket->affords(1, now))
        return refuse(QStringLiteral("С вашего адреса недавно зарегистрировали несколько ников. Попробуйте позже."),
                      bucket->msUntil(1));
    bucket->spend(1, now);
    const quint64 serial = user->serial;
    const bool queued = hasher_->hash(std::move(request.password), [this, serial, key](bool, const QByteArray &hash) {
        finishRegistration(serial, key, hash);
    });
    if (!queued)
        return refuse(QStringLiteral("Сервер сейчас занят проверкой паролей. Попробуйте через секунду."), kBusyRetryMs);
    user->accountBusy = true;
    busyUsers_[serial] = user;
}

void ChatServer::finishRegistration(quint64 serial, const QString &key, const QByteArray &hash)
{
    const auto it = busyUsers_.find(serial);
    if (it == busyUsers_.end())
        return;
    ChatUser *user = it->second;
    endAttempt(serial);
    using frames::AccountRequest;
    // The user may have changed its nick meanwhile, or another registered it first.
    if (hash.isEmpty() || keyOf(user->nick) != key || accounts_->find(key)) {
        answerAccount(user, AccountRequest::Register, false, QStringLiteral("Ник не зарегистрирован: попробуйте ещё раз."));
        return;
    }
    const qint64 now = wallSeconds();
    if (!accounts_->add({key, user->nick, hash, now, now})) {
        answerAccount(user, AccountRequest::Register, false,
                      QStringLiteral("Ник не зарегистрирован: сервер не смог сохранить запись. Попробуйте позже."));
        return;
    }
    user->accountKey = key;
    if (cluster_)
        cluster_->account(user->nick, hash);
    answerAccount(user, AccountRequest::Register, true,
                  QStringLiteral("Ник %1 зарегистрирован: теперь войти под ним можно только с вашим паролем.").arg(quoted(user->nick)));
}

void ChatServer::endAttempt(quint64 serial)
{
    if (const auto it = attempts_.find(serial); it != attempts_.end()) {
        if (!it->second->waiting) {
            for (auto [checking, key] : {std::pair{&checkingAccounts_, &it->second->key},
                                         std::pair{&checkingAddresses_, &it->second->address}}) {
                const auto c = checking->find(*key);
                if (c != checking->end() && --c.value() <= 0)
                    checking->erase(c);
            }
        }
        attempts_.erase(it);
        // The next attempts of that account or address may go now.
        scheduleAttempts();
    }
    const auto it = busyUsers_.find(serial);
    if (it == busyUsers_.end())
        return;
    it->second->accountBusy = false;
    busyUsers_.erase(it);
}

void ChatServer::accountLoggedIn(ChatUser *user)
{
    FramedLink *framed = user->framed();
    user->numbered = messages_ && framed && framed->peerHello() && framed->peerHello()->hasFeature(frames::kFeatureHistory);
    if (messages_)
        user->liveFromId = messages_->newestId();
    if (!accounts_ || user->accountKey.isEmpty() || keyOf(user->nick) != user->accountKey)
        return;
    accounts_->loggedIn(user->accountKey, wallSeconds());
    if (user->numbered)
        return; // with the replay, under the divider
    for (const MessageStore::Line &line : messages_->takePrivate(user->accountKey))
        user->main->send(codec::encode(wire::privateMessage(user->nick, line.sender, line.text)));
}

void ChatServer::replay(ChatUser *user, const frames::Replay &request)
{
    if (!messages_ || !user->loggedIn || !user->numbered || user->replayed)
        return;
    user->replayed = true;
    // Ids of another store (one made anew) mean nothing here: the newest lines then.
    const quint64 after = request.store == messages_->storeNumber() ? request.lastId : 0;
    quint64 skipped = 0;
    std::vector<MessageStore::Line> lines =
        messages_->publicBetween(after, user->liveFromId, frames::kMaxReplayLines, &skipped);
    // The newest that fit, when the lines are long.
    qsizetype bytes = 0;
    auto first = lines.end();
    while (first != lines.begin() && bytes + (first - 1)->text.size() + (first - 1)->sender.size() <= kMaxReplayBytes) {
        --first;
        bytes += first->text.size() + first->sender.size();
    }
    skipped += quint64(first - lines.begin());
    lines.erase(lines.begin(), first);
    if (accounts_ && !user->accountKey.isEmpty() && keyOf(user->nick) == user->accountKey) {
        std::vector<MessageStore::Line> kept = messages_->takePrivate(user->accountKey);
        lines.insert(lines.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.time < b.time; });
    }
    FramedLink *framed = user->framed();
    for (const MessageStore::Line &line : lines) {
        const QString unit = line.id ? wire::publicMessage(line.sender, line.text)
                                     : wire::privateMessage(user->nick, line.sender, line.text);
        framed->sendFrame(frames::FrameType::Missed, frames::formatMissed(line.id, quint64(std::max<qint64>(0, line.time)),
                                                                          codec::encode(unit)));
    }
    framed->sendFrame(frames::FrameType::MissedEnd,
                      frames::formatMissedEnd({messages_->storeNumber(), user->liveFromId, quint64(lines.size()), skipped}));
}

bool ChatServer::keepsFor(const QString &nick) const
{
    return accounts_ && messages_ && accounts_->find(keyOf(nick)).has_value();
}

bool ChatServer::keepPrivate(ChatUser *user, const QString &recipient, const QString &text)
{
    const QString key = keyOf(recipient);
    const auto account = accounts_->find(key);
    if (!account)
        return false;
    MessageStore::Line line;
    line.time = wallSeconds();
    line.sender = user->nick;
    line.recipient = recipient;
    line.text = text;
    QString notice;
    if (messages_->keepPrivate(key, line))
        notice = QStringLiteral("%1 сейчас нет в чате: сообщение сохранено и будет передано, когда этот пользователь войдёт.")
                     .arg(quoted(account->nick));
    else
        notice = QStringLiteral("Сообщение не отправлено: %1 нет в чате, и для этого пользователя уже сохранено слишком много сообщений.")
                     .arg(quoted(account->nick));
    user->main->send(codec::encode(wire::kServerLine.toString() + notice));
    return true;
}

quint64 ChatServer::storePublic(const ChatUser *user, const QString &text)
{
    return messages_ ? messages_->addPublic(user->nick, text, wallSeconds()) : 0;
}

void ChatServer::sendPublicToFramed(const QByteArray &unit, quint64 id, const Relayed &how)
{
    const QByteArray numbered = frames::formatNumbered(id, unit);
    const Link::Source source = sourceOf(how);
    for (ChatUser *user : roster_.rows()) {
        FramedLink *framed = user->framed();
        if (!framed || ignores(user, how.from))
            continue;
        if (user->numbered)
            framed->sendFrame(frames::FrameType::Numbered, numbered, how.kind);
        else
            framed->send(unit, source, how.kind, how.tag);
    }
}

QList<ModerationTarget::AccountLine> ChatServer::listAccounts() const
{
    QList<AccountLine> lines;
    if (accounts_)
        for (const AccountStore::Account &a : accounts_->all())
            lines << AccountLine{a.nick, a.created, a.lastLogin};
    return lines;
}

bool ChatServer::dropAccount(const QString &nick)
{
    if (!accounts_)
        return false;
    const QString key = keyOf(nick);
    const auto account = accounts_->find(key);
    if (!account || !accounts_->remove(key))
        return false;
    provedNoLonger(key);
    if (cluster_)
        cluster_->account(account->nick, {});
    return true;
}

void ChatServer::provedNoLonger(const QString &key)
{
    // Whoever proved it keeps the nick it has, as anybody with an unregistered nick does.
    for (ChatUser *user : roster_.rows())
        if (user->accountKey == key)
            user->accountKey.clear();
}

void ChatServer::remoteAccount(const QString &nick, const QByteArray &hash)
{
    if (!accounts_)
        return;
    const QString key = keyOf(nick);
    if (key.isEmpty())
        return;
    const auto known = accounts_->find(key);
    if (hash.isEmpty()) {
        if (known && accounts_->remove(key))
            provedNoLonger(key);
        return;
    }
    if (known && known->hash == hash)
        return;
    // Registered anew elsewhere (dropped and registered again while this server was away):
    // the new password holds, and nobody here proved that one.
    if (known) {
        if (!accounts_->remove(key))
            return;
        provedNoLonger(key);
    }
    const qint64 now = wallSeconds();
    accounts_->add({key, nick, hash, now, now});
}
