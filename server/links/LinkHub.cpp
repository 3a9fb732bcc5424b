#include "links/LinkHub.h"

#include <thread>

LinkHub::LinkHub(EventLoop &loop, Owner &owner, int gapMs, int settleMs)
    : loop_(loop), owner_(owner), gapMs_(gapMs), settleMs_(settleMs),
      pacer_(loop, [](ClientLink *link) { link->resume(); }),
      deadlines_(loop, [](ClientLink *link) { link->deadlinePassed(); }), closedTimer_(loop, [this] { tellClosed(); }),
      readBuffer_(new char[kReadBufferBytes]), crew_(SendCrew::helpersFor(std::thread::hardware_concurrency()))
{
}

LinkHub::~LinkHub()
{
    while (ClientLink *link = links_.front()) {
        links_.remove(link);
        delete link;
    }
}

ClientLink *LinkHub::adopt(int fd, ClientLink::Role role, const NetAddress &peer, QString peerText)
{
    auto *link = new ClientLink(*this, fd, role, peer, std::move(peerText));
    links_.pushBack(link);
    return link;
}

void LinkHub::sendToMany(const std::vector<ClientLink *> &links, const QByteArray &unit, ClientLink::Source source,
                         ClientLink::Kind kind, quint64 tag)
{
    if (unit.isEmpty())
        return;
    atOnce_.clear();
    atOnceSockets_.clear();
    const qint64 now = monotonicMs();
    for (ClientLink *link : links) {
        if (link->writesAtOnce(kind, now)) {
            atOnce_.push_back(link);
            atOnceSockets_.push_back(link->socket());
        } else {
            link->sendLater(unit, source, kind, tag);
        }
    }
    outcomes_.resize(atOnce_.size());
    crew_.sendToAll(unit.constData(), size_t(unit.size()), atOnceSockets_.data(), outcomes_.data(), atOnce_.size(),
                    true);
    for (size_t i = 0; i < atOnce_.size(); ++i) {
        if (outcomes_[i].held)
            atOnce_[i]->sendLater(unit, source, kind, tag);
        else
            atOnce_[i]->wrote(unit, outcomes_[i].sent, outcomes_[i].error);
    }
}

void LinkHub::closed(ClientLink *link)
{
    closed_.push_back(link);
    if (!closedTimer_.isActive())
        closedTimer_.start(0);
}

void LinkHub::tellClosed()
{
    // The owner's handlers may close more links; they are told in the same round.
    for (size_t i = 0; i < closed_.size(); ++i)
        owner_.linkClosed(closed_[i]);
    for (ClientLink *link : closed_) {
        links_.remove(link);
        delete link;
    }
    closed_.clear();
    closed_.shrink_to_fit();
}
