#pragma once

#include "UnitAssembler.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <deque>
#include <unordered_map>

class QTcpSocket;
class UnitPacer;

// One client connection (main or side) with a paced outgoing queue. Clients take one read
// as one unit, so units are written one at a time: a unit is written, and the next one
// waits until the first has left the socket and the pacer's pause has passed.
//
// The queue is shared fairly: every unit comes from a source (the server itself, or the
// address of the client whose unit is relayed), each source's units wait in line behind
// each other, and the shortest line goes next. A client that floods the room only lengthens
// its own line; everybody else's next unit goes out after at most one of the flooder's.
class ClientLink : public QObject
{
    Q_OBJECT
public:
    // A queued unit of a superseding kind replaces an unsent older one of the same kind and
    // tag: a newer user list, row index or row of one user makes the older one pointless.
    // The newer one goes to the back of its line so that it lands after every unit that came
    // before it.
    enum class Kind : quint8 { Plain, UserList, RowIndex, RowUpdate };
    using Source = quint64;
    static constexpr Source kFromServer = 0;

    // A client whose unsent units exceed this is too slow or not reading; it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // One source's share of that: beyond it the source's units are not queued for this client.
    static constexpr qint64 kMaxUnsentBytesPerSource = 256 * 1024;
    static constexpr qsizetype kMaxUnsentUnitsPerSource = 200;
    // The largest read taken at once; a longer burst arrives as several reads.
    static constexpr qint64 kReadChunk = 256 * 1024;
    static constexpr int kSendBufferBytes = 256 * 1024;
    // The longest unit taken from a client: a long chat text, never a cut one.
    static constexpr qsizetype kMaxUnitLength = 32 * 1024;

    ClientLink(QTcpSocket *socket, UnitPacer &pacer, int settleMs, QObject *parent = nullptr);

    // The connection belongs to a user now (logged in, or a side connection paired with one):
    // it is worth the socket options a long-lived connection needs.
    void settleIn();

    void send(const QByteArray &unit, Source source = kFromServer, Kind kind = Kind::Plain, quint64 tag = 0);
    // Sends what is queued and this last unit, then closes.
    void sendThenClose(const QByteArray &unit);
    // Closes at once, discarding anything unsent.
    void drop();

    // The units a read completes. A short unit of free text that came whole is complete at
    // once; a longer one is completed by a later read or, once the client has been quiet for
    // the settle time, announced by unitSettled().
    // `shortAtOnce` false: even a short unit waits (a login reply cut by the read boundary
    // is better whole than taken in halves).
    QList<UnitAssembler::Unit> assemble(QStringView read, bool shortAtOnce = true);
    std::optional<UnitAssembler::Unit> takeOpenUnit() { return assembler_.takeOpenUnit(); }

    bool isOpen() const { return open_; }
    const QString &peerAddress() const { return peerAddress_; }
    const QHostAddress &peerHost() const { return peerHost_; }
    qint64 ageMs() const { return age_.elapsed(); }
    qint64 receivedBytes() const { return receivedBytes_; }
    qint64 unsentBytes() const { return queuedBytes_; }
    // Nothing is waiting to go out (or the connection is gone).
    bool idle() const;

    // Called by the pacer when the pause after the last unit is over.
    void resume();

Q_SIGNALS:
    // One read: every byte available at the moment.
    void received(ClientLink *link, const QByteArray &bytes);
    // The open unit may be taken: nothing more came for the settle time.
    void unitSettled(ClientLink *link);
    // Emitted once, from the event loop (never from inside send() or drop()), so that the
    // owner may delete the link in its handler.
    void closed(ClientLink *link);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void readAvailable();
    void writeNext();
    void onBytesWritten();
    void markClosed();
    void tuneKeepAlive();
    bool settled_ = false;

    enum class Flow : quint8 { Ready, Flushing, Resting };
    struct Outgoing {
        QByteArray bytes;
        Kind kind;
        quint64 tag;
    };
    struct Line {
        std::deque<Outgoing> units;
        qint64 bytes = 0;
    };

    QTcpSocket *socket_;
    UnitPacer &pacer_;
    std::unordered_map<Source, Line> lines_;
    std::deque<Source> turns_; // sources with units waiting, in the order of their next turn
    qint64 queuedBytes_ = 0;
    qint64 receivedBytes_ = 0;
    UnitAssembler assembler_{kMaxUnitLength};
    QBasicTimer settleTimer_;
    int settleMs_;
    QString peerAddress_;
    QHostAddress peerHost_;
    QElapsedTimer age_;
    Flow flow_ = Flow::Ready;
    bool open_ = true;
    bool closeWhenSent_ = false;
};
