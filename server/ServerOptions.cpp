#include "ServerOptions.h"

#include "Moderation.h"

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

QHostAddress ServerOptions::adminAddress() const
{
    return listenAddress.isLoopback() ? listenAddress : QHostAddress(QHostAddress::LocalHost);
}

ParsedOptions parseServerOptions(const QStringList &arguments)
{
    ServerOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (name == u"--help" || name == u"-h") {
            options.showHelp = true;
            continue;
        }
        static const QStringList kValued = {QStringLiteral("--listen"), QStringLiteral("--port"),
                                            QStringLiteral("--side-port"), QStringLiteral("--admin-port"),
                                            QStringLiteral("--unit-gap-ms"), QStringLiteral("--login-timeout")};
        if (!kValued.contains(name))
            return {std::nullopt, QStringLiteral("unknown option %1 (see --help)").arg(name)};
        if (i + 1 >= arguments.size())
            return {std::nullopt, QStringLiteral("option %1 needs a value (see --help)").arg(name)};
        const QString &value = arguments.at(++i);
        auto port = [&](quint16 &into) -> bool {
            const auto number = parseNumber(value, 1, 65535);
            if (number)
                into = quint16(*number);
            return bool(number);
        };
        bool ok = true;
        if (name == u"--listen") {
            ok = options.listenAddress.setAddress(value);
        } else if (name == u"--port") {
            ok = port(options.port);
        } else if (name == u"--side-port") {
            ok = port(options.sidePort);
        } else if (name == u"--admin-port") {
            ok = port(options.adminPort);
        } else if (name == u"--unit-gap-ms") {
            const auto number = parseNumber(value, 0, 1000);
            ok = bool(number);
            if (number)
                options.unitGapMs = *number;
        } else {
            const auto number = parseNumber(value, 1, 3600);
            ok = bool(number);
            if (number)
                options.loginTimeoutSeconds = *number;
        }
        if (!ok)
            return {std::nullopt, QStringLiteral("bad value '%1' for %2 (see --help)").arg(value, name)};
    }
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
        "  --port N              main chat port (default 2009)\n"
        "  --side-port N         side port for typing notices and news (default 911)\n"
        "  --admin-port N        moderation port, line based, loopback only (default 2010;\n"
        "                        bound on 127.0.0.1, or on ADDR when ADDR is a loopback address)\n"
        "  --unit-gap-ms N       pause between two units to one client, 0..1000 (default 20)\n"
        "  --login-timeout S     drop a client that has not logged in after S seconds (default 30)\n"
        "  -h, --help            show this text\n"
        "\n"
        "Port 911 is privileged on Linux; to run without root:\n"
        "  sudo setcap 'cap_net_bind_service=+ep' <path of the executable>\n"
        "\n").arg(programName);
    text += moderationHelpText();
    return text;
}
