#include "ServerOptions.h"

#include "cluster/RedisConnection.h"
#include "links/FramedHub.h"
#include "moderation/AdminPort.h"
#include "moderation/Moderation.h"
#include "room/Connections.h"

#include "wire/Frames.h"

#include <functional>

namespace {

std::optional<int> parseNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

NetAddress ServerOptions::adminAddress() const
{
    return listenAddress.isLoopback() ? listenAddress : NetAddress::localHost();
}

ParsedOptions parseServerOptions(const QStringList &arguments)
{
    ServerOptions options;
    auto number = [](int &into, int min, int max) {
        return [&into, min, max](const QString &value) {
            const auto n = parseNumber(value, min, max);
            if (n)
                into = *n;
            return bool(n);
        };
    };
    auto port = [](quint16 &into, int min) {
        return [&into, min](const QString &value) {
            const auto n = parseNumber(value, min, 65535);
            if (n)
                into = quint16(*n);
            return bool(n);
        };
    };
    const std::pair<QString, std::function<bool(const QString &)>> valued[] = {
        {QStringLiteral("--listen"), [&](const QString &v) {
             const auto address = NetAddress::parse(v);
             if (address)
                 options.listenAddress = *address;
             return address.has_value();
         }},
        {QStringLiteral("--port"), port(options.mainPort, 1)},
        {QStringLiteral("--side-port"), port(options.sidePort, 1)},
        {QStringLiteral("--admin-port"), port(options.adminPort, 1)},
        {QStringLiteral("--secure-port"), [&](const QString &v) {
             options.securePortGiven = true;
             return port(options.securePort, 0)(v);
         }},
        {QStringLiteral("--tls-cert"), [&](const QString &v) {
             options.tlsCertificateFile = v;
             return !v.isEmpty();
         }},
        {QStringLiteral("--tls-key"), [&](const QString &v) {
             options.tlsKeyFile = v;
             return !v.isEmpty();
         }},
        {QStringLiteral("--state-dir"), [&](const QString &v) {
             options.stateFolder = v;
             return !v.isEmpty();
         }},
        {QStringLiteral("--handshake-timeout"), number(options.handshakeTimeoutSeconds, 1, 300)},
        {QStringLiteral("--keep-messages"), number(options.keepMessages, 1, 100000000)},
        {QStringLiteral("--keep-days"), number(options.keepDays, 1, 36500)},
        {QStringLiteral("--file-port"), port(options.fileRelayPort, 0)},
        {QStringLiteral("--file-recipient-port"), port(options.recipientDataPort, 1)},
        {QStringLiteral("--file-idle-timeout"), number(options.fileIdleSeconds, 1, 3600)},
        {QStringLiteral("--file-answer-timeout"), number(options.fileAnswerSeconds, 1, 86400)},
        {QStringLiteral("--file-rate"), number(options.fileRateKiB, 64, 16 * 1024 * 1024)},
        {QStringLiteral("--unit-gap-ms"), number(options.unitGapMs, 0, 1000)},
        {QStringLiteral("--login-timeout"), number(options.loginTimeoutSeconds, 1, 3600)},
        {QStringLiteral("--max-per-address"), number(options.maxPerAddress, 2, 1000000)},
        {QStringLiteral("--max-pending"), number(options.maxPending, 16, 1000000)},
        {QStringLiteral("--cluster"), [&](const QString &v) {
             QString error;
             options.clusterUrl = v;
             return RedisEndpoint::parse(v, &error).has_value();
         }},
        {QStringLiteral("--admin-token-file"), [&](const QString &v) {
             options.adminTokenFile = v;
             options.adminTokenFileGiven = true;
             return true;
         }},
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (name == u"--help" || name == u"-h") {
            options.showHelp = true;
            continue;
        }
        if (name == u"--no-database") {
            options.database = false;
            continue;
        }
        if (name == u"--version") {
            options.showVersion = true;
            continue;
        }
        const auto *const option = std::find_if(std::begin(valued), std::end(valued), [&](const auto &o) { return o.first == name; });
        if (option == std::end(valued))
            return {std::nullopt, QStringLiteral("unknown option %1 (see --help)").arg(name)};
        if (i + 1 >= arguments.size())
            return {std::nullopt, QStringLiteral("option %1 needs a value (see --help)").arg(name)};
        const QString &value = arguments.at(++i);
        if (!option->second(value))
            return {std::nullopt, QStringLiteral("bad value '%1' for %2 (see --help)").arg(value, name)};
    }
    if (options.tlsCertificateFile.isEmpty() != options.tlsKeyFile.isEmpty())
        return {std::nullopt, QStringLiteral("--tls-cert and --tls-key go together (see --help)")};
    if (!options.securePortGiven)
        options.securePort = frames::securePortFor(options.mainPort).value_or(0);
    return {options, {}};
}

QString serverHelpText(const QString &programName)
{
    QString text = QStringLiteral(
                       "Usage: %1 [options]\n"
                       "The reference Zarnik chat server.\n"
                       "\n"
                       "Options:\n"
                       "  --listen ADDR         address to listen on (default 0.0.0.0)\n"
                       "  --port N              main chat port, TCP (default 2009)\n"
                       "  --side-port N         side port for typing notices and news, TCP (default 911)\n"
                       "  --secure-port N       the second protocol's port, TLS 1.3 from the first byte, for\n"
                       "                        Zarnik Client (default: the main port + 10, 2019 for 2009;\n"
                       "                        0 turns it off); the legacy ports stay as they are\n"
                       "  --tls-cert FILE       certificate of the secure port, PEM (with its chain, if any)\n"
                       "  --tls-key FILE        its private key, PEM; both or neither. Without them the server\n"
                       "                        makes a self-signed certificate (EC P-256, 10 years) at its\n"
                       "                        first start, tls-cert.pem and tls-key.pem in the state folder\n"
                       "  --state-dir DIR       the state folder, made with mode 0700, its files 0600 (default\n"
                       "                        $STATE_DIRECTORY, else $XDG_STATE_HOME/zarnik-server, else\n"
                       "                        ~/.local/state/zarnik-server)\n"
                       "  --keep-messages N     public messages kept for the clients that come back over the\n"
                       "                        secure port (they get what they missed, at most 500 lines);\n"
                       "                        default 100000\n"
                       "  --keep-days D         nothing kept is older than D days (default 30), private\n"
                       "                        messages kept for a registered nick that is offline included\n"
                       "  --no-database         no registered nicks and nothing kept: nicks are unique only\n"
                       "                        among those online. Otherwise both are in zarnik.db in the\n"
                       "                        state folder (SQLite, mode 0600; passwords as Argon2id hashes)\n"
                       "  --handshake-timeout S a TLS handshake not finished in S seconds is closed (default 10;\n"
                       "                        at most %6 handshakes at a time, %7 from one address: past either\n"
                       "                        limit the oldest gives way)\n"
                       "  --file-port N         file-transfer relay, UDP: clients send their file datagrams\n"
                       "                        here (default 1000; 0 turns the relay off)\n"
                       "  --file-recipient-port N\n"
                       "                        the UDP port the relay sends to on the recipient's machine,\n"
                       "                        its \"Порт для отправки файлов\" (default 1000)\n"
                       "  --file-idle-timeout S a file offer ends when no datagram came for S seconds\n"
                       "                        (default 60)\n"
                       "  --file-answer-timeout S\n"
                       "                        an offer whose header and first block came, and which waits\n"
                       "                        for the recipient's \"Принять\", ends after S seconds without\n"
                       "                        a datagram (default 600); an offer over the secure port, after\n"
                       "                        S seconds without an answer\n"
                       "  --file-rate KIB       file budget of one sending address, KiB a second, for the UDP\n"
                       "                        relay and for files over the secure port each (default\n"
                       "                        131072, that is 128 MiB/s, what a gigabit LAN carries)\n"
                       "  --admin-port N        moderation port, line based, loopback only (default 2010;\n"
                       "                        bound on 127.0.0.1, or on ADDR when ADDR is a loopback address)\n"
                       "  --admin-token-file F  where to write the admin token (see below; default\n"
                       "                        $XDG_RUNTIME_DIR/zarnik-server-admin-PORT.token when\n"
                       "                        XDG_RUNTIME_DIR is set, otherwise no token file; \"\" for none)\n"
                       "  --max-per-address N   connections one address may hold, main, side and secure ports\n"
                       "                        together (default 32, that is 16 legacy clients)\n"
                       "  --max-pending N       connections not logged in yet; past this the oldest is closed\n"
                       "                        (default 2048)\n"
                       "  --unit-gap-ms N       pause between two units to one client, 0..1000 (default 20)\n"
                       "  --cluster URL         one room with the other servers on the Redis at\n"
                       "                        redis://HOST[:PORT][/ROOM] (default: none, this server alone);\n"
                       "                        a Redis password goes in ZARNIK_REDIS_PASSWORD. Nicks, the user\n"
                       "                        list, chat, moderation and flood marks are the cluster's; a file\n"
                       "                        goes only to a user of the same server\n"
                       "  --login-timeout S     drop a client that has not logged in after S seconds (default 30;\n"
                       "                        %4 while more than %5 connections wait to log in)\n"
                       "  -h, --help            show this text\n"
                       "      --version         show the version\n"
                       "\n"
                       "Firewall: open TCP ports 2009, 2019 and 911 and UDP port 1000 (or the ports chosen\n"
                       "above) towards this server. File acknowledgements go straight from the recipient to the\n"
                       "sender: each client must accept UDP on its \"Порт для принятия файлов\" (1001), and\n"
                       "the recipient UDP on its data port (1000), from the other clients and this server.\n"
                       "\n"
                       "Ports below 1024 (911 and 1000 among them) are privileged on Linux; to run without root:\n"
                       "  sudo setcap 'cap_net_bind_service=+ep' <path of the executable>\n"
                       "\n"
                       "The admin port is for the server's owner alone. Programs of the account the server\n"
                       "runs as are let in at once (Linux tells the server whose socket connects). Any other\n"
                       "program must send \"auth TOKEN\" as its first line, TOKEN being the line of the token\n"
                       "file, which the server writes anew at every start, readable by its owner only, and\n"
                       "removes at exit. Unauthenticated connections are closed after %2 s, idle ones after %3\n"
                       "minutes.\n"
                       "\n"
                       "The server prints the SHA-256 fingerprint of its key at start (\"AB:CD:...\"): what\n"
                       "Zarnik Client shows when it meets the server for the first time. Tell it to your users\n"
                       "so that they can tell this server from an impostor. A certificate from a public CA\n"
                       "needs no such question. The key made here is never replaced: keep the state folder.\n"
                       "\n")
                       .arg(programName)
                       .arg(AdminPort::kAuthTimeoutMs / 1000)
                       .arg(AdminPort::kIdleTimeoutMs / 60000)
                       .arg(Connections::kPressureLoginTimeoutSeconds)
                       .arg(Connections::kPressurePending)
                       .arg(FramedHub::kMaxHandshakes)
                       .arg(FramedHub::kMaxHandshakesPerAddress);
    text += moderationHelpText();
    return text;
}
