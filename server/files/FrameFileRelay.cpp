#include "files/FrameFileRelay.h"

#include "links/FramedLink.h"
#include "room/ChatUser.h"

#include "wire/OfferName.h"

#include <algorithm>
#include <limits>

namespace {

const QString kSenderLeft = QStringLiteral("Отправитель отключился");
const QString kRecipientLeft = QStringLiteral("Получатель отключился");
const QString kBrokenRules = QStringLiteral("Передача прервана: отправитель нарушил порядок передачи");
const QString kUnanswered = QStringLiteral("Предложение файла осталось без ответа");
const QString kIdTaken = QStringLiteral("Номер передачи уже занят");
const QString kBadId = QStringLiteral("Неверный номер передачи");
const QString kTooManyOut = QStringLiteral("Слишком много передач сразу; дождитесь конца одной из них");

void sendTo(const ChatUser *user, frames::FrameType type, QByteArrayView payload)
{
    if (FramedLink *link = user->framed())
        link->sendFrame(type, payload);
}

void sendEnd(const ChatUser *user, quint64 id, const QString &reason)
{
    if (const auto payload = frames::formatFileEnd({id, false, {}, reason}))
        sendTo(user, frames::FrameType::FileEnd, *payload);
}

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

} // namespace

FrameFileRelay::FrameFileRelay(const Settings &settings, EventLoop &loop,
                               std::function<void(const ChatUser *, const ChatUser *)> completed)
    : settings_(settings), completed_(std::move(completed)), expiryTimer_(loop, [this] { expireUnanswered(); }),
      budgetTimer_(loop, [this] { budgetRefilled(); })
{
    clock_.start();
}

FrameFileRelay::~FrameFileRelay() = default;

void FrameFileRelay::refuse(ChatUser *sender, quint64 id, const QString &reason) { sendEnd(sender, id, reason); }

FrameFileRelay::Transfers::iterator FrameFileRelay::bySender(const ChatUser *sender, quint64 id)
{
    return std::find_if(transfers_.begin(), transfers_.end(),
                        [&](const Transfer &t) { return t.sender == sender && t.senderId == id; });
}

FrameFileRelay::Transfers::iterator FrameFileRelay::byRecipient(const ChatUser *recipient, quint64 id)
{
    return std::find_if(transfers_.begin(), transfers_.end(),
                        [&](const Transfer &t) { return t.recipient == recipient && t.recipientId == id; });
}

int FrameFileRelay::countOf(const ChatUser *user, ChatUser *Transfer::*side) const
{
    return int(std::count_if(transfers_.begin(), transfers_.end(), [&](const Transfer &t) { return t.*side == user; }));
}

qint64 FrameFileRelay::heldBytes() const
{
    qint64 bytes = 0;
    for (const Transfer &t : transfers_)
        bytes += qint64(t.received - t.delivered);
    return bytes;
}

void FrameFileRelay::offer(ChatUser *sender, ChatUser *recipient, const frames::FileOffer &offer)
{
    if (offer.id >= kServerIds) {
        refuse(sender, offer.id, kBadId);
        return;
    }
    if (const auto live = bySender(sender, offer.id); live != transfers_.end()) {
        // Two transfers under one id could not be told apart: neither goes on.
        cancel(live, kIdTaken, true, true);
        return;
    }
    if (countOf(sender, &Transfer::sender) >= kMaxTransfersPerUser) {
        refuse(sender, offer.id, kTooManyOut);
        return;
    }
    if (countOf(recipient, &Transfer::recipient) >= kMaxTransfersPerUser) {
        refuse(sender, offer.id,
               QStringLiteral("Пользователь «%1» сейчас принимает слишком много файлов; попробуйте позже").arg(recipient->nick));
        return;
    }
    Transfer t;
    t.sender = sender;
    t.recipient = recipient;
    t.senderId = offer.id;
    t.recipientId = nextId_++;
    t.budgetKey = sender->main->peerAddress();
    t.size = offer.size;
    t.offeredMs = clock_.elapsed();
    // The recipient cleans the name as well; a clean name stays as it is.
    const auto payload = frames::formatFileOffer({t.recipientId, sender->nick, offername::cleanOfferName(offer.name), offer.size});
    if (!payload) {
        refuse(sender, offer.id, kBadId);
        return;
    }
    transfers_.push_back(std::move(t));
    sendTo(recipient, frames::FrameType::FileOffer, *payload);
    if (!expiryTimer_.isActive())
        expiryTimer_.startRepeating(1000);
}

void FrameFileRelay::answer(ChatUser *from, const frames::FileAnswer &answer)
{
    const auto it = byRecipient(from, answer.id);
    if (it == transfers_.end() || it->accepted)
        return;
    sendTo(it->sender, frames::FrameType::FileAnswer, frames::formatFileAnswer({it->senderId, answer.accepted}));
    if (!answer.accepted) {
        transfers_.erase(it);
        return;
    }
    it->accepted = true;
    grantSender(*it);
}

void FrameFileRelay::credit(ChatUser *from, const frames::FileCredit &credit)
{
    const auto it = byRecipient(from, credit.id);
    if (it == transfers_.end() || !it->accepted)
        return;
    it->recipientGranted = saturatingAdd(it->recipientGranted, credit.bytes);
    grantSender(*it);
}

void FrameFileRelay::grantSender(Transfer &t)
{
    if (!t.accepted)
        return;
    const quint64 limit = std::min({t.recipientGranted, saturatingAdd(t.delivered, kMaxWindowBytes), t.size});
    if (limit <= t.senderGranted)
        return;
    const quint64 more = limit - t.senderGranted;
    // Credit in steps, not a frame for every piece; at once when the sender has nothing left
    // to send or the rest of the file fits.
    const bool starved = t.received == t.senderGranted;
    if (more < quint64(kCreditStepBytes) && limit != t.size && !starved)
        return;
    t.senderGranted = limit;
    sendTo(t.sender, frames::FrameType::FileCredit, frames::formatFileCredit({t.senderId, more}));
}

void FrameFileRelay::data(ChatUser *from, const frames::FileData &data)
{
    const auto it = bySender(from, data.id);
    if (it == transfers_.end())
        return; // late data of a transfer that has ended
    Transfer &t = *it;
    const quint64 length = quint64(data.bytes.size());
    if (!t.accepted || t.doneFromSender || data.offset != t.received || length > t.senderGranted - t.received) {
        cancel(it, kBrokenRules, true, true);
        return;
    }
    if (length == 0)
        return;
    t.held.emplace_back(data.bytes.toByteArray());
    t.received += length;
    if (FramedLink *link = t.recipient->framed())
        link->fileDataWaiting();
}

void FrameFileRelay::end(ChatUser *from, const frames::FileEnd &end)
{
    // Below kServerIds the id is the user's own offer; from kServerIds on, one it was offered.
    const bool fromSender = end.id < kServerIds;
    const auto it = fromSender ? bySender(from, end.id) : byRecipient(from, end.id);
    if (it == transfers_.end())
        return;
    Transfer &t = *it;
    if (!end.done) {
        cancel(it, end.reason, !fromSender, fromSender);
        return;
    }
    if (!fromSender)
        return; // only the sender knows that the file is complete
    if (t.doneFromSender || t.received != t.size || !t.accepted) {
        cancel(it, kBrokenRules, true, true);
        return;
    }
    t.doneFromSender = true;
    t.digest = end.sha256;
    // The end goes after the last piece, when the recipient's connection asks for it.
    if (FramedLink *link = t.recipient->framed())
        link->fileDataWaiting();
}

bool FrameFileRelay::takeFrame(ChatUser *recipient, QByteArray &out)
{
    const qint64 now = clock_.elapsed();
    qint64 wait = -1;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        Transfer &t = *it;
        if (t.recipient != recipient)
            continue;
        if (!t.held.empty()) {
            const QByteArray &chunk = t.held.front();
            const qsizetype piece = std::min(kPieceBytes, chunk.size() - t.heldOffset);
            TokenBucket &budget = budgetOf(t.budgetKey);
            if (!budget.affords(double(piece), now)) {
                const qint64 ms = budget.msUntil(double(piece));
                wait = wait < 0 ? ms : std::min(wait, ms);
                continue;
            }
            budget.spend(double(piece), now);
            frames::appendBigEndian32(out, quint32(1 + frames::kFileDataHeaderBytes + piece));
            out.append(char(frames::typeByte(frames::FrameType::FileData)));
            frames::appendBigEndian64(out, t.recipientId);
            frames::appendBigEndian64(out, t.delivered);
            out.append(chunk.constData() + t.heldOffset, piece);
            t.heldOffset += piece;
            t.delivered += quint64(piece);
            if (t.heldOffset == chunk.size()) {
                t.held.pop_front();
                t.heldOffset = 0;
            }
            grantSender(t);
            // Several files to one recipient take turns.
            transfers_.splice(transfers_.end(), transfers_, it);
            return true;
        }
        if (t.doneFromSender && t.delivered == t.size) {
            if (const auto payload = frames::formatFileEnd({t.recipientId, true, t.digest, {}}))
                frames::appendFrame(out, frames::FrameType::FileEnd, *payload);
            const ChatUser *sender = t.sender;
            transfers_.erase(it);
            if (completed_)
                completed_(sender, recipient);
            return true;
        }
    }
    if (wait >= 0)
        waitForBudget(wait);
    return false;
}

void FrameFileRelay::cancel(Transfers::iterator it, const QString &reason, bool tellSender, bool tellRecipient)
{
    if (tellSender)
        sendEnd(it->sender, it->senderId, reason);
    if (tellRecipient)
        sendEnd(it->recipient, it->recipientId, reason);
    transfers_.erase(it);
}

void FrameFileRelay::forget(const ChatUser *user)
{
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        const auto next = std::next(it);
        if (it->sender == user)
            cancel(it, kSenderLeft, false, true);
        else if (it->recipient == user)
            cancel(it, kRecipientLeft, true, false);
        it = next;
    }
}

void FrameFileRelay::expireUnanswered()
{
    const qint64 now = clock_.elapsed();
    const qint64 limitMs = qint64(settings_.answerSeconds) * 1000;
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        const auto next = std::next(it);
        if (!it->accepted && now - it->offeredMs > limitMs)
            cancel(it, kUnanswered, true, true);
        it = next;
    }
    for (auto it = budgets_.begin(); it != budgets_.end();) {
        if (it->full(now))
            it = budgets_.erase(it);
        else
            ++it;
    }
    if (transfers_.empty() && budgets_.isEmpty())
        expiryTimer_.stop();
}

void FrameFileRelay::waitForBudget(qint64 ms)
{
    ms = std::max<qint64>(1, ms);
    if (!budgetTimer_.isActive())
        budgetTimer_.start(ms);
}

void FrameFileRelay::budgetRefilled()
{
    std::vector<ChatUser *> recipients;
    for (const Transfer &t : transfers_)
        if (!t.held.empty() && std::find(recipients.begin(), recipients.end(), t.recipient) == recipients.end())
            recipients.push_back(t.recipient);
    for (ChatUser *recipient : recipients)
        if (FramedLink *link = recipient->framed())
            link->fileDataWaiting();
}

TokenBucket &FrameFileRelay::budgetOf(const QString &key)
{
    auto it = budgets_.find(key);
    if (it == budgets_.end()) {
        it = budgets_.insert(key, TokenBucket(settings_.bytes, clock_.elapsed()));
        if (!expiryTimer_.isActive())
            expiryTimer_.startRepeating(1000);
    }
    return *it;
}
