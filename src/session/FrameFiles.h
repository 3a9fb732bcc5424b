#pragma once

#include "filetransfer/PartialFile.h"
#include "filetransfer/TransferView.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

// Files over the secure connection (docs/second-protocol.md, "Files over the connection"): one
// file out and one in at a time, as the panel shows one. The offer carries the file's name and
// size, so the recipient sees both before deciding; no byte leaves before the accept, and never
// more than the recipient granted; the file lands under its own name (a free one when that is
// taken) in the download folder, and only once it is whole and its SHA-256 matches.
//
// The frames go out through `Host::sendFrame`; those that come in are handed to
// frameReceived(). The panel is the session's TransferView, the same as for the UDP transfer.
class FrameFiles {
public:
    struct Host {
        std::function<bool(quint8 type, const QByteArray &payload)> sendFrame;
        std::function<bool()> acceptAlways;      // "Принимать всегда"
        std::function<bool()> filesAllowed;      // "Разрешить передачу файлов", with the above
        std::function<QString()> downloadFolder; // where a received file lands
        // The server said the recipient's program takes files only over UDP.
        std::function<void()> recipientNeedsUdp;
    };

    // What the recipient grants at the accept, and again as it writes. A chat unit waits
    // behind what is granted and not yet sent, so the window is kept to what loopback and a
    // LAN fill in about a millisecond: a larger one buys little speed and costs chat latency.
    static constexpr qint64 kInitialCredit = 256 * 1024;

    FrameFiles(Host host, TransferView &view);
    ~FrameFiles();

    // "Отправить" to `recipient`: the offer goes out. False when the file cannot be read (the
    // user was told).
    bool offer(const QString &path, const QString &recipient);
    void frameReceived(quint8 type, const QByteArray &payload);
    // The panel's answers to an offer that came over the connection.
    bool hasOffer() const { return m_in && !m_in->accepted; }
    bool busy() const { return m_in || m_out; }
    void accept();
    void decline();
    // "Отмена" and "x": whatever runs ends, and the other side is told.
    void cancel();
    // The connection is gone: nothing can go on; a partial file is removed.
    void connectionClosed();

    QString lastReceived() const { return m_lastReceived; }
    // The panel shows a file that came over the connection: "Открыть папку" opens its folder.
    bool panelShowsReceived() const { return m_panelShowsReceived; }
    void forgetReceived() { m_panelShowsReceived = false; }
    void openReceivedFolder();

private:
    struct Outgoing {
        quint64 id = 0;
        QFile file;
        qint64 size = 0;
        qint64 sent = 0;
        qint64 credit = 0;
        bool answered = false;
        QCryptographicHash hash{QCryptographicHash::Sha256};
    };
    struct Incoming {
        quint64 id = 0;
        QString sender;
        QString name;
        qint64 size = 0;
        qint64 received = 0;
        bool accepted = false;
        PartialFile file;
        QCryptographicHash hash{QCryptographicHash::Sha256};
    };

    void pump();
    void incomingOffer(const QByteArray &payload);
    void incomingData(const QByteArray &payload);
    void endReceived(const QByteArray &payload);
    void endIncoming(const QString &why);
    void sendCancel(quint64 id, const QString &reason);

    Host m_host;
    TransferView &m_view;
    std::unique_ptr<Outgoing> m_out;
    std::unique_ptr<Incoming> m_in;
    quint64 m_nextId = 0;
    QString m_lastReceived;
    bool m_panelShowsReceived = false;
};
