#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The sending side's state machine, without sockets: the file is read one 40000-byte
// block at a time, and the next block is handed out only when permission arrives for the
// one before (stop-and-wait). Nothing here waits: the owner sends what it is given and
// calls permit() when an acknowledgement or "Принять" comes.
class FileSender {
public:
    enum class Phase {
        Idle,
        Started, // file open; the next block may go
        Waiting, // block `sent()` is out; waiting for permission
    };
    enum class Permit {
        Ignored,  // no send waits: the permission is not kept for later
        Next,     // hand out the next block
        Finished, // that was the last block; the file is closed
    };

    ~FileSender() { stop(); }

    // Opens the file and counts its packets. Returns the failure text.
    QString start(const QString &path);
    QByteArray header() const;
    // Reads the next block into `block`. Returns the failure text; the send is then over.
    // A file that shrank since start() fails here rather than sending short blocks.
    QString nextBlock(QByteArray &block);
    Permit permit();
    // The header is out: Next for the first block, Finished (file closed) for an empty file.
    Permit headerSent();
    // Ends the send where it is and closes the file.
    void stop();

    Phase phase() const { return m_phase; }
    bool running() const { return m_phase != Phase::Idle; }
    qint64 packets() const { return m_packets; }
    qint64 sent() const { return m_sent; }
    qint64 size() const { return m_size; }
    QString path() const { return m_file.fileName(); }

private:
    QFile m_file;
    Phase m_phase = Phase::Idle;
    qint64 m_size = 0;
    qint64 m_packets = 0;
    qint64 m_sent = 0;
};
