#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// A D-Bus session bus of the test's own: a real dbus-daemon on a socket in a temporary folder.
//
// The daemon reads a configuration written here, not the system's session.conf: that one
// names the standard service folders, and on a desktop with a notification daemon installed
// (dunst, mako, ...) the bus would start it on demand as soon as a test asks for its name;
// the test would then talk to the real desktop's service, and the started daemon would
// outlive the test. Here the only service folder is an empty one, so nothing is ever started
// by the bus and every name on it belongs to a connection the test made.
//
// The daemon ends with this object, and with the test process if it crashes first (the
// kernel sends it SIGKILL when its parent dies).
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus() { stop(); }

    // True once the bus takes connections at address(). Otherwise error() says why, and
    // notInstalled() tells a machine without dbus-daemon (the caller skips) from a failure.
    bool start()
    {
        const QString services = m_dir.filePath(QStringLiteral("services"));
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        if (!m_dir.isValid() || !QDir().mkpath(services) || !writeConfig(config, socket, services)) {
            m_error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_daemon.start();
        if (!m_daemon.waitForStarted()) {
            m_notInstalled = m_daemon.error() == QProcess::FailedToStart;
            m_error = m_daemon.errorString();
            return false;
        }
        if (!QTest::qWaitFor([this] { return m_daemon.canReadLine() || m_daemon.state() != QProcess::Running; },
                             10000)
            || !m_daemon.canReadLine()) {
            m_error = QStringLiteral("dbus-daemon gave no address: ")
                      + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            stop();
            return false;
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    // Ends the daemon; safe to call again.
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }

    QString address() const { return m_address; }
    QString error() const { return m_error; }
    bool notInstalled() const { return m_notInstalled; }
    // A socket path in the bus's folder where nothing listens.
    QString deadAddress() const { return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("none")); }

private:
    static bool writeConfig(const QString &path, const QString &socket, const QString &serviceFolder)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray text =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path="
            + socket.toHtmlEscaped().toUtf8() + "</listen>\n"
                                                "  <keep_umask/>\n"
                                                "  <auth>EXTERNAL</auth>\n"
                                                "  <servicedir>"
            + serviceFolder.toHtmlEscaped().toUtf8() + "</servicedir>\n"
                                                       "  <policy context=\"default\">\n"
                                                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                                       "    <allow eavesdrop=\"true\"/>\n"
                                                       "    <allow own=\"*\"/>\n"
                                                       "  </policy>\n"
                                                       "</busconfig>\n";
        return f.write(text) == text.size();
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    bool m_notInstalled = false;
};
