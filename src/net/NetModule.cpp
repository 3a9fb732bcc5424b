#include "net/NetModule.h"

#include "net/Factory.h"
#include "platform/Module.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QObject>
#include <QTimer>

#include <dlfcn.h>

namespace net {
namespace {

struct Loaded {
    Factory *factory = nullptr;
    QString error;
    bool tried = false;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

} // namespace

platform::Result<> loadModule(const QString &path)
{
    Loaded &state = loaded();
    state.tried = true;
    state.factory = nullptr;
    const platform::Result<void *> module = platform::openModule(path);
    if (!module) {
        state.error = QStringLiteral("Не удалось загрузить сетевой модуль: %1").arg(module.error());
        return platform::failure(state.error);
    }
    auto entry = reinterpret_cast<Factory *(*)()>(dlsym(*module, kEntryPoint));
    Factory *made = entry ? entry() : nullptr;
    if (!made) {
        state.error = QStringLiteral("Сетевой модуль %1 повреждён: в нём нет точки входа %2")
                          .arg(QDir::toNativeSeparators(path), QString::fromLatin1(kEntryPoint));
        return platform::failure(state.error);
    }
    state.factory = made;
    state.error.clear();
    return {};
}

void useFactory(Factory *linked)
{
    Loaded &state = loaded();
    state.factory = linked;
    state.tried = true;
    state.error.clear();
}

Factory *factory()
{
    Loaded &state = loaded();
    if (!state.tried)
        (void)loadModule(platform::shippedFile(QString::fromLatin1(kModuleFile))); // moduleError() tells
    return state.factory;
}

QString moduleError() { return loaded().error; }

namespace {

// The stand-ins that the program holds from the start: each keeps what it is told until the
// first thing that needs the network makes the real object, hands it all over and from then on
// only passes calls on. What every chat link does is here once; `Made` makes the real link of
// kind `Link` and hands over what the kind adds.
template <class Link>
class LazyLinkBase : public Link {
public:
    using Events = ChatLink::Events;
    using Queued = ChatLink::Queued;

    void setEvents(Events events) override
    {
        m_events = std::move(events);
        if (m_real)
            m_real->setEvents(m_events);
    }
    void setEndpoint(const QString &host, quint16 port) override
    {
        m_host = host;
        m_port = port;
        if (m_real)
            m_real->setEndpoint(host, port);
    }
    QString host() const override { return m_host; }
    quint16 port() const override { return m_port; }
    void setLocalAddress(const QString &address) override
    {
        m_local = address;
        if (m_real)
            m_real->setLocalAddress(address);
    }
    void open() override
    {
        if (!ensure()) {
            if (m_events.unavailable)
                m_events.unavailable(moduleError());
            return;
        }
        m_real->open();
    }
    void close() override
    {
        if (m_real)
            m_real->close();
    }
    bool isOpen() const override { return m_real && m_real->isOpen(); }
    bool isActive() const override { return m_real && m_real->isActive(); }
    bool isSending() const override { return m_real && m_real->isSending(); }
    Queued send(const QString &unit) override { return m_real ? m_real->send(unit) : Queued::NotOpen; }
    qint64 queuedBytes() const override { return m_real ? m_real->queuedBytes() : 0; }

    Link *real() { return ensure() ? m_real.get() : nullptr; }

protected:
    virtual Link *make(Factory &f) = 0;
    virtual void handOver(Link &) {}

    bool ensure()
    {
        if (m_real)
            return true;
        Factory *f = factory();
        if (!f)
            return false;
        m_real.reset(make(*f));
        m_real->setEvents(m_events);
        handOver(*m_real);
        m_real->setEndpoint(m_host, m_port);
        m_real->setLocalAddress(m_local);
        return true;
    }

    std::unique_ptr<Link> m_real;

private:
    Events m_events;
    QString m_host;
    quint16 m_port = 0;
    QString m_local;
};

class LazyChatLink final : public LazyLinkBase<ChatLink> {
protected:
    ChatLink *make(Factory &f) override { return f.chatLink(); }
};

// The secure link's stand-in. Its side channel is a stand-in of its own that the session can
// give events to from the start; both pass on to the real link once it is made.
class LazySecureLink final : public LazyLinkBase<SecureLink> {
public:
    void setSecureEvents(SecureEvents events) override
    {
        m_secureEvents = std::move(events);
        if (m_real)
            m_real->setSecureEvents(m_secureEvents);
    }
    void acceptPeer() override
    {
        if (m_real)
            m_real->acceptPeer();
    }
    ChatLink &side() override { return m_side; }
    QStringList peerFeatures() const override { return m_real ? m_real->peerFeatures() : QStringList(); }
    bool sendFrame(quint8 type, const QByteArray &payload) override
    {
        return m_real && m_real->sendFrame(type, payload);
    }

protected:
    SecureLink *make(Factory &f) override { return f.secureLink(); }
    void handOver(SecureLink &real) override
    {
        real.setSecureEvents(m_secureEvents);
        real.side().setEvents(m_side.m_events);
    }

private:
    class LazySide final : public ChatLink {
    public:
        explicit LazySide(LazySecureLink &owner) : m_owner(owner) {}
        void setEvents(Events events) override
        {
            m_events = std::move(events);
            if (m_owner.m_real)
                m_owner.m_real->side().setEvents(m_events);
        }
        void setEndpoint(const QString &, quint16) override {}
        QString host() const override { return m_owner.host(); }
        quint16 port() const override { return m_owner.port(); }
        void setLocalAddress(const QString &) override {}
        void open() override {}
        void close() override {}
        bool isOpen() const override { return m_owner.m_real && m_owner.m_real->side().isOpen(); }
        bool isActive() const override { return m_owner.m_real && m_owner.m_real->side().isActive(); }
        bool isSending() const override { return m_owner.m_real && m_owner.m_real->side().isSending(); }
        Queued send(const QString &unit) override
        {
            return m_owner.m_real ? m_owner.m_real->side().send(unit) : Queued::NotOpen;
        }
        qint64 queuedBytes() const override { return 0; }
        Events m_events;

    private:
        LazySecureLink &m_owner;
    };

    SecureEvents m_secureEvents;
    LazySide m_side{*this};
};

class LazyTransfer final : public Transfer {
public:
    LazyTransfer(TransferHost &host, TransferView &view) : m_host(host), m_view(view) {}

    void setPorts(int dataPort, int ackPort) override
    {
        m_dataPort = dataPort;
        m_ackPort = ackPort;
        if (m_real)
            m_real->setPorts(dataPort, ackPort);
    }
    int dataPort() const override { return m_dataPort; }
    int ackPort() const override { return m_ackPort; }
    void setBindAddress(const QString &address) override
    {
        m_bind = address;
        if (m_real)
            m_real->setBindAddress(address);
    }
    void setReceiveFolder(const QString &folder) override
    {
        m_folder = folder;
        if (m_real)
            m_real->setReceiveFolder(folder);
    }
    QString receiveFolder() const override
    {
        if (m_real)
            return m_real->receiveFolder();
        return m_folder.isNull() ? platform::writableFolder() : m_folder;
    }

    void openPanelForSelectedUser() override { act(&Transfer::openPanelForSelectedUser); }
    void chooseFile(const QString &path) override
    {
        if (ensure())
            m_real->chooseFile(path);
    }
    void send() override { act(&Transfer::send); }
    void cancel() override { act(&Transfer::cancel); }
    void closePanel() override { act(&Transfer::closePanel); }
    void accept() override { act(&Transfer::accept); }
    void decline() override { act(&Transfer::decline); }
    // Only a transfer that received a file has a folder to show.
    void openReceivedFolder() override
    {
        if (m_real)
            m_real->openReceivedFolder();
    }
    void offerReceived(const QString &sender, const QString &recipient) override
    {
        if (ensure())
            m_real->offerReceived(sender, recipient);
    }
    void connectionEstablished() override { act(&Transfer::connectionEstablished); }
    // Nothing to end in a transfer that never started.
    void connectionClosed() override
    {
        if (m_real)
            m_real->connectionClosed();
    }
    void shutdown() override
    {
        if (m_real)
            m_real->shutdown();
    }
    bool sending() const override { return m_real && m_real->sending(); }
    QString chosenFile() const override { return m_real ? m_real->chosenFile() : QString(); }

    Transfer *real() { return ensure() ? m_real.get() : nullptr; }

private:
    void act(void (Transfer::*command)())
    {
        if (ensure())
            (m_real.get()->*command)();
    }
    bool ensure()
    {
        if (m_real)
            return true;
        Factory *f = factory();
        if (!f) {
            // Said once, the way a transfer that cannot open its endpoints says it.
            if (!m_unavailableSaid) {
                m_unavailableSaid = true;
                m_view.transferUnavailable(moduleError());
            }
            return false;
        }
        m_real.reset(f->transfer(m_host, m_view));
        m_real->setPorts(m_dataPort, m_ackPort);
        m_real->setBindAddress(m_bind);
        if (!m_folder.isNull())
            m_real->setReceiveFolder(m_folder);
        return true;
    }

    TransferHost &m_host;
    TransferView &m_view;
    std::unique_ptr<Transfer> m_real;
    int m_dataPort = 1000;
    int m_ackPort = 1001;
    QString m_bind;
    QString m_folder; // null until set: the transfer's own default stands
    bool m_unavailableSaid = false;
};

class LazyFetch final : public Fetch {
public:
    explicit LazyFetch(qint64 maxBodyBytes) : m_max(maxBodyBytes) {}

    void setEvents(Events events) override
    {
        m_events = std::move(events);
        if (m_real)
            m_real->setEvents(m_events);
    }
    void get(const QUrl &url) override
    {
        if (!m_real) {
            if (Factory *f = factory()) {
                m_real.reset(f->fetch(m_max));
                m_real->setEvents(m_events);
            }
        }
        if (m_real) {
            m_real->get(url);
            return;
        }
        // Reported from the event loop, as a failed request is.
        QTimer::singleShot(0, &m_guard, [this] {
            Outcome outcome;
            outcome.body = platform::failure(moduleError());
            if (m_events.finished)
                m_events.finished(outcome);
        });
    }
    void abort() override
    {
        if (m_real)
            m_real->abort();
    }

private:
    qint64 m_max;
    Events m_events;
    std::unique_ptr<Fetch> m_real;
    QObject m_guard;
};

} // namespace

std::unique_ptr<ChatLink> chatLink() { return std::make_unique<LazyChatLink>(); }
std::unique_ptr<SecureLink> secureLink() { return std::make_unique<LazySecureLink>(); }
std::unique_ptr<Transfer> transfer(TransferHost &host, TransferView &view)
{
    return std::make_unique<LazyTransfer>(host, view);
}
std::unique_ptr<Fetch> fetch(qint64 maxBodyBytes) { return std::make_unique<LazyFetch>(maxBodyBytes); }

bool internetAvailable()
{
    Factory *network = factory();
    return !network || network->internetAvailable();
}

ChatLink *objectBehind(ChatLink &link)
{
    if (auto *secure = dynamic_cast<LazySecureLink *>(&link))
        return secure->real();
    auto *lazy = dynamic_cast<LazyChatLink *>(&link);
    return lazy ? lazy->real() : &link;
}

SecureLink *objectBehind(SecureLink &link)
{
    auto *lazy = dynamic_cast<LazySecureLink *>(&link);
    return lazy ? lazy->real() : &link;
}

Transfer *objectBehind(Transfer &transfer)
{
    auto *lazy = dynamic_cast<LazyTransfer *>(&transfer);
    return lazy ? lazy->real() : &transfer;
}

} // namespace net
