#pragma once

#include "loop/NetAddress.h"

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks of the server. Defaults are the ports the client expects.
struct ServerOptions {
    NetAddress listenAddress = NetAddress::anyIPv4();
    quint16 mainPort = 2009;
    quint16 sidePort = 911;
    quint16 adminPort = 2010;
    // The second protocol's port, TLS from the first byte (0: none). Unless it is given, the
    // chat port + 10, where the client looks first; a default one that cannot be had leaves
    // the chat running without it, one asked for stops the server.
    quint16 securePort = 2019;
    bool securePortGiven = false;
    // The certificate (chain) and key of the secure port, PEM; without them the server makes
    // its own in the state folder (see tls::ownCertificate).
    QString tlsCertificateFile;
    QString tlsKeyFile;
    // Where the server keeps what it makes for itself; empty: tls::defaultStateFolder().
    QString stateFolder;
    int handshakeTimeoutSeconds = 10;
    // Registered nicks and stored messages, in the database of the state folder (off: nicks
    // are unique only among those online, and nothing is kept).
    bool database = true;
    // Public messages kept for clients that come back: at most this many, none older than
    // this many days (private messages kept for registered nicks: the same age).
    int keepMessages = 100000;
    int keepDays = 30;
    // The file-transfer relay: clients send their datagrams to this UDP port (0: no relay),
    // and the relay passes them on to the recipients' data port.
    quint16 fileRelayPort = 1000;
    quint16 recipientDataPort = 1000;
    int fileIdleSeconds = 60;
    int fileAnswerSeconds = 600;  // see FileRelay
    int fileRateKiB = 128 * 1024; // per sending address, KiB a second (a gigabit LAN)
    // Pause between two units to one connection, after the first has left this machine: the
    // client takes one read as one unit, so this keeps units in reads of their own even when
    // the client's machine is busy for a moment (a newly logged-in client gets a longer one
    // for a few seconds, see ClientLink).
    int unitGapMs = 20;
    int loginTimeoutSeconds = 30;
    // Connections (main and side together) one address may hold.
    int maxPerAddress = 32;
    // Connections that have not logged in yet; past this the oldest makes room.
    int maxPending = 2048;
    // The admin token file; empty: no token, only the owner's own programs get in.
    QString adminTokenFile;
    bool adminTokenFileGiven = false;
    // redis://HOST[:PORT][/ROOM]: one room with the other servers on that Redis (see
    // cluster/ClusterNode); empty: this server alone, and nothing of Redis is used.
    QString clusterUrl;
    bool showHelp = false;
    bool showVersion = false;

    // The admin port stays on loopback: on the listen address when that is a loopback address
    // (so that servers on different 127.x.y.z addresses do not clash), otherwise on 127.0.0.1.
    NetAddress adminAddress() const;
};

struct ParsedOptions {
    std::optional<ServerOptions> options; // empty when the command line was refused
    QString error;
};

ParsedOptions parseServerOptions(const QStringList &arguments);

// The whole --help text: every option and every moderation command.
QString serverHelpText(const QString &programName);
