#include "ConsoleInput.h"

#include "AdminPort.h"
#include "Moderation.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

ConsoleInput::ConsoleInput(ModerationTarget &server, QObject *parent) : QObject(parent), target_(server)
{
#ifdef Q_OS_UNIX
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ConsoleInput::readAvailable);
#endif
}

void ConsoleInput::readAvailable()
{
#ifdef Q_OS_UNIX
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        notifier_->setEnabled(false);
        return;
    }
    pending_.append(buffer, count);
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        const ModerationReply reply = runModerationCommand(target_, QString::fromUtf8(line));
        for (const QString &answer : reply.lines)
            printLine(answer);
        if (reply.quit) {
            target_.stop();
            return;
        }
    }
    if (pending_.size() > AdminPort::kMaxLineBytes) {
        pending_.clear();
        printLine(QStringLiteral("error: line too long"));
    }
#endif
}

void printLine(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
