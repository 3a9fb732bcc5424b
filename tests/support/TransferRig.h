#pragma once

#include "TransferFixture.h"

// One user's file transfer on an address of its own, set up as the chat session sets it up:
// files allowed (each offer still asks for "Принять"), the relay at the chat server's
// address, the peer's address known.
struct TransferRig {
    FakeTransferHost host;
    RecordingTransferView view;
    FileTransfer core{host, view};

    TransferRig(const QString &server, const QString &own, const QString &peer, quint16 dataPort, quint16 ackPort,
                const QString &folder)
    {
        host.nick = QStringLiteral("Anna");
        host.server = server;
        host.selected = QStringLiteral("Boris");
        host.selectedAddr = peer;
        host.addresses[QStringLiteral("Boris")] = peer;
        host.options.files = true;
        host.options.dataPort = dataPort;
        host.options.ackPort = ackPort;
        core.endpoints().setBindAddress(QHostAddress(own));
        core.endpoints().setPorts(dataPort, ackPort);
        core.setReceiveFolder(folder);
        core.connectionEstablished();
    }
};
