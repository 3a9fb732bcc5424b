#include "sockets/FileTransfer.h"

#include "platform/ProgramFolder.h"
#include "wire/Wire.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

using namespace transfer;

FileTransfer::FileTransfer(TransferHost &host, TransferView &view, QObject *parent)
    : QObject(parent), m_host(host), m_view(view), m_folder(platform::writableFolder())
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &FileTransfer::receiveIdleTick);
    connect(&m_endpoints, &UdpEndpoints::dataDatagram, this, &FileTransfer::dataDatagram);
    connect(&m_endpoints, &UdpEndpoints::ackDatagram, this, &FileTransfer::ackDatagram);
}

FileTransfer::~FileTransfer()
{
    // The endpoints go before the state machines they feed.
    m_endpoints.disconnect(this);
    m_sender.stop();
    m_receiver.decline();
}

void FileTransfer::setBindAddress(const QString &address)
{
    m_endpoints.setBindAddress(address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address));
}

QString FileTransfer::transferredText() const { return packetsText(m_transferred, localDecimalPoint()); }

void FileTransfer::report(BoxKind kind, const QString &text)
{
    // From the event loop, so that a modal box never opens inside a datagram's handling.
    QTimer::singleShot(0, this, [this, kind, text] { m_view.messageBox(kind, text); });
}

// ---- commands ---------------------------------------------------------------------------

void FileTransfer::openPanelForSelectedUser()
{
    if (m_host.selectedNick().isEmpty())
        return;
    m_view.setPanelMode(PanelMode::Sender);
    showChosenFile();
    m_peerAddress = m_host.selectedAddress();
}

void FileTransfer::showChosenFile()
{
    if (m_chosenFile.isEmpty()) {
        m_view.setFileLabel(kNoFileLabel.toString());
        m_view.setSize(kInitialSizeLabel.toString(), kInitialSizeHint.toString());
        return;
    }
    m_view.setFileLabel(QFileInfo(m_chosenFile).fileName());
    m_view.setSize(sizeLabel(m_chosenSize), sizeHint(m_chosenSize, localDecimalPoint()));
}

void FileTransfer::chooseFile(const QString &path)
{
    if (path.isEmpty())
        return;
    m_view.setFileLabel(QFileInfo(path).fileName());
    m_chosenFile = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(BoxKind::Error, QStringLiteral("Не удалось открыть файл \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const qint64 size = file.size();
    file.close();
    m_chosenSize = size;
    m_view.setSize(sizeLabel(size), sizeHint(size, localDecimalPoint()));
    m_transferred += packetMillionths(size);
    m_view.transferredChanged(transferredText());
}

void FileTransfer::send()
{
    // One send at a time: they would share the permission to go on.
    if (m_sender.running())
        return;
    if (const QString failure = m_endpoints.activate(); !failure.isEmpty()) {
        report(BoxKind::Error, failure);
        return;
    }
    // Nothing is sent; the status line says why, so that the button does not seem dead.
    if (m_chosenFile.isEmpty() || !QFileInfo::exists(m_chosenFile)) {
        explainNothingSent(m_chosenFile.isEmpty() ? kNoFileChosenStatus : kFileGoneStatus);
        return;
    }
    const QString server = m_host.chatServerHost();
    if (server.trimmed().isEmpty()) {
        report(BoxKind::Error, kNoServerRefusal.toString());
        return;
    }
    if (const QString failure = m_sender.start(m_chosenFile); !failure.isEmpty()) {
        report(BoxKind::Error, failure);
        return;
    }
    const QString recipient = m_host.selectedNick();
    if (recipient.isEmpty()) {
        m_sender.stop();
        explainNothingSent(kNoRecipientStatus);
        return;
    }
    // The chat server passes a file on to another user only, never back to its sender: a
    // file to oneself would leave and wait for ever without a word.
    if (recipient == m_host.ownNick()) {
        m_sender.stop();
        explainNothingSent(kToSelfStatus);
        return;
    }
    // The addresses come first, so that a server that cannot be found leaves no offer
    // behind that nothing follows.
    const int generation = ++m_sendGeneration;
    resolveAll({server, m_peerAddress, m_host.addressOf(recipient)},
               [this, generation, server, recipient](const QList<QList<QHostAddress>> &found) {
                   if (generation != m_sendGeneration || !m_sender.running())
                       return;
                   if (found.front().isEmpty()) {
                       endSend();
                       report(BoxKind::Error,
                              QStringLiteral("Не удалось найти адрес сервера \"%1\": файл не отправлен.").arg(server));
                       return;
                   }
                   m_sendTarget = found.front().front();
                   m_ackSources.clear();
                   for (const QList<QHostAddress> &addresses : found)
                       m_ackSources += addresses;
                   m_host.sendMain(wire::fileOffer(m_host.ownNick(), recipient));
                   m_view.setGauge(m_sender.packets(), 0);
                   // The server relays datagrams only for an offer it has read: the header
                   // leaves after the offer has.
                   m_host.afterMainSent([this, generation] {
                       if (generation == m_sendGeneration && m_sender.running())
                           sendHeader(generation);
                   });
               });
}

void FileTransfer::explainNothingSent(QStringView why)
{
    m_view.setStatusLine(why.toString());
    showStatusPanel(true);
}

void FileTransfer::cancel()
{
    const bool wasSending = endSend();
    const bool wasReceiving = m_receiver.accepted() && !m_receiver.waitingForAccept();
    m_endpoints.deactivate();
    stopReceiving();
    m_receiver.abandonIncomplete();
    if (wasSending)
        m_view.setStatusLine(kSendCancelledStatus.toString());
    else if (wasReceiving)
        m_view.setStatusLine(kReceiveCancelledStatus.toString());
}

void FileTransfer::closePanel()
{
    const bool wasSending = endSend();
    m_endpoints.deactivate();
    stopReceiving();
    m_receiver.decline();
    m_view.setPanelMode(PanelMode::Hidden);
    if (wasSending)
        m_view.setStatusLine(kSendCancelledStatus.toString());
    // The transfer is put away: so is the line it left in the status strip.
    if (m_statusShown)
        showStatusPanel(false);
}

void FileTransfer::accept()
{
    // The answer to the offer on the panel; a send of this program's own goes on by its
    // recipient's acknowledgements alone.
    const bool asked = m_receiver.awaitingAnswer();
    const FileReceiver::Outcome outcome = m_receiver.accept(receiveSettings());
    if (asked && m_receiver.accepted()) {
        m_view.setPanelMode(PanelMode::Receiving);
        // Before the header nothing else will say that the file is now awaited.
        if (outcome.event == FileReceiver::Event::Dropped)
            showReceiveStatus();
    }
    handleOutcome(outcome);
}

void FileTransfer::showReceiveStatus()
{
    const qint64 expected = m_receiver.receiving() ? m_receiver.expectedPackets() : 0;
    m_view.setGauge(expected, m_receiver.receivedPackets());
    m_view.setStatusLine(m_receiver.receiving() ? receiveStatus(m_receiver.receivedPackets(), expected)
                                                : awaitedStatus(m_offerSender));
    if (!m_statusShown)
        showStatusPanel(true);
}

void FileTransfer::openReceivedFolder()
{
    if (!m_receivedFile.isEmpty())
        m_view.openFolder(QFileInfo(m_receivedFile).absolutePath());
}

FileReceiver::Settings FileTransfer::receiveSettings() const
{
    return {m_folder, m_host.transferOptions().defaultFileName};
}

void FileTransfer::decline()
{
    m_endpoints.deactivateAck();
    const bool wasReceiving = m_receiver.busy();
    stopReceiving();
    m_receiver.decline();
    if (!wasReceiving)
        return;
    m_view.setStatusLine(kDeclinedStatus.toString());
    // The question is answered: its buttons go, and the panel says so until it is closed or
    // shows something else.
    m_view.setPanelMode(PanelMode::Declined);
    m_view.setOfferText(declinedText(m_offerSender));
}

// ---- events of the session --------------------------------------------------------------

void FileTransfer::offerReceived(const QString &sender, const QString &recipient)
{
    if (recipient.isEmpty() || recipient != m_host.ownNick())
        return;
    // One incoming file at a time. Another user's offer would throw away the file on its way
    // (or waiting for "Принять"), and the relay's datagrams do not tell the two senders apart,
    // so it is not taken; the user learns who wanted to send. The same sender offering again
    // has started its send anew.
    if (m_receiver.busy() && sender != m_offerSender) {
        m_view.setStatusLine(otherOfferStatus(sender));
        if (!m_statusShown)
            showStatusPanel(true);
        return;
    }
    m_offerSender = sender;
    // Acknowledgements go straight to the offering user, at the address the server
    // publishes for that nick.
    m_ackHost = m_host.addressOf(sender);
    if (m_ackHost.isEmpty())
        m_ackHost = m_peerAddress;
    stopReceiving();
    m_receiver.offer();
    m_view.setPanelMode(PanelMode::Recipient);
    m_view.setFileLabel(senderLabel(sender));
    m_view.setSize(kUnknownSizeLabel.toString(), QString());
    m_view.setOfferText(sender + kOfferQuestion.toString());
    // "Отмена" or "x" of an earlier transfer switched the endpoints off; the file offered now
    // must still be able to arrive.
    if (const QString failure = m_endpoints.activateData(); !failure.isEmpty())
        reportUnavailable(failure);
    m_ackTarget.clear();
    m_resolver.resolve(m_ackHost, [this, host = m_ackHost](const QList<QHostAddress> &found) {
        if (host == m_ackHost && !found.isEmpty())
            m_ackTarget = found.front();
    });
    // Consent given in advance: the question is answered at once.
    const TransferOptions options = m_host.transferOptions();
    if (options.acceptAlways && options.files)
        accept();
    replayEarly();
}

void FileTransfer::connectionEstablished()
{
    m_resolver.forget();
    m_serverKnown = false;
    if (const QString failure = m_endpoints.activate(); !failure.isEmpty())
        reportUnavailable(failure);
    lookUpServer();
}

void FileTransfer::reportUnavailable(const QString &failure)
{
    // Once a run: the chat works without file transfer, and the way out is in the text.
    if (m_unavailableReported)
        return;
    m_unavailableReported = true;
    m_view.transferUnavailable(failure);
}

void FileTransfer::connectionClosed()
{
    // The session hides the status strip with the connection.
    m_statusShown = false;
    endSend();
    m_endpoints.deactivate();
    stopReceiving();
    m_receiver.abandonIncomplete();
    m_early.clear();
    m_unresolved.clear();
}

void FileTransfer::shutdown()
{
    endSend();
    m_endpoints.deactivate();
    stopReceiving();
    m_receiver.decline();
    m_early.clear();
    m_unresolved.clear();
}

void FileTransfer::receiveIdleTick()
{
    // Only a file on its way falls silent; the question waits for the user as long as it takes.
    if (!m_receiver.receiving() || !m_receiver.accepted())
        return;
    m_receiver.abandonIncomplete();
    m_view.setStatusLine(kReceiveStalledStatus.toString());
}

// ---- sending ----------------------------------------------------------------------------

void FileTransfer::resolveAll(const QStringList &hosts, ResolvedAll done)
{
    auto chain = std::make_shared<ResolveChain>(ResolveChain{hosts, {}, std::move(done)});
    resolveNext(chain);
}

void FileTransfer::resolveNext(const std::shared_ptr<ResolveChain> &chain)
{
    if (chain->found.size() == chain->hosts.size()) {
        chain->done(chain->found);
        return;
    }
    m_resolver.resolve(chain->hosts.at(chain->found.size()), [this, chain](const QList<QHostAddress> &found) {
        chain->found.append(found);
        resolveNext(chain);
    });
}

void FileTransfer::sendHeader(int generation)
{
    const QString failure =
        m_endpoints.sendFromAck(m_sender.header(), m_sendTarget, quint16(m_host.transferOptions().dataPort));
    if (!failure.isEmpty()) {
        endSend();
        report(BoxKind::Error, failure);
        return;
    }
    // The event loop runs once between the header and the first block.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_sendGeneration || !m_sender.running())
            return;
        switch (m_sender.headerSent()) {
        case FileSender::Permit::Next:
            sendNextBlock();
            break;
        case FileSender::Permit::Finished:
            endSend();
            m_view.setStatusLine(kSentStatus.toString());
            break;
        case FileSender::Permit::Ignored:
            endSend();
            break;
        }
    });
}

void FileTransfer::sendNextBlock()
{
    if (const QString failure = m_sender.nextBlock(m_block); !failure.isEmpty()) {
        endSend();
        report(BoxKind::Error, failure);
        return;
    }
    const TransferOptions options = m_host.transferOptions();
    if (const QString failure = m_endpoints.sendFromAck(m_block, m_sendTarget, quint16(options.dataPort));
        !failure.isEmpty()) {
        endSend();
        report(BoxKind::Error, failure);
        return;
    }
    m_view.setStatusLine(packetStatus(m_sender.sent(), m_sender.sent() == 1));
    m_view.setGauge(m_sender.packets(), m_sender.sent());
    if (!m_statusShown)
        showStatusPanel(true);
}

void FileTransfer::grantPermission()
{
    switch (m_sender.permit()) {
    case FileSender::Permit::Ignored:
        break;
    case FileSender::Permit::Next:
        sendNextBlock();
        break;
    case FileSender::Permit::Finished:
        endSend();
        m_view.setStatusLine(kSentStatus.toString());
        // The gauge stands at its end; unless a file is also coming in, the strip goes.
        if (!m_receiver.receiving())
            showStatusPanel(false);
        break;
    }
}

void FileTransfer::showStatusPanel(bool visible)
{
    m_statusShown = visible;
    m_view.setStatusPanelVisible(visible);
}

bool FileTransfer::endSend()
{
    const bool wasRunning = m_sender.running();
    m_sender.stop();
    ++m_sendGeneration;
    return wasRunning;
}

void FileTransfer::ackDatagram(const QByteArray &, const QHostAddress &from)
{
    // The content is not looked at: any datagram from the peer or the server will do.
    if (!m_sender.running() || !HostResolver::contains(m_ackSources, from))
        return;
    grantPermission();
}

// ---- receiving --------------------------------------------------------------------------

void FileTransfer::lookUpServer()
{
    m_resolver.resolve(m_host.chatServerHost(), [this](const QList<QHostAddress> &) { replayUnresolved(); });
}

void FileTransfer::replayUnresolved()
{
    const QList<Unresolved> waiting = std::exchange(m_unresolved, {});
    for (const Unresolved &d : waiting)
        dataDatagram(d.bytes, d.from);
}

void FileTransfer::dataDatagram(const QByteArray &bytes, const QHostAddress &from)
{
    const QString host = m_host.chatServerHost();
    if (!m_serverKnown || host != m_serverHost) {
        const auto server = m_resolver.known(host);
        if (!server) {
            if (m_unresolved.size() < kMaxUnresolved)
                m_unresolved.append({bytes, from});
            lookUpServer();
            return;
        }
        m_serverHost = host;
        m_serverAddresses = *server;
        m_serverKnown = true;
    }
    if (!HostResolver::contains(m_serverAddresses, from))
        return;
    if (m_receiver.awaitingHeader() && !m_receiver.offered()) {
        keepEarly(bytes);
        return;
    }
    takeDatagram(bytes);
}

void FileTransfer::keepEarly(const QByteArray &bytes)
{
    while (m_early.size() >= kMaxEarly)
        m_early.removeFirst();
    Early e{bytes, {}};
    e.age.start();
    m_early.append(e);
}

void FileTransfer::replayEarly()
{
    const QList<Early> early = std::exchange(m_early, {});
    for (const Early &e : early)
        if (!e.age.hasExpired(kEarlyLifetimeMs))
            takeDatagram(e.bytes);
}

void FileTransfer::takeDatagram(const QByteArray &bytes)
{
    handleOutcome(m_receiver.datagram(bytes, receiveSettings()));
}

void FileTransfer::handleOutcome(const FileReceiver::Outcome &outcome)
{
    if (outcome.acknowledge)
        sendAcknowledgement();
    const qint64 expected = m_receiver.expectedPackets();
    switch (outcome.event) {
    case FileReceiver::Event::Dropped:
        break;
    case FileReceiver::Event::HeaderTaken:
        m_view.setSize(announcedSizeLabel(expected), packetCountHint(expected));
        if (m_receiver.accepted()) {
            showReceiveStatus();
            m_idle.start();
        }
        break;
    case FileReceiver::Event::Held:
        // A file of one block: the block held is the whole of it.
        if (expected == 1)
            m_view.setSize(sizeLabel(m_receiver.heldBytes()), packetCountHint(expected));
        break;
    case FileReceiver::Event::Written:
        m_idle.start();
        m_view.setGauge(expected, m_receiver.receivedPackets());
        m_view.setStatusLine(receiveStatus(m_receiver.receivedPackets(), expected));
        if (!m_statusShown)
            showStatusPanel(true);
        break;
    case FileReceiver::Event::Completed:
    case FileReceiver::Event::NotLanded:
        stopReceiving();
        completed(outcome);
        break;
    case FileReceiver::Event::Failed:
        stopReceiving();
        m_view.setStatusLine(kReceiveFailedStatus.toString());
        report(BoxKind::Warning, outcome.error);
        break;
    }
}

void FileTransfer::sendAcknowledgement()
{
    const quint16 port = quint16(m_host.transferOptions().ackPort);
    static const QByteArray ack = kAcknowledgement.toByteArray();
    if (!m_ackTarget.isNull()) {
        m_endpoints.sendFromData(ack, m_ackTarget, port);
        return;
    }
    // The offering user's address is a name still being looked up.
    m_resolver.resolve(m_ackHost, [this, port](const QList<QHostAddress> &addresses) {
        if (!addresses.isEmpty())
            m_endpoints.sendFromData(ack, addresses.front(), port);
    });
}

void FileTransfer::completed(const FileReceiver::Outcome &outcome)
{
    if (outcome.event == FileReceiver::Event::NotLanded) {
        m_view.setStatusLine(kReceiveFailedStatus.toString());
        report(BoxKind::Error, outcome.error);
        return;
    }
    m_view.setGauge(outcome.packets, outcome.packets);
    m_view.setSize(sizeLabel(outcome.bytes), packetCountHint(outcome.packets));
    landed(outcome.landedAt);
}

void FileTransfer::landed(const QString &path)
{
    m_receivedFile = path;
    m_view.setStatusLine(kCompletedStatus.toString());
    showStatusPanel(false);
    m_view.setPanelMode(PanelMode::Received);
    m_view.setOfferText(receivedText(QFileInfo(path).fileName()));
    // The notice names the sender when no row is selected: the server tells everyone of the
    // transfer from its own record of it, whatever the second nick says.
    const QString selected = m_host.selectedNick();
    m_host.sendMain(wire::fileSent(m_host.ownNick(), selected.isEmpty() ? m_offerSender : selected));
    report(BoxKind::Plain, completedMessage(path));
}

void FileTransfer::stopReceiving() { m_idle.stop(); }
