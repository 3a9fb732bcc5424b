#pragma once

#include "loop/EventLoop.h"
#include "loop/NetAddress.h"
#include "loop/Sockets.h"
#include "rules/TokenBucket.h"

#include "loop/LoopTimer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <deque>
#include <list>
#include <memory>

struct ChatUser;

// The file-transfer relay. A client sends the header and data datagrams of a file to the
// chat server's host; the relay passes them on to the one user the sender offered the file
// to ("#AF"), at the address the server sees that user's main connection come from, on the
// recipient's data port. Nothing else is ever sent anywhere:
//  - a datagram is taken only from the address of a user with a live offer, and goes only
//    to that offer's recipient, never back to where it came from or to a third address;
//  - each sending address has a budget of bytes and datagrams; a datagram over it waits
//    for the budget (stop-and-wait keeps at most one in flight), a burst beyond a few
//    waiting ones is dropped;
//  - an offer lives while datagrams keep coming and ends after the idle time (or, while its
//    first block waits for the recipient's answer, the answer time), when either user leaves,
//    when the sender offers another file, or when the recipient reports the file complete.
// Acknowledgements travel directly from the recipient to the sender; the relay does not
// carry them.
//
// Why an answer time: the sender sends the header and its first block at once and then waits
// for that block's acknowledgement, and the recipient's client acknowledges nothing before
// its user says "Принять". So the relay sees nothing at all while the question is open, and an
// offer ended after the idle time would leave a late "Принять" with no way for the second
// block (nor for the completion of a file of one block). Such an offer is kept for the answer
// time, ten minutes by default, and not for as long as both users are online: "Отклонить"
// sends nothing anywhere, so a declined offer looks exactly like one still waiting, and while
// an offer that has carried datagrams lives, nobody else may offer its recipient a file (see
// receivingFromAnother). Ten minutes is long enough for a user who stepped away for a moment,
// and short enough that a declined offer does not hold the recipient for the rest of the day.
class FileRelay : private EventLoop::Handler {
public:
    static constexpr qint64 kMaxDatagramBytes = 40000;
    static constexpr int kMaxWaitingDatagrams = 8;
    static constexpr int kDatagramsPerPass = 256;

    struct Settings {
        NetAddress address;
        quint16 listenPort = 1000;        // where clients send their datagrams; 0: no relay
        quint16 recipientDataPort = 1000; // where the recipients take them: their data endpoint
        int idleSeconds = 60;
        int answerSeconds = 600; // an offer whose first block waits for the recipient's answer
        TokenBucket::Rate bytes{0, 0};
        TokenBucket::Rate datagrams{0, 0};
    };

    FileRelay(const Settings &settings, EventLoop &loop);
    ~FileRelay();

    bool listen();
    bool isListening() const { return socket_ >= 0; }
    const sockets::Failure &failure() const { return failure_; }

    // The sender offers a file to the recipient; an earlier offer of the sender's ends.
    void offer(const ChatUser *sender, const ChatUser *recipient);
    // Whether the recipient is receiving a file of another sender's: a live transfer to it has
    // carried datagrams. Its client takes every datagram of the relay as the same transfer's,
    // so a second sender's would be written into the first one's file.
    bool receivingFromAnother(const ChatUser *recipient, const ChatUser *sender) const;
    // The recipient says its file is complete: the sender of its live transfer, which ends;
    // nullptr when no transfer to this recipient is live (or none has carried a datagram).
    const ChatUser *complete(const ChatUser *recipient);
    // The user left: every transfer from or to it ends.
    void forget(const ChatUser *user);

    struct Report {
        const ChatUser *sender;
        const ChatUser *recipient;
        qint64 relayed, dropped;
        int waiting;
        qint64 idleMs;
    };
    QList<Report> report() const;

    // Ends the transfers idle for longer than their time (the timer's handler).
    void expireIdle();

private:
    struct Transfer {
        const ChatUser *sender;
        const ChatUser *recipient;
        NetAddress from;      // the sender's address
        quint16 fromPort = 0; // the port its datagrams come from, fixed by the first one
        NetAddress to;        // the recipient's address
        qint64 lastActiveMs = 0;
        QString budgetKey; // the sender's address, as its budget is filed
        qint64 taken = 0;  // datagrams that came from the sender
        qint64 relayed = 0;
        qint64 dropped = 0;
        std::deque<QByteArray> waiting;
    };
    struct Budget {
        TokenBucket bytes;
        TokenBucket datagrams;
    };

    // How long the transfer may stay without a datagram.
    qint64 idleLimitMs(const Transfer &transfer) const;
    void pollEvent(quint32 events) override;
    void readDatagrams();
    Transfer *transferFrom(const NetAddress &address, quint16 port);
    void pass(Transfer &transfer, QByteArrayView datagram);
    bool trySend(Transfer &transfer, QByteArrayView datagram);
    void sendWaiting();
    Budget &budgetOf(const QString &key);

    Settings settings_;
    EventLoop &loop_;
    int socket_ = -1;
    sockets::Failure failure_;
    std::unique_ptr<char[]> buffer_; // one datagram, only while the relay listens
    std::list<Transfer> transfers_;
    QHash<QString, Budget> budgets_; // by sending address
    LoopTimer idleTimer_;
    LoopTimer waitTimer_;
    QElapsedTimer clock_;
};
