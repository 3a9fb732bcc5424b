#pragma once

#include "net/NetModule.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class QTcpSocket;

// One TCP connection of the chat, as net::ChatLink describes it: the events a connection goes
// through and one unit per read. The main connection and the side connection are both of this
// kind.
//
// The protocol has no framing of its own: the peer takes one read as one unit. So units are
// written one at a time, each after a pause (kUnitGapMs) that keeps two units out of one read
// on loopback and on a LAN, in the order they were sent. Two exceptions to "one read, one
// unit" on the way in: a user list ("#U") too long for one read is joined from the reads that
// carry it, and a single read of more than kMaxUnitBytes becomes several units.
//
// A peer that stops reading must not make the queue grow without end: past kMaxQueuedUnits
// or kMaxQueuedBytes a unit is refused (send() says so, and the caller tells the user), and
// a close gives up on a peer that took nothing for kCloseStallMs. Units that never left
// because the connection ended are handed back through unsentDropped.
class ChatSocket final : public QObject, public net::ChatLink {
    Q_OBJECT
public:
    explicit ChatSocket(QObject *parent = nullptr);
    ~ChatSocket() override;

    void setEvents(Events events) override { m_events = std::move(events); }
    const Events &events() const { return m_events; }
    void setEndpoint(const QString &host, quint16 port) override;
    QString host() const override { return m_host; }
    quint16 port() const override { return m_port; }
    // The local address the connection leaves from; empty lets the system choose.
    void setLocalAddress(const QString &address) override;
    void open() override;
    // Paced as ever.
    void close() override;
    bool isOpen() const override;
    bool isActive() const override;
    bool isSending() const override { return !m_outgoing.isEmpty() || m_inFlight; }
    // A user list is being put together from several reads.
    bool isJoiningList() const { return m_joining; }
    // Queues one unit for a write of its own: a no-op while the connection is not open, and
    // refused while too much waits for a peer that does not read.
    Queued send(const QString &unit) override;
    // Units queued and not yet handed to the system, the one on its way included.
    qsizetype queuedUnits() const;
    qint64 queuedBytes() const override { return m_queuedBytes; }

    // The socket error as the classic socket library numbers it (10061 refused, ...).
    static int classicErrorCode(int qtSocketError);

    // The largest unit taken from one read; a bigger burst becomes several units.
    static constexpr qint64 kMaxUnitBytes = 256 * 1024;
    // The pause after each written unit before the next one. Back-to-back writes merge into
    // one read even with Nagle off; 50 ms kept every unit in a read of its own here.
    static constexpr int kUnitGapMs = 50;
    // A user list may come in several reads: the reads that follow a "#U" belong to it. It is
    // handed on as soon as a read arrives that begins a unit of its own ("#M...", "#ID...",
    // "UnBan", ...), whatever follows its last ";" (no field of a row holds such a start), or
    // once it ends with a whole row (or is empty) and no read came for a quiet spell:
    // kListGapMs, or four times the longest pause between this list's reads when the sender is
    // slower than that (a busy server hands a long list out in pieces). One that stops inside a
    // row is handed on as it is after kListStallMs without a read. A list over kMaxListBytes is
    // refused whole.
    static constexpr int kListGapMs = 50;
    static constexpr int kListStallMs = 2000;
    static constexpr qint64 kMaxListBytes = 8 * 1024 * 1024;
    // The bound on what waits to be written. At one unit per kUnitGapMs a healthy peer never
    // lets more than a few units pile up; these allow a long paste and a burst of typing.
    static constexpr qsizetype kMaxQueuedUnits = 256;
    static constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;
    // A close waits for the queued units as long as they keep leaving; a peer that takes
    // none for this long is cut off, so that a disconnect always ends.
    static constexpr int kCloseStallMs = 2000;

private:
    // The handler is called from a copy: it may give this connection other events, or none.
    template <typename Event, typename... Args> static void raise(const Event &event, const Args &...args)
    {
        if (const Event handler = event)
            handler(args...);
    }
    void readUnits();
    void take(const QByteArray &bytes);
    void listGapPassed();
    int listQuietMs() const;
    void finishList();
    void deliver();
    void schedule();
    void writeNext();
    void unitLeft();
    void disconnectNow();
    void resetTraffic();
    void dropQueue();

    Events m_events;
    QTcpSocket *m_socket;
    QString m_host;
    quint16 m_port = 0;
    QHostAddress m_localAddress;
    bool m_wasConnected = false;
    // Reads waiting to be handed on, in order; an empty entry stands for the close.
    QList<std::optional<QByteArray>> m_pending;
    bool m_deliveryScheduled = false;

    QList<QByteArray> m_outgoing;
    qint64 m_queuedBytes = 0; // of m_outgoing and the unit in flight
    QByteArray m_lastWritten; // the unit in flight, while the system may still lack part of it
    bool m_inFlight = false;  // written, the gap after it not over yet
    bool m_closeRequested = false;
    QTimer m_gap;
    QTimer m_closeStall;

    QByteArray m_list; // a user list being joined
    bool m_joining = false;
    bool m_listDropped = false; // the list went over the limit: its reads are skipped
    QElapsedTimer m_sinceListRead;
    qint64 m_listLongestPause = 0; // between two reads of the list being joined
    bool m_listGapChecked = false;
    QTimer m_listGap;
};
