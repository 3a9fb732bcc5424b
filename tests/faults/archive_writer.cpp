// Helper of tst_archivekill: keeps lines in the conversation archive as fast as it can and
// reports each one on its standard output once the archive has it ("<id> <text>"), until it
// is killed. The reports are what the pane would have shown by then.
//
//   archive_writer <path> <first number>
#include "archive/ConversationArchive.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: archive_writer <path> <first number>\n");
        return 2;
    }
    ConversationArchive archive(args[0]);
    QObject::connect(&archive, &ConversationArchive::notice, [](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    for (qint64 n = args[1].toLongLong();; ++n) {
        ArchivedLine line;
        line.shownAt = QDateTime::currentDateTimeUtc();
        line.ownNick = QStringLiteral("Борис");
        line.sender = QStringLiteral("Анна");
        line.line = QStringLiteral("Анна [1:2:3] > строка%1 пишется, пока её не убьют").arg(n);
        const platform::Result<qint64> id = archive.append(line);
        if (!id) {
            std::fprintf(stderr, "archive_writer: %s\n", qPrintable(id.error()));
            return 1;
        }
        std::printf("%lld строка%lld\n", *id, n);
        std::fflush(stdout);
    }
}
