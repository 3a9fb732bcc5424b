#include "links/FramedHub.h"

#include "loop/Sockets.h"
#include "tls/TlsContext.h"

#include "wire/FramePayloads.h"
#include "wire/Wire.h"

#include <algorithm>

FramedHub::FramedHub(EventLoop &loop, Owner &owner, const TlsContext &tls, int handshakeMs)
    : loop_(loop), owner_(owner), tls_(tls), handshakeMs_(handshakeMs),
      deadlines_(loop, [](FramedLink *link) { link->deadlinePassed(); }), readTimer_(loop, [this] { readWaiting(); }),
      closedTimer_(loop, [this] { tellClosed(); }), readBuffer_(new char[kReadBufferBytes])
{
    setHelloFeatures({frames::kFeatureFiles.toString()});
}

void FramedHub::setHelloFeatures(const QStringList &features)
{
    frames::Hello hello;
    hello.version = wire::kClientVersion.toString();
    hello.features = features;
    helloFrame_ = frames::encodeFrame(frames::FrameType::Hello, formatHello(hello).value_or(QByteArray()));
}

FramedHub::~FramedHub()
{
    while (FramedLink *link = links_.front()) {
        links_.remove(link);
        handshakes_.remove(link);
        delete link;
    }
}

FramedLink *FramedHub::adopt(int fd, const NetAddress &peer, QString peerText)
{
    makeRoomForHandshake(peerText);
    ssl_st *ssl = tls_.newConnection(fd);
    if (!ssl) {
        TlsContext::takeErrors();
        sockets::resetAndClose(fd);
        return nullptr;
    }
    auto *link = new FramedLink(*this, fd, ssl, peer, std::move(peerText));
    links_.pushBack(link);
    if (!link->isOpen()) // the loop would not watch it; it is already on its way out
        return link;
    handshakes_.pushBack(link);
    ++handshakesByAddress_[link->peerAddress()];
    deadlines_.schedule(link, monotonicMs() + handshakeMs_);
    return link;
}

void FramedHub::makeRoomForHandshake(const QString &address)
{
    if (handshakes_.size() >= kMaxHandshakes)
        handshakes_.front()->drop();
    const auto mine = handshakesByAddress_.constFind(address);
    if (mine == handshakesByAddress_.cend() || mine.value() < kMaxHandshakesPerAddress)
        return;
    // The oldest of this address: a crowd from one address pushes out only its own.
    for (FramedLink *link = handshakes_.front(); link; link = decltype(handshakes_)::next(link)) {
        if (link->peerAddress() == address) {
            link->drop();
            return;
        }
    }
}

void FramedHub::leftHandshake(FramedLink *link)
{
    if (!handshakes_.contains(link))
        return;
    handshakes_.remove(link);
    const auto it = handshakesByAddress_.find(link->peerAddress());
    if (it != handshakesByAddress_.end() && --it.value() <= 0)
        handshakesByAddress_.erase(it);
    if (handshakesByAddress_.isEmpty())
        handshakesByAddress_.squeeze();
}

void FramedHub::handshakeDone(FramedLink *link)
{
    leftHandshake(link);
    deadlines_.cancel(link);
    owner_.framedReady(link);
}

void FramedHub::readLater(FramedLink *link)
{
    if (std::find(readLater_.begin(), readLater_.end(), link) == readLater_.end())
        readLater_.push_back(link);
    if (!readTimer_.isActive())
        readTimer_.start(0);
}

void FramedHub::readWaiting()
{
    std::vector<FramedLink *> links;
    links.swap(readLater_);
    for (FramedLink *link : links)
        link->readAvailable();
}

void FramedHub::closed(FramedLink *link)
{
    leftHandshake(link);
    deadlines_.cancel(link);
    std::erase(readLater_, link);
    closed_.push_back(link);
    if (!closedTimer_.isActive())
        closedTimer_.start(0);
}

void FramedHub::tellClosed()
{
    // The owner's handlers may close more links; they are told in the same round.
    for (size_t i = 0; i < closed_.size(); ++i)
        owner_.framedClosed(closed_[i]);
    for (FramedLink *link : closed_) {
        links_.remove(link);
        delete link;
    }
    closed_.clear();
    closed_.shrink_to_fit();
}
