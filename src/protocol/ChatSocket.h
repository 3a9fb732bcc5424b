#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QTcpSocket;

// One TCP connection of the chat: the events a connection goes through and one unit per read.
// The main connection and the side connection are both of this kind.
//
// The protocol has no framing of its own: the peer takes one read as one unit. So units are
// written one at a time, each after a pause (kUnitGapMs) that keeps two units out of one read
// on loopback and on a LAN, in the order they were sent. Two exceptions to "one read, one
// unit" on the way in: a user list ("#U") too long for one read is joined from the reads that
// carry it, and a single read of more than kMaxUnitBytes becomes several units.
class ChatSocket : public QObject {
    Q_OBJECT
public:
    explicit ChatSocket(QObject *parent = nullptr);
    ~ChatSocket() override;

    // Host and port are kept after a close so that reconnection can reuse them.
    void setEndpoint(const QString &host, quint16 port);
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    void open();
    // Units still waiting go out first (paced as ever), then the connection closes; nothing
    // sent after this call goes out, and nothing read after it is handed on.
    void close();
    // Connected, and no close asked for.
    bool isOpen() const;
    // Looking up, connecting, connected or still sending before a close.
    bool isActive() const;
    // Units waiting to be written, the one on its way included.
    bool isSending() const { return !m_outgoing.isEmpty() || m_inFlight; }
    // A user list is being put together from several reads.
    bool isJoiningList() const { return m_joining; }
    // Queues one unit for a write of its own; a no-op while the connection is not open.
    void send(const QString &unit);

    // The socket error as the classic socket library numbers it (10061 refused, ...).
    static int classicErrorCode(int qtSocketError);

    // The largest unit taken from one read; a bigger burst becomes several units.
    static constexpr qint64 kMaxUnitBytes = 256 * 1024;
    // The pause after each written unit before the next one. Back-to-back writes merge into
    // one read even with Nagle off; 50 ms kept every unit in a read of its own here.
    static constexpr int kUnitGapMs = 50;
    // A user list may come in several reads: the reads that follow a "#U" belong to it, and it
    // is handed on once it ends with a whole row (or is empty) and either a read arrives that
    // begins a unit of its own ("#M...", "#ID...", "UnBan", ...) or no read came for a quiet
    // spell: kListGapMs, or four times the longest pause between this list's reads when the
    // sender is slower than that (a busy server hands a long list out in pieces). One that stops
    // inside a row is handed on as it is after kListStallMs without a read. A list over
    // kMaxListBytes is refused whole.
    static constexpr int kListGapMs = 50;
    static constexpr int kListStallMs = 2000;
    static constexpr qint64 kMaxListBytes = 8 * 1024 * 1024;

Q_SIGNALS:
    void lookup();
    void connecting();
    void connected();
    void errorOccurred(int code);
    void disconnected();
    // isOpen() may have changed: the connection's state moved, or a close was asked for.
    void openChanged();
    void unitReceived(const QString &unit);
    // A user list went past kMaxListBytes; it was dropped whole.
    void listRefused(qint64 limitBytes);

private:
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

    QTcpSocket *m_socket;
    QString m_host;
    quint16 m_port = 0;
    bool m_wasConnected = false;
    // Reads waiting to be handed on, in order; an empty entry stands for the close.
    QList<std::optional<QByteArray>> m_pending;
    bool m_deliveryScheduled = false;

    QList<QByteArray> m_outgoing;
    bool m_inFlight = false;        // written, the gap after it not over yet
    bool m_closeRequested = false;
    QTimer m_gap;

    QByteArray m_list;               // a user list being joined
    bool m_joining = false;
    bool m_listDropped = false;      // the list went over the limit: its reads are skipped
    QElapsedTimer m_sinceListRead;
    qint64 m_listLongestPause = 0;   // between two reads of the list being joined
    bool m_listGapChecked = false;
    QTimer m_listGap;
};
