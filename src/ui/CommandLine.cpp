#include "ui/CommandLine.h"

#include "wire/Wire.h"

namespace {

QString helpText(const QString &program)
{
    return QStringLiteral(
               "Использование: %1 [--help] [--version]\n"
               "Zarnik Client, настольный клиент чата Zarnik.\n"
               "\n"
               "  -h, --help     показать эту справку и выйти\n"
               "      --version  показать версию и выйти\n"
               "\n"
               "Остальные параметры передаются Qt (например, -platform xcb или -display :1).\n"
               "\n"
               "Переменные окружения:\n"
               "  ZARNIK_LOCAL_ADDRESS  адрес этого компьютера (IPv4) для соединений с сервером\n"
               "                        и передачи файлов, например чтобы запустить два клиента\n"
               "                        на одном компьютере\n"
               "\n"
               "Настройки: $XDG_CONFIG_HOME/Zarnik Client/Zarnik Client.ini;\n"
               "история и загрузки: папка программы или $XDG_DATA_HOME/Zarnik Client/.\n"
               "Подробнее: man zarnik-client.\n")
        .arg(program);
}

} // namespace

std::optional<CommandLineAnswer> answerCommandLine(const QStringList &arguments)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("zarnik-client") : arguments.first().section(u'/', -1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == u"--help" || a == u"-h")
            return CommandLineAnswer{0, helpText(program)};
        if (a == u"--version")
            return CommandLineAnswer{0, QStringLiteral("Zarnik Client %1\n").arg(wire::kClientVersion)};
    }
    return std::nullopt;
}
