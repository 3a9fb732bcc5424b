#include "filetransfer/FileTransfer.h"

#include "platform/ProgramFolder.h"
#include "protocol/Wire.h"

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
    m_peerAddress = m_host.selectedAddress();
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
    m_endpoints.deactivate();
    stopReceiving();
    m_receiver.abandonIncomplete();
    if (wasSending)
        m_view.setStatusLine(kSendCancelledStatus.toString());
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
    // One press lets one data datagram of a waiting send go.
    grantPermission();
    const FileReceiver::Outcome outcome = m_receiver.accept();
    if (outcome.event == FileReceiver::Event::Completed)
        completed(outcome);
}

void FileTransfer::decline()
{
    m_endpoints.deactivateAck();
    const bool wasReceiving = m_receiver.receiving() || m_receiver.waitingForAccept();
    stopReceiving();
    m_receiver.decline();
    if (wasReceiving)
        m_view.setStatusLine(kDeclinedStatus.toString());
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
    if (!m_receiver.receiving())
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
        m_endpoints.sendFromAck(m_sender.header(), m_sendTarget, quint16(m_host.transferOptions().sendPort));
    if (!failure.isEmpty()) {
        endSend();
        report(BoxKind::Error, failure);
        return;
    }
    // The event loop runs once between the header and the first block.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_sendGeneration || !m_sender.running())
            return;
        if (m_sender.headerSent() == FileSender::Permit::Next)
            sendNextBlock();
        else
            endSend();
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
    if (const QString failure = m_endpoints.sendFromAck(m_block, m_sendTarget, quint16(options.sendPort));
        !failure.isEmpty()) {
        endSend();
        report(BoxKind::Error, failure);
        return;
    }
    m_view.setStatusLine(packetStatus(m_sender.sent(), options.acceptAlways));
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
    if (m_host.transferOptions().acceptAlways)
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
    if (m_receiver.awaitingHeader() && !m_receiver.consented()) {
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
    const TransferOptions options = m_host.transferOptions();
    const FileReceiver::Outcome outcome =
        m_receiver.datagram(bytes, {options.files, m_folder, options.defaultFileName});
    if (outcome.event == FileReceiver::Event::Dropped)
        return;
    if (!m_statusShown)
        showStatusPanel(true);
    if (outcome.acknowledge)
        sendAcknowledgement();
    switch (outcome.event) {
    case FileReceiver::Event::Dropped:
        break;
    case FileReceiver::Event::HeaderTaken:
    case FileReceiver::Event::Written:
        m_idle.start();
        m_view.setStatusLine(receiveStatus(m_receiver.receivedPackets(), m_receiver.expectedPackets()));
        break;
    case FileReceiver::Event::FilesOff:
        m_idle.start();
        m_view.setStatusLine(kFilesOffStatus.toString());
        break;
    case FileReceiver::Event::Completed:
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
    const quint16 port = quint16(m_host.transferOptions().receivePort);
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
    if (!outcome.landedAt.isEmpty()) {
        landed(outcome.landedAt);
    } else if (!outcome.error.isEmpty()) {
        m_view.setStatusLine(kReceiveFailedStatus.toString());
        report(BoxKind::Error, outcome.error);
    } else {
        m_view.setStatusLine(kAwaitingAcceptStatus.toString());
    }
}

void FileTransfer::landed(const QString &path)
{
    m_view.setStatusLine(kCompletedStatus.toString());
    showStatusPanel(false);
    const QString selected = m_host.selectedNick();
    if (!selected.isEmpty())
        m_host.sendMain(wire::fileSent(m_host.ownNick(), selected));
    report(BoxKind::Plain, completedMessage(path));
}

void FileTransfer::stopReceiving() { m_idle.stop(); }
