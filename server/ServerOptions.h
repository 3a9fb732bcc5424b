#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks of the server. Defaults are the ports the client expects.
struct ServerOptions {
    QHostAddress listenAddress{QHostAddress::AnyIPv4};
    quint16 port = 2009;
    quint16 sidePort = 911;
    quint16 adminPort = 2010;
    // Pause between two units to one connection, after the first has left the socket: the
    // client takes one read as one unit, so this keeps units in reads of their own.
    int unitGapMs = 20;
    int loginTimeoutSeconds = 30;
    bool showHelp = false;

    // The admin port stays on loopback: on the listen address when that is a loopback address
    // (so that servers on different 127.x.y.z addresses do not clash), otherwise on 127.0.0.1.
    QHostAddress adminAddress() const;
};

struct ParsedOptions {
    std::optional<ServerOptions> options; // empty when the command line was refused
    QString error;
};

ParsedOptions parseServerOptions(const QStringList &arguments);

// The whole --help text: every option and every moderation command.
QString serverHelpText(const QString &programName);
