#pragma once

#include "loop/LoopTimer.h"
#include "rules/TokenBucket.h"

#include "wire/FramePayloads.h"
#include "wire/Frames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <list>

class EventLoop;
struct ChatUser;

// Files over the secure connection: between two users of the second protocol, through the
// server, in the FILE_* frames (docs/second-protocol.md). The room checks who may offer what to
// whom; this keeps each transfer's state and enforces its rules.
//
// - An offer carries the file's name (cleaned here once more) and size. The recipient learns of
//   it under an id of the server's, unique for it; every frame is passed on with the id the
//   other side knows. Ids the server gives are kServerIds and above, a client's own are below,
//   so that a client that both sends and receives can always tell which of its transfers a
//   FILE_END names.
// - No byte goes before the recipient's accept, and none beyond what it has granted: the sender
//   is granted only what the recipient has granted and the server can hold, at most
//   kMaxWindowBytes beyond what has reached the recipient. A sender that sends more, or out of
//   order, or past the size it offered, has its transfer cancelled.
// - The server holds at most one window per transfer, and gives its pieces to the recipient's
//   connection only when that connection asks (when no chat unit waits there), at most
//   kPieceBytes a frame, and only as fast as the sending address's budget allows (--file-rate).
// - A transfer ends with the sender's FILE_END done after the last byte (the room then tells
//   everybody, as for a file sent over UDP), with a cancel or a decline, when either user
//   leaves, and, unanswered, after the answer time.
class FrameFileRelay {
public:
    static constexpr quint64 kServerIds = quint64(1) << 63;
    static constexpr qint64 kMaxWindowBytes = 2 * 1024 * 1024;
    // The sender is granted more once this much more can be granted (or all that is left).
    static constexpr qint64 kCreditStepBytes = 256 * 1024;
    // The data of one FILE_DATA frame to a recipient: with its headers one TLS record (16 KiB).
    static constexpr qsizetype kPieceBytes = 16 * 1024 - frames::kHeaderBytes - frames::kFileDataHeaderBytes;
    // Live transfers of one user, as sender and as recipient each.
    static constexpr int kMaxTransfersPerUser = 8;

    struct Settings {
        int answerSeconds = 600;
        TokenBucket::Rate bytes{0, 0}; // of one sending address
    };
    // `completed`: the last byte of a file and its end have gone to the recipient.
    FrameFileRelay(const Settings &settings, EventLoop &loop,
                   std::function<void(const ChatUser *sender, const ChatUser *recipient)> completed);
    ~FrameFileRelay();
    FrameFileRelay(const FrameFileRelay &) = delete;
    FrameFileRelay &operator=(const FrameFileRelay &) = delete;

    // The sender offers a file to the recipient, both online over the second protocol with
    // files (the room has checked that the offer may be made); the recipient is told, or the
    // sender is told why not.
    void offer(ChatUser *sender, ChatUser *recipient, const frames::FileOffer &offer);
    // The sender's offer is refused before it is made: FILE_END cancel with the reason.
    static void refuse(ChatUser *sender, quint64 id, const QString &reason);
    // Frames of a user about its transfers.
    void answer(ChatUser *from, const frames::FileAnswer &answer);
    void credit(ChatUser *from, const frames::FileCredit &credit);
    void data(ChatUser *from, const frames::FileData &data);
    void end(ChatUser *from, const frames::FileEnd &end);
    // A frame of file data (or the end after the last one) for the recipient's connection;
    // false when none may go now.
    bool takeFrame(ChatUser *recipient, QByteArray &out);
    // The user left: its transfers end, and the other side of each is told.
    void forget(const ChatUser *user);

    int count() const { return int(transfers_.size()); }
    // Bytes held for the recipients, over all transfers.
    qint64 heldBytes() const;

private:
    struct Transfer {
        ChatUser *sender = nullptr;
        ChatUser *recipient = nullptr;
        quint64 senderId = 0;
        quint64 recipientId = 0;
        QString budgetKey; // the sender's address
        quint64 size = 0;
        bool accepted = false;
        bool doneFromSender = false;
        QByteArray digest; // of the sender's FILE_END done
        quint64 recipientGranted = 0;
        quint64 senderGranted = 0;   // passed on to the sender: never more than the recipient's
        quint64 received = 0;        // from the sender
        quint64 delivered = 0;       // handed to the recipient's connection
        std::deque<QByteArray> held; // received, not yet delivered
        qsizetype heldOffset = 0;    // in the first of `held`
        qint64 offeredMs = 0;
    };
    using Transfers = std::list<Transfer>;

    Transfers::iterator bySender(const ChatUser *sender, quint64 id);
    Transfers::iterator byRecipient(const ChatUser *recipient, quint64 id);
    int countOf(const ChatUser *user, ChatUser *Transfer::*side) const;
    // Ends the transfer, telling either side (or both) FILE_END cancel with the reason.
    void cancel(Transfers::iterator it, const QString &reason, bool tellSender, bool tellRecipient);
    void grantSender(Transfer &t);
    void expireUnanswered();
    void waitForBudget(qint64 ms);
    void budgetRefilled();
    TokenBucket &budgetOf(const QString &key);

    Settings settings_;
    std::function<void(const ChatUser *, const ChatUser *)> completed_;
    Transfers transfers_;
    QHash<QString, TokenBucket> budgets_;
    quint64 nextId_ = kServerIds + 1;
    QElapsedTimer clock_;
    LoopTimer expiryTimer_;
    LoopTimer budgetTimer_;
};
