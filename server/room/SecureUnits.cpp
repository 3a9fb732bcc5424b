// What the secure port's connections bring: units in MAIN and SIDE frames, which go to the
// very code that handles the legacy connections' units, and the file frames.
#include "room/ChatServer.h"

#include "links/FramedLink.h"
#include "moderation/ConsoleInput.h"

#include "wire/Codec.h"
#include "wire/Wire.h"

namespace {

// A frame's payload as the unit a legacy read of the same bytes would make: too long a one
// keeps only its beginning, so that its sender can be told.
UnitAssembler::Unit unitOf(QByteArrayView payload)
{
    UnitAssembler::Unit unit;
    unit.size = payload.size();
    unit.tooLong = unit.size > ClientLink::kMaxUnitLength;
    unit.text = codec::decode(unit.tooLong ? payload.first(UnitAssembler::kHeadLength) : payload);
    return unit;
}

QString quoted(const QString &text) { return QStringLiteral("«") + text + QStringLiteral("»"); }

} // namespace

void ChatServer::framedReady(FramedLink *link)
{
    // A main connection like any other from now on: it is asked for the login (once the
    // HELLOs are exchanged) and waits among those still to log in.
    connections_.addMain(link);
}

void ChatServer::framedUnit(FramedLink *link, frames::FrameType type, QByteArrayView payload)
{
    ChatUser *user = connections_.userOf(link);
    if (!user || user->refused)
        return;
    if (!user->loggedIn && link->receivedBytes() > kMaxBytesBeforeLogin) {
        link->drop();
        return;
    }
    const bool main = type == frames::FrameType::Main;
    const floodkeys::Port port = main ? floodkeys::Port::Main : floodkeys::Port::Side;
    if (charge(port, link->peerAddress(), user, 0, double(payload.size())) == FloodLedger::Verdict::Hostile) {
        link->drop();
        return;
    }
    if (main)
        handleMainUnit(user, unitOf(payload));
    else
        handleTypingUnit(user, link, unitOf(payload)); // the connection is the user's beyond doubt
}

void ChatServer::framedFileFrame(FramedLink *link, const frames::Frame &frame)
{
    ChatUser *user = connections_.userOf(link);
    if (!user || !user->loggedIn || user->refused)
        return;
    using frames::FrameType;
    // The file's bytes have a budget of their own (the relay's); what steers a transfer is
    // paid for like any unit's bytes.
    if (frame.knownType() != FrameType::FileData
        && charge(floodkeys::Port::Main, link->peerAddress(), user, 0, double(frame.payload.size()))
               == FloodLedger::Verdict::Hostile) {
        link->drop();
        return;
    }
    // A payload not of its shape is not read as well as it goes: it is passed over.
    switch (frame.knownType()) {
    case FrameType::FileOffer:
        if (const auto offer = frames::parseFileOffer(frame.payload))
            offerFile(user, *offer);
        return;
    case FrameType::FileAnswer:
        if (const auto answer = frames::parseFileAnswer(frame.payload))
            frameFiles_.answer(user, *answer);
        return;
    case FrameType::FileData:
        if (const auto data = frames::parseFileData(frame.payload))
            frameFiles_.data(user, *data);
        return;
    case FrameType::FileCredit:
        if (const auto credit = frames::parseFileCredit(frame.payload))
            frameFiles_.credit(user, *credit);
        return;
    case FrameType::FileEnd:
        if (const auto end = frames::parseFileEnd(frame.payload))
            frameFiles_.end(user, *end);
        return;
    default:
        return;
    }
}

void ChatServer::offerFile(ChatUser *user, const frames::FileOffer &offer)
{
    // An offer is a message of its sender's, with the same budget and the same rules as "#AF".
    const auto verdict = charge(floodkeys::Port::Main, user->main->peerAddress(), user, 1, 0);
    if (verdict == FloodLedger::Verdict::Hostile) {
        user->main->drop();
        return;
    }
    if (verdict == FloodLedger::Verdict::Refused) {
        FrameFileRelay::refuse(user, offer.id,
                               QStringLiteral("Файл не предложен: слишком много сообщений подряд. Подождите немного."));
        return;
    }
    const QList<ChatUser *> recipients = roster_.withNick(offer.peer);
    if (recipients.isEmpty() && cluster_ && roster_.listedElsewhere(offer.peer)) {
        FrameFileRelay::refuse(user, offer.id, elsewhereFileRefusal(offer.peer));
        return;
    }
    if (recipients.isEmpty() || recipients.first() == user) {
        FrameFileRelay::refuse(user, offer.id, QStringLiteral("Файл не предложен: %1 нет в чате.").arg(quoted(offer.peer)));
        return;
    }
    ChatUser *recipient = recipients.first();
    if (ignores(recipient, user))
        return; // as with "#AF": what the recipient does not want does not reach it, and nobody is told
    FramedLink *to = recipient->framed();
    if (!to || !to->peerHello() || !to->peerHello()->hasFeature(frames::kFeatureFiles)) {
        // The sender's client falls back to the UDP transfer, which the recipient's takes.
        const QString text = QStringLiteral("Программа пользователя %1 принимает файлы только по UDP.").arg(quoted(recipient->nick));
        user->main->send(codec::encode(wire::kServerLine.toString() + text));
        FrameFileRelay::refuse(user, offer.id, text);
        return;
    }
    frameFiles_.offer(user, recipient, offer);
}

bool ChatServer::takeFileFrame(FramedLink *link, QByteArray &out)
{
    ChatUser *user = connections_.userOf(link);
    return user && frameFiles_.takeFrame(user, out);
}

void ChatServer::framedRefused(FramedLink *link, const QString &reason)
{
    // One line each, but a crowd of bad connections does not flood the log.
    const qint64 now = clock_.elapsed();
    if (!refusalLog_.affords(1, now)) {
        ++refusalsUnlogged_;
        return;
    }
    refusalLog_.spend(1, now);
    QString line = QStringLiteral("secure connection from %1 closed: %2").arg(link->peerAddress(), reason);
    if (refusalsUnlogged_ > 0)
        line += QStringLiteral(" (and %1 more not logged)").arg(refusalsUnlogged_);
    refusalsUnlogged_ = 0;
    printError(line);
}

void ChatServer::framedClosed(FramedLink *link)
{
    admission_.closed(link);
    trim_.freed();
    mainClosed(link);
}
