#pragma once

#include "filetransfer/FileReceiver.h"
#include "filetransfer/FileSender.h"
#include "filetransfer/TransferHost.h"
#include "filetransfer/TransferView.h"
#include "net/NetModule.h"
#include "sockets/HostResolver.h"
#include "sockets/UdpEndpoints.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

// One file transfer at a time each way: the two UDP endpoints, the sending and the
// receiving state machine, and the panel's commands. Everything is driven by events: the
// next block leaves when permission for the last one arrives, so nothing waits inside a
// handler and nothing re-enters.
//
// Datagrams are checked by their source. Headers and data are taken only from the chat
// server's address (the relay) and only after an offer to the own nick; acknowledgements
// only from the peer or the server. Anything else is dropped without a trace.
//
// The recipient agrees first: its panel shows who sends and, once the header has come, how
// big the file is, and nothing is acknowledged before "Принять" (or "Принимать всегда" with
// "Разрешить передачу файлов"). So the sender's first block waits for that answer, and every
// acknowledgement after it lets the next block go.
class FileTransfer final : public QObject, public net::Transfer {
    Q_OBJECT
public:
    // Silence after which an incoming transfer is given up: the sender has gone.
    static constexpr int kIdleTimeoutMs = 30000;
    // Datagrams from the relay that overtake the offer on the chat connection wait this
    // long for it, at most this many.
    static constexpr int kEarlyLifetimeMs = 10000;
    static constexpr int kMaxEarly = 2;
    // Datagrams that arrive while the server's name is still being looked up.
    static constexpr int kMaxUnresolved = 4;

    FileTransfer(TransferHost &host, TransferView &view, QObject *parent = nullptr);
    ~FileTransfer() override;

    UdpEndpoints &endpoints() { return m_endpoints; }
    void setPorts(int dataPort, int ackPort) override { m_endpoints.setPorts(dataPort, ackPort); }
    int dataPort() const override { return m_endpoints.dataPort(); }
    int ackPort() const override { return m_endpoints.ackPort(); }
    // Every local address when empty.
    void setBindAddress(const QString &address) override;
    void setReceiveFolder(const QString &folder) override { m_folder = folder; }
    QString receiveFolder() const override { return m_folder; }
    void setIdleTimeout(int ms) { m_idle.setInterval(ms); }
    int idleTimeout() const { return m_idle.interval(); }
    bool idleTimerRunning() const { return m_idle.isActive(); }

    // The commands of the panel and the menus.
    void openPanelForSelectedUser() override;
    void chooseFile(const QString &path) override;
    void send() override;
    void cancel() override;
    void closePanel() override;
    void accept() override;
    void decline() override;
    void openReceivedFolder() override;

    // Events of the chat session.
    void offerReceived(const QString &sender, const QString &recipient) override;
    void connectionEstablished() override;
    void connectionClosed() override;
    void shutdown() override;

    // The receiving side's silence timer.
    void receiveIdleTick();

    QString peerAddress() const { return m_peerAddress; }
    // The last file received, where it landed; empty until one has.
    QString receivedFile() const { return m_receivedFile; }
    QString chosenFile() const override { return m_chosenFile; }
    bool sending() const override { return m_sender.running(); }
    const FileSender &sender() const { return m_sender; }
    const FileReceiver &receiver() const { return m_receiver; }
    QString transferredText() const;

private:
    struct Early {
        QByteArray bytes;
        QElapsedTimer age;
    };
    struct Unresolved {
        QByteArray bytes;
        QHostAddress from;
    };

    using ResolvedAll = std::function<void(const QList<QList<QHostAddress>> &)>;
    struct ResolveChain {
        QStringList hosts;
        QList<QList<QHostAddress>> found;
        ResolvedAll done;
    };
    // Looks the hosts up one after the other; done gets their addresses in the same order.
    void resolveAll(const QStringList &hosts, ResolvedAll done);
    void resolveNext(const std::shared_ptr<ResolveChain> &chain);
    void sendHeader(int generation);
    void sendNextBlock();
    void grantPermission();
    // The status strip, shown for a transfer and hidden when it is over.
    void showStatusPanel(bool visible);
    // Ends the send where it is; true when one was running.
    bool endSend();
    void report(BoxKind kind, const QString &text);
    void reportUnavailable(const QString &failure);
    void explainNothingSent(QStringView why);

    void dataDatagram(const QByteArray &bytes, const QHostAddress &from);
    void ackDatagram(const QByteArray &bytes, const QHostAddress &from);
    void takeDatagram(const QByteArray &bytes);
    void handleOutcome(const FileReceiver::Outcome &outcome);
    FileReceiver::Settings receiveSettings() const;
    void showReceiveStatus();
    // The sender layout's file label and size, as the chosen file has them.
    void showChosenFile();
    void keepEarly(const QByteArray &bytes);
    void replayEarly();
    void lookUpServer();
    void replayUnresolved();
    void sendAcknowledgement();
    void completed(const FileReceiver::Outcome &outcome);
    void landed(const QString &path);
    void stopReceiving();

    TransferHost &m_host;
    TransferView &m_view;
    UdpEndpoints m_endpoints;
    HostResolver m_resolver;
    FileSender m_sender;
    FileReceiver m_receiver;
    QTimer m_idle;

    QString m_folder;
    QString m_peerAddress = QStringLiteral("localhost");
    QString m_chosenFile;
    qint64 m_chosenSize = 0;
    qint64 m_transferred = 0; // millionths of a packet
    QString m_receivedFile;

    int m_sendGeneration = 0;
    QHostAddress m_sendTarget;
    QList<QHostAddress> m_ackSources;
    QByteArray m_block;

    QString m_offerSender; // of the offer the receiving side took last
    QString m_ackHost;
    QHostAddress m_ackTarget; // m_ackHost once known
    QString m_serverHost;     // the host m_serverAddresses belong to
    QList<QHostAddress> m_serverAddresses;
    bool m_serverKnown = false;
    QList<Early> m_early;
    QList<Unresolved> m_unresolved;
    bool m_unavailableReported = false;
    bool m_statusShown = false;
};
