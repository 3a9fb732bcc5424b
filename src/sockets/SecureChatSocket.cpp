#include "sockets/SecureChatSocket.h"

#include "sockets/ChatSocket.h"
#include "wire/Codec.h"
#include "wire/FramePayloads.h"
#include "wire/Frames.h"
#include "wire/Wire.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

using frames::FrameType;

SecureChatSocket::SecureChatSocket(QObject *parent) : QObject(parent), m_socket(new QSslSocket(this))
{
    m_attempt.setSingleShot(true);
    m_attempt.setInterval(kAttemptTimeoutMs);
    connect(&m_attempt, &QTimer::timeout, this, [this] {
        if (m_stage == Stage::Connecting || m_stage == Stage::AwaitingHello)
            fail(Failure::Timeout);
    });
    m_closeStall.setSingleShot(true);
    m_closeStall.setInterval(kCloseStallMs);
    connect(&m_closeStall, &QTimer::timeout, this, [this] { m_socket->abort(); });

    connect(m_socket, &QSslSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (m_stage != Stage::Connecting)
            return;
        if (s == QAbstractSocket::HostLookupState)
            raise(m_events.lookup);
        else if (s == QAbstractSocket::ConnectingState)
            raise(m_events.connecting);
    });
    connect(m_socket, &QSslSocket::connected, this,
            [this] { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    // The system's verdict is only noted: a self-signed server is trusted on first use by the
    // owner, which needs the handshake to finish to see the key at all.
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &) {
        m_systemTrusted = false;
        m_socket->ignoreSslErrors();
    });
    connect(m_socket, &QSslSocket::encrypted, this, &SecureChatSocket::encrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        switch (m_stage) {
        case Stage::Idle:
            return;
        case Stage::Connecting:
            if (e == QAbstractSocket::ConnectionRefusedError || e == QAbstractSocket::HostNotFoundError
                || e == QAbstractSocket::NetworkError || e == QAbstractSocket::SocketAddressNotAvailableError)
                fail(Failure::Refused);
            else if (e == QAbstractSocket::SocketTimeoutError)
                fail(Failure::Timeout);
            else
                fail(Failure::HandshakeFailed);
            return;
        case Stage::AwaitingAnswer:
        case Stage::AwaitingHello:
            fail(Failure::WrongProtocol);
            return;
        case Stage::Open:
            // The peer closing is the ordinary end of a session: the closed-connection
            // handling alone runs for it.
            if (e != QAbstractSocket::RemoteHostClosedError)
                raise(m_events.errorOccurred, ChatSocket::classicErrorCode(e));
            return;
        }
    });
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        if (m_stage == Stage::Open) {
            lost();
        } else if (m_stage != Stage::Idle) {
            fail(m_stage == Stage::Connecting ? Failure::HandshakeFailed : Failure::WrongProtocol);
        }
    });
    connect(m_socket, &QSslSocket::readyRead, this, &SecureChatSocket::readFrames);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &SecureChatSocket::checkAllSent);
}

SecureChatSocket::~SecureChatSocket()
{
    m_events = {};
    m_secureEvents = {};
    m_side.m_events = {};
    m_socket->disconnect(this);
    m_socket->abort();
}

void SecureChatSocket::setEndpoint(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
}

// "history": public messages come as NUMBERED frames, whose ids the session keeps to ask for
// what it missed.
QStringList SecureChatSocket::ownFeatures() { return {frames::kFeatureFiles.toString(), frames::kFeatureHistory.toString()}; }

void SecureChatSocket::open()
{
    m_stage = Stage::Idle;
    ++m_opened;
    m_socket->abort();
    m_pending.clear();
    m_closeRequested = false;
    m_closeStall.stop();
    m_systemTrusted = true;
    m_reader = std::make_unique<frames::FrameReader>(frames::Direction::ServerToClient);

    // The system's roots as Qt knows them (a test may have put its own there), nothing but
    // TLS 1.3, and nothing but this protocol: another TLS service on the port is not a server.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::TlsV1_3OrLater);
    conf.setAllowedNextProtocols({frames::kAlpnProtocol.toByteArray()});
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(conf);
    m_stage = Stage::Connecting;
    if (!m_localAddress.isEmpty())
        m_socket->bind(QHostAddress(m_localAddress));
    m_attempt.start();
    m_socket->connectToHostEncrypted(m_host, m_port);
}

void SecureChatSocket::encrypted()
{
    if (m_stage != Stage::Connecting)
        return;
    if (m_socket->sessionProtocol() != QSsl::TlsV1_3
        || m_socket->sslConfiguration().nextNegotiatedProtocol() != frames::kAlpnProtocol) {
        fail(Failure::WrongProtocol);
        return;
    }
    m_attempt.stop();
    m_stage = Stage::AwaitingAnswer;
    Peer peer;
    const QSslCertificate certificate = m_socket->peerCertificate();
    if (!certificate.isNull())
        peer.publicKeyInfo = certificate.publicKey().toDer();
    peer.systemTrusted = m_systemTrusted && !certificate.isNull();
    // From the event loop, not from inside the socket's own signal: the owner may hold a box
    // open for as long as the user looks at the key, and may open the socket anew after it.
    QMetaObject::invokeMethod(
        this, [this, peer, opened = m_opened] {
            if (m_stage == Stage::AwaitingAnswer && opened == m_opened)
                raise(m_secureEvents.peerPresented, peer);
        },
        Qt::QueuedConnection);
}

void SecureChatSocket::acceptPeer()
{
    if (m_stage != Stage::AwaitingAnswer)
        return;
    frames::Hello hello;
    hello.version = wire::kClientVersion.toString();
    hello.features = ownFeatures();
    m_stage = Stage::AwaitingHello;
    m_attempt.start();
    m_socket->write(frames::encodeFrame(FrameType::Hello, frames::formatHello(hello).value_or(QByteArray())));
    // What came while the user looked at the key waited in the socket.
    if (m_socket->bytesAvailable() > 0)
        readFrames();
}

void SecureChatSocket::readFrames()
{
    // Nothing is read before the key is accepted; nothing after a close is handed on.
    if ((m_stage != Stage::AwaitingHello && m_stage != Stage::Open) || m_closeRequested)
        return;
    const QByteArray bytes = m_socket->readAll();
    std::vector<frames::Frame> frames;
    const std::optional<frames::FrameViolation> violation = m_reader->feed(bytes, frames);
    if (m_stage == Stage::AwaitingHello) {
        if (!m_reader->peerHello()) {
            if (violation)
                fail(Failure::WrongProtocol);
            return;
        }
        m_attempt.stop();
        m_stage = Stage::Open;
        raise(m_events.connected);
        raise(m_events.openChanged);
        if (m_stage != Stage::Open)
            return;
    }
    for (frames::Frame &frame : frames) {
        switch (frame.type) {
        case frames::typeByte(FrameType::Main):
        case frames::typeByte(FrameType::Side):
        case frames::typeByte(FrameType::FileOffer):
        case frames::typeByte(FrameType::FileAnswer):
        case frames::typeByte(FrameType::FileData):
        case frames::typeByte(FrameType::FileCredit):
        case frames::typeByte(FrameType::FileEnd):
        case frames::typeByte(FrameType::AccountAnswer):
        case frames::typeByte(FrameType::Numbered):
        case frames::typeByte(FrameType::Missed):
        case frames::typeByte(FrameType::MissedEnd):
            m_pending.append(Incoming{frame.type, std::move(frame.payload)});
            break;
        case frames::typeByte(FrameType::Ping):
            queueFrame(frames::typeByte(FrameType::Pong), frame.payload, true);
            break;
        default:
            break; // the HELLO, a PONG, a type of a later version
        }
    }
    if (!m_pending.isEmpty())
        schedule();
    // A stream that broke a rule has no frame boundary left to trust.
    if (violation)
        m_socket->abort();
}

void SecureChatSocket::fail(Failure failure)
{
    m_stage = Stage::Idle;
    m_attempt.stop();
    m_socket->abort();
    // From the event loop, as the key's question: the owner may ask the user, or open another
    // connection, neither of which belongs inside this socket's signal.
    QMetaObject::invokeMethod(
        this, [this, failure, opened = m_opened] {
            if (opened == m_opened)
                raise(m_secureEvents.failed, failure);
        },
        Qt::QueuedConnection);
}

void SecureChatSocket::lost()
{
    m_stage = Stage::Idle;
    m_closeRequested = false;
    m_closeStall.stop();
    // Units read before the close are handled before it.
    m_pending.append(Incoming{0, {}});
    schedule();
}

void SecureChatSocket::schedule()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &SecureChatSocket::deliver, Qt::QueuedConnection);
}

void SecureChatSocket::deliver()
{
    m_deliveryScheduled = false;
    if (m_pending.isEmpty())
        return;
    const Incoming next = m_pending.takeFirst();
    if (!m_pending.isEmpty())
        schedule();
    switch (next.type) {
    case 0:
        raise(m_events.openChanged);
        raise(m_events.disconnected);
        break;
    case frames::typeByte(FrameType::Main):
        raise(m_events.unitReceived, codec::decode(next.payload));
        break;
    case frames::typeByte(FrameType::Side):
        raise(m_side.m_events.unitReceived, codec::decode(next.payload));
        break;
    default:
        raise(m_secureEvents.fileFrame, next.type, next.payload);
        break;
    }
}

void SecureChatSocket::close()
{
    m_pending.clear(); // what the old connection still had is not handled after a close
    switch (m_stage) {
    case Stage::Idle:
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        return;
    case Stage::Connecting:
    case Stage::AwaitingAnswer:
    case Stage::AwaitingHello:
        // An attempt given up by its owner: no event, the owner knows.
        m_stage = Stage::Idle;
        m_attempt.stop();
        m_socket->abort();
        return;
    case Stage::Open:
        if (m_closeRequested)
            return;
        m_closeRequested = true;
        raise(m_events.openChanged);
        // What is queued goes out first; a peer that takes none of it is cut off.
        m_closeStall.start();
        m_socket->disconnectFromHost();
        return;
    }
}

bool SecureChatSocket::isActive() const
{
    return m_stage != Stage::Idle || m_socket->state() != QAbstractSocket::UnconnectedState;
}

bool SecureChatSocket::isSending() const { return queuedBytes() > 0; }

qint64 SecureChatSocket::queuedBytes() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }

SecureChatSocket::Queued SecureChatSocket::queueFrame(quint8 type, const QByteArray &payload, bool always)
{
    if (m_stage != Stage::Open || m_closeRequested)
        return Queued::NotOpen;
    if (!always && queuedBytes() > 0 && queuedBytes() + payload.size() > kMaxQueuedBytes)
        return Queued::Backlog;
    m_socket->write(frames::encodeFrame(type, payload));
    return Queued::Yes;
}

SecureChatSocket::Queued SecureChatSocket::send(const QString &unit)
{
    if (unit.isEmpty())
        return Queued::NotOpen;
    const QByteArray bytes = codec::encode(unit);
    // The server reads no frame beyond its limit; such a unit could never be delivered.
    if (bytes.size() > frames::kMaxClientMainPayload)
        return isOpen() ? Queued::Backlog : Queued::NotOpen;
    return queueFrame(frames::typeByte(FrameType::Main), bytes, false);
}

SecureChatSocket::Queued SecureChatSocket::SideChannel::send(const QString &unit)
{
    if (unit.isEmpty())
        return Queued::NotOpen;
    const QByteArray bytes = codec::encode(unit);
    if (bytes.size() > frames::kMaxSidePayload)
        return m_owner.isOpen() ? Queued::Backlog : Queued::NotOpen;
    return m_owner.queueFrame(frames::typeByte(FrameType::Side), bytes, false);
}

bool SecureChatSocket::sendFrame(quint8 type, const QByteArray &payload)
{
    return queueFrame(type, payload, true) == Queued::Yes;
}

QStringList SecureChatSocket::peerFeatures() const
{
    return m_reader && m_reader->peerHello() ? m_reader->peerHello()->features : QStringList();
}

void SecureChatSocket::checkAllSent()
{
    if (m_stage == Stage::Open && queuedBytes() == 0)
        raise(m_events.allSent);
}
