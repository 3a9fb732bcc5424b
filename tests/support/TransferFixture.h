#pragma once

// The transfer's surroundings played in-process: the chat session (host), the panel
// (view), and UDP sockets for the chat server's relay and for a scripted peer.
#include "filetransfer/TransferHost.h"
#include "filetransfer/TransferView.h"
#include "sockets/FileTransfer.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

// Waits until `done` holds, at most `ms`, handling every event the moment it comes and
// checking `done` each time the loop is about to wait. QTest::qWaitFor naps 10 ms between its
// rounds, which would pace a stop-and-wait transfer to one packet a nap.
inline bool waitHandlingEvents(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.start(ms);
    loop.exec();
    return done();
}

// Whether this process holds the file open: a send must close its file when it ends.
inline bool openFdTo(const QString &path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path)
            return true;
    return false;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class FakeTransferHost : public TransferHost {
public:
    QString nick;
    QString server;
    QString selected;
    QString selectedAddr;
    QHash<QString, QString> addresses;
    TransferOptions options;
    QStringList units;
    std::function<void(const QString &)> onUnit;

    QString ownNick() const override { return nick; }
    QString chatServerHost() const override { return server; }
    QString selectedNick() const override { return selected; }
    QString selectedAddress() const override { return selectedAddr; }
    QString addressOf(const QString &n) const override { return addresses.value(n); }
    void sendMain(const QString &unit) override
    {
        units << unit;
        if (onUnit)
            onUnit(unit);
    }
    void afterMainSent(std::function<void()> then) override { then(); }
    TransferOptions transferOptions() const override { return options; }
};

class RecordingTransferView : public TransferView {
public:
    struct Box {
        BoxKind kind;
        QString text;
    };
    PanelMode mode = PanelMode::Hidden;
    QString fileLabel = QStringLiteral("Не выбран");
    QString sizeLabel, sizeHint, offerText, transferred = QStringLiteral("0");
    qint64 gaugeMax = 0, gaugePos = 0;
    QStringList statusLines;
    bool statusPanel = false;
    QList<Box> boxes;
    QStringList unavailable;
    QStringList foldersOpened;

    QString status() const { return statusLines.isEmpty() ? QString() : statusLines.last(); }

    void setPanelMode(PanelMode m) override
    {
        mode = m;
        if (m == PanelMode::Hidden || m == PanelMode::Sender)
            offerText.clear();
    }
    void setFileLabel(const QString &t) override { fileLabel = t; }
    void setSize(const QString &l, const QString &h) override { sizeLabel = l, sizeHint = h; }
    void setGauge(qint64 max, qint64 pos) override { gaugeMax = max, gaugePos = pos; }
    void setOfferText(const QString &t) override { offerText = t; }
    void setStatusLine(const QString &t) override { statusLines << t; }
    void setStatusPanelVisible(bool v) override { statusPanel = v; }
    void messageBox(BoxKind k, const QString &t) override { boxes.append({k, t}); }
    void transferredChanged(const QString &t) override { transferred = t; }
    void transferUnavailable(const QString &why) override { unavailable << why; }
    void openFolder(const QString &folder) override { foldersOpened << folder; }
};

// A UDP socket on a fixed address and port that records what arrives and may pass it on,
// from its own address, as the chat server's relay does.
class UdpStation {
public:
    struct Datagram {
        QByteArray bytes;
        QHostAddress from;
        quint16 fromPort = 0;
    };

    QUdpSocket socket;
    QList<Datagram> received;
    bool record = true;
    qint64 count = 0;
    QHostAddress forwardAddress;
    quint16 forwardPort = 0; // 0: nothing is passed on
    std::function<void(const Datagram &)> onDatagram;

    UdpStation()
    {
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram(70000);
                ++count;
                const Datagram got{d.data(), d.senderAddress(), quint16(d.senderPort())};
                if (record)
                    received.append(got);
                if (forwardPort != 0)
                    socket.writeDatagram(got.bytes, forwardAddress, forwardPort);
                if (onDatagram)
                    onDatagram(got);
            }
        });
    }
    bool bind(const QString &address, quint16 port) { return socket.bind(QHostAddress(address), port); }
    void send(const QByteArray &bytes, const QString &address, quint16 port)
    {
        socket.writeDatagram(bytes, QHostAddress(address), port);
    }
};
