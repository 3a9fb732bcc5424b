#pragma once

#include "FloodGuard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>

class QTcpSocket;
class UnitPacer;

// One client connection (main or side) with a paced outgoing queue. Clients take one read
// as one unit, so units are written one at a time: a unit is written, and the next one
// waits until the first has left the socket and the pacer's pause has passed.
class ClientLink : public QObject
{
    Q_OBJECT
public:
    // A queued unit of a superseding kind replaces an unsent older one of the same kind:
    // a newer user list or row index makes the older one pointless. The newer one goes to
    // the back of the queue so that it lands after every unit that came before it.
    enum class Kind : quint8 { Plain, UserList, RowIndex };

    // A client whose unsent units exceed this is too slow or not reading; it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // The largest read taken at once; a longer burst arrives as several reads.
    static constexpr qint64 kReadChunk = 256 * 1024;
    static constexpr int kSendBufferBytes = 256 * 1024;

    ClientLink(QTcpSocket *socket, UnitPacer &pacer, QObject *parent = nullptr);

    void send(const QByteArray &unit, Kind kind = Kind::Plain);
    // Closes at once, discarding anything unsent.
    void drop();

    bool isOpen() const { return open_; }
    const QString &peerAddress() const { return peerAddress_; }
    qint64 ageMs() const { return age_.elapsed(); }
    qint64 receivedBytes() const { return receivedBytes_; }
    // Charges what the client just sent against its budget; false when it is over.
    bool spend(qint64 bytes, qsizetype units) { return guard_.spend(bytes, units); }

    // Called by the pacer when the pause after the last unit is over.
    void resume();

Q_SIGNALS:
    // One read: every byte available at the moment.
    void received(ClientLink *link, const QByteArray &bytes);
    // Emitted once, from the event loop (never from inside send() or drop()), so that the
    // owner may delete the link in its handler.
    void closed(ClientLink *link);

private:
    void readAvailable();
    void writeNext();
    void onBytesWritten();
    void markClosed();

    enum class Flow : quint8 { Ready, Flushing, Resting };
    struct Outgoing {
        QByteArray bytes;
        Kind kind;
    };

    QTcpSocket *socket_;
    UnitPacer &pacer_;
    std::deque<Outgoing> queue_;
    qint64 queuedBytes_ = 0;
    qint64 receivedBytes_ = 0;
    FloodGuard guard_;
    QString peerAddress_;
    QElapsedTimer age_;
    Flow flow_ = Flow::Ready;
    bool open_ = true;
};
