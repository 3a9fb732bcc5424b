#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <QTcpSocket>
#include <QTest>
#include <memory>

// The reference server as its own process, on a loopback address of the test's choosing,
// with its admin port for moderation. It speaks only the legacy protocol unless the test asks
// for its secure port (--secure-port in the extra arguments): the client tries that port
// first, and a test of the legacy conversation must have it find nothing there.
class ServerProcess {
public:
    ServerProcess(const QString &address, quint16 port, quint16 sidePort, quint16 adminPort,
                  const QStringList &extraArguments = {})
        : m_address(address), m_adminPort(adminPort)
    {
        m_process.setProgram(QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER")));
        m_process.setArguments(QStringList{QStringLiteral("--listen"), address, QStringLiteral("--port"),
                                           QString::number(port), QStringLiteral("--side-port"),
                                           QString::number(sidePort), QStringLiteral("--admin-port"),
                                           QString::number(adminPort)}
                               + (extraArguments.contains(QStringLiteral("--secure-port"))
                                      ? QStringList()
                                      : QStringList{QStringLiteral("--secure-port"), QStringLiteral("0")})
                               + extraArguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A test that crashes must not leave its server holding the port for the next run.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
    }
    ~ServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool waitReady()
    {
        return QTest::qWaitFor([this] {
                   m_output += m_process.readAll();
                   return m_output.contains("listening on") || m_process.state() == QProcess::NotRunning;
               },
                               10000)
               && m_output.contains("listening on");
    }

    // Sends one moderation command and returns the server's answer line.
    QByteArray admin(const QByteArray &command)
    {
        if (!m_admin) {
            m_admin = std::make_unique<QTcpSocket>();
            m_admin->connectToHost(m_address, m_adminPort);
            if (!m_admin->waitForConnected(3000))
                return "error: no admin port";
        }
        m_admin->write(command + '\n');
        m_admin->flush();
        QByteArray answer;
        // No answer in time leaves what came so far, which the caller's check reads.
        (void)QTest::qWaitFor([&] {
            answer += m_admin->readAll();
            return answer.contains('\n');
        },
                              5000);
        return answer.trimmed();
    }

    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

private:
    QProcess m_process;
    QString m_address;
    quint16 m_adminPort;
    QByteArray m_output;
    std::unique_ptr<QTcpSocket> m_admin;
};
