#pragma once

// A real redis-server and several zarnik-servers around it, each a child process of the test,
// and what a test asks of the room they make together.

#include "../server/ServerFixture.h"

#include <QDir>
#include <QRegularExpression>

inline constexpr int kClusterWaitMs = 20000;

// redis-server on a free port of loopback, nothing kept on disk, in a folder of the test's own.
// Killed (SIGKILL) when the test ends, however it ends.
class RedisUnderTest {
public:
    quint16 port = 0;

    ~RedisUnderTest() { kill(); }

    bool start()
    {
        if (port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            port = probe.serverPort();
        }
        process_.setProgram(QStringLiteral("redis-server"));
        process_.setArguments({QStringLiteral("--port"), QString::number(port), QStringLiteral("--bind"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("--save"), QString(),
                               QStringLiteral("--appendonly"), QStringLiteral("no"), QStringLiteral("--dir"),
                               folder_.path()});
        out_.clear();
        process_.start();
        if (!process_.waitForStarted(kWaitMs))
            return false;
        return QTest::qWaitFor([this] {
                   out_ += process_.readAllStandardOutput();
                   return out_.contains("Ready to accept connections") || process_.state() != QProcess::Running;
               },
                               kWaitMs)
               && process_.state() == QProcess::Running;
    }

    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kWaitMs);
        }
    }

    QString url() const { return QStringLiteral("redis://127.0.0.1:%1/test").arg(port); }
    QByteArray output() const { return out_; }

private:
    QTemporaryDir folder_;
    QProcess process_;
    QByteArray out_;
};

// The nicks of the last "#U" a client got.
inline QStringList listedNicks(const Line &line)
{
    const QByteArray unit = line.lastWith("#U");
    if (unit.isEmpty())
        return {};
    QStringList nicks;
    for (const QString &entry : codec::decode(unit.mid(2)).split(u';', Qt::SkipEmptyParts))
        nicks << entry.section(u'|', 0, 0);
    return nicks;
}

// Waits until the client's list holds exactly `nicks`, in any order.
inline bool listBecomes(const Line &line, QStringList nicks, int ms = kClusterWaitMs)
{
    nicks.sort();
    return QTest::qWaitFor([&] {
        QStringList now = listedNicks(line);
        now.sort();
        return now == nicks;
    },
                           ms);
}

inline int countOf(const Line &line, const QByteArray &unit) { return int(line.units.count(unit)); }
