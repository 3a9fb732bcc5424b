#pragma once

// An X server of the test's own (Xvfb) on a free display, with setxkbmap to give it the
// keyboard layouts a test needs. Ends with the object, also when the test fails.
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace xtest {

inline pid_t spawn(const QStringList &args, int closeFd = -1)
{
    QList<QByteArray> bytes;
    for (const QString &a : args)
        bytes << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline bool runToEnd(const QStringList &args)
{
    const pid_t pid = spawn(args);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class XServer {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    bool start(const QString &screen = QStringLiteral("320x240x24"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        m_setxkbmap = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
        if (xvfb.isEmpty() || m_setxkbmap.isEmpty()) {
            m_missing = QStringLiteral("Xvfb or setxkbmap is not installed");
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        // -noreset: the server would otherwise drop the layouts set here whenever its last
        // client leaves; -displayfd: it picks a free display and names it on the pipe.
        const QStringList args{xvfb,
                               QStringLiteral("-displayfd"), QString::number(fds[1]),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-noreset"),
                               QStringLiteral("-screen"), QStringLiteral("0"), screen};
        m_pid = spawn(args, fds[0]);
        close(fds[1]);
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (m_pid > 0 && !number.endsWith('\n') && poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.endsWith('\n')) {
            m_missing = QStringLiteral("Xvfb did not start");
            return false;
        }
        m_display = ':' + number.trimmed();
        return true;
    }

    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool setLayouts(const QString &layouts) const
    {
        return runToEnd({m_setxkbmap, QStringLiteral("-display"), QString::fromLatin1(m_display),
                         QStringLiteral("-layout"), layouts});
    }

    QByteArray display() const { return m_display; }
    QString missing() const { return m_missing; }

private:
    pid_t m_pid = -1;
    QString m_setxkbmap;
    QByteArray m_display;
    QString m_missing;
};

} // namespace xtest
