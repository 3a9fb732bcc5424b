#pragma once

#include "net/NetModule.h"
#include "wire/FrameReader.h"

#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QSslSocket;

// The chat over the server's secure port, as net::SecureLink describes it (the protocol is
// docs/second-protocol.md): QSslSocket on Qt's OpenSSL back end, TLS 1.3 only, "zarnik/2" in
// ALPN, then a HELLO each way and frames.
//
// The certificate is checked by the system as usual, but a failed check does not end the
// handshake: the owner decides, by the key and what the user says, whom to trust. So the
// socket only notes whether the system vouched for the certificate and hands the key over;
// no byte of the chat leaves before acceptPeer().
//
// A frame says where its unit ends: units go out as they are sent, with no gap between them,
// and every frame that comes in is one unit. Units are handed on from the event loop one at a
// time, as the legacy connection does, so that a unit that arrives while a modal box of an
// earlier one is open is handled inside that box's loop.
class SecureChatSocket final : public QObject, public net::SecureLink {
    Q_OBJECT
public:
    explicit SecureChatSocket(QObject *parent = nullptr);
    ~SecureChatSocket() override;

    void setEvents(Events events) override { m_events = std::move(events); }
    void setSecureEvents(SecureEvents events) override { m_secureEvents = std::move(events); }
    void setEndpoint(const QString &host, quint16 port) override;
    QString host() const override { return m_host; }
    quint16 port() const override { return m_port; }
    void setLocalAddress(const QString &address) override { m_localAddress = address; }
    void open() override;
    void close() override;
    bool isOpen() const override { return m_stage == Stage::Open && !m_closeRequested; }
    bool isActive() const override;
    bool isSending() const override;
    Queued send(const QString &unit) override;
    qint64 queuedBytes() const override;
    void acceptPeer() override;
    ChatLink &side() override { return m_side; }
    QStringList peerFeatures() const override;
    bool sendFrame(quint8 type, const QByteArray &payload) override;

    // What may wait to be written before a unit is refused: a peer that stops reading must
    // not make the queue grow without end.
    static constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;
    // A close waits for what is queued as long as the peer takes it.
    static constexpr int kCloseStallMs = 2000;
    // The features this client announces in its HELLO.
    static QStringList ownFeatures();

private:
    enum class Stage { Idle,
                       Connecting,
                       AwaitingAnswer,
                       AwaitingHello,
                       Open };

    // The side connection's units, inside the same TLS connection.
    class SideChannel final : public net::ChatLink {
    public:
        explicit SideChannel(SecureChatSocket &owner) : m_owner(owner) {}
        void setEvents(Events events) override { m_events = std::move(events); }
        void setEndpoint(const QString &, quint16) override {}
        QString host() const override { return m_owner.host(); }
        quint16 port() const override { return m_owner.port(); }
        void setLocalAddress(const QString &) override {}
        void open() override {}
        void close() override {}
        bool isOpen() const override { return m_owner.isOpen(); }
        bool isActive() const override { return m_owner.isOpen(); }
        bool isSending() const override { return m_owner.isSending(); }
        Queued send(const QString &unit) override;
        qint64 queuedBytes() const override { return 0; }
        Events m_events;

    private:
        SecureChatSocket &m_owner;
    };

    struct Incoming {
        quint8 type = 0; // 0: the close
        QByteArray payload;
    };

    template <typename Event, typename... Args> static void raise(const Event &event, const Args &...args)
    {
        if (const Event handler = event)
            handler(args...);
    }
    void encrypted();
    void readFrames();
    void fail(Failure failure);
    void lost();
    void schedule();
    void deliver();
    void checkAllSent();
    Queued queueFrame(quint8 type, const QByteArray &payload, bool always);

    Events m_events;
    SecureEvents m_secureEvents;
    SideChannel m_side{*this};
    QSslSocket *m_socket;
    QString m_host;
    quint16 m_port = 0;
    QString m_localAddress;
    Stage m_stage = Stage::Idle;
    quint64 m_opened = 0; // counts the opens, so that a late event of an earlier one is known
    bool m_systemTrusted = true;
    bool m_closeRequested = false;
    std::unique_ptr<frames::FrameReader> m_reader;
    QTimer m_attempt;
    QTimer m_closeStall;
    QList<Incoming> m_pending;
    bool m_deliveryScheduled = false;
};
