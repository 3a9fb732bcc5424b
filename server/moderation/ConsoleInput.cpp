#include "moderation/ConsoleInput.h"

#include "moderation/AdminPort.h"
#include "moderation/Moderation.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

ConsoleInput::ConsoleInput(ModerationTarget &server, EventLoop &loop)
    : target_(server), loop_(loop), readFile_(loop, [this] {
          while (readAvailable()) {
          }
      })
{
    watched_ = loop_.watch(STDIN_FILENO, this, EPOLLIN);
    if (!watched_ && errno == EPERM)
        readFile_.start(0);
}

ConsoleInput::~ConsoleInput()
{
    if (watched_)
        loop_.unwatch(STDIN_FILENO);
}

void ConsoleInput::pollEvent(quint32)
{
    if (!readAvailable() && watched_) {
        loop_.unwatch(STDIN_FILENO);
        watched_ = false;
    }
}

bool ConsoleInput::readAvailable()
{
    char buffer[4096];
    ssize_t count;
    do {
        count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return false;
    pending_.append(buffer, count);
    handleLines();
    return true;
}

void ConsoleInput::handleLines()
{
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
