// zarnik-server under a crowd, with the load generator (tools/loadgen) as the crowd: short
// runs of the load benches that count every unit. The figures themselves (time, memory) are
// the benches' business; here only what must always hold: nothing lost, merged, split or out
// of order, and every client ends up with the whole room.
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTest>

namespace {

constexpr int kRunMs = 240'000;

struct Run {
    int exitCode = -1;
    QByteArray output;
    QHash<QByteArray, double> results;
};

} // namespace

class TestServerLoad : public QObject {
    Q_OBJECT

    // Runs the load generator against the zarnik-server under test, its clients on their own
    // loopback addresses.
    Run loadgen(const QStringList &arguments, int net)
    {
        const QString server = QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QFileInfo(server).dir().filePath(QStringLiteral("zarnik-loadgen")),
                arguments
                    + QStringList{QStringLiteral("--zarnik"), server, QStringLiteral("--zarnik-address"),
                                  QStringLiteral("127.0.%1.1").arg(net), QStringLiteral("--source-net"),
                                  QString::number(net), QStringLiteral("--threads"), QStringLiteral("2"),
                                  QStringLiteral("--results")});
        Run run;
        if (!p.waitForFinished(kRunMs)) {
            p.kill();
            p.waitForFinished();
        }
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.output = p.readAll();
        for (const QByteArray &line : run.output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "RESULT")
                run.results.insert(words[1], words[2].toDouble());
        }
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString server = QString::fromLocal8Bit(qgetenv("ZARNIK_SERVER"));
        QVERIFY2(QFileInfo(QFileInfo(server).dir().filePath(QStringLiteral("zarnik-loadgen"))).isExecutable(),
                 "zarnik-loadgen is built beside zarnik-server");
    }

    // Private messages with numbers and typing notices, a few thousand a second, and a
    // public message to everybody every second: each recipient counts what it got from whom.
    void everyUnitArrivesOnceWholeAndInOrder()
    {
        const Run run = loadgen({QStringLiteral("load"), QStringLiteral("--clients"), QStringLiteral("200"),
                                 QStringLiteral("--rate"), QStringLiteral("2000"), QStringLiteral("--seconds"),
                                 QStringLiteral("5")},
                                94);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        const auto &r = run.results;
        QVERIFY2(r.value("load.private_sent") > 1000, run.output.constData());
        QVERIFY2(r.value("load.typing_sent") > 1000, run.output.constData());
        QCOMPARE(r.value("load.private_received"), r.value("load.private_sent"));
        QCOMPARE(r.value("load.typing_received"), r.value("load.typing_sent"));
        QCOMPARE(r.value("load.missing"), 0.0);
        QCOMPARE(r.value("load.out_of_order"), 0.0);
        QCOMPARE(r.value("load.merged"), 0.0);
        QCOMPARE(r.value("load.split"), 0.0);
        QCOMPARE(r.value("load.closed_by_server"), 0.0);
        QVERIFY(r.value("load.probes") + r.value("load.probes_incomplete") >= 4);
    }

    // A thousand clients join as fast as they connect, then messages go to all of them: every
    // client gets the whole room and every message, each unit in a read of its own.
    void crowdOfAThousandJoinsWhole()
    {
        const Run run = loadgen({QStringLiteral("fanout"), QStringLiteral("--clients"), QStringLiteral("1000"),
                                 QStringLiteral("--rounds"), QStringLiteral("3"), QStringLiteral("--join-timeout"),
                                 QStringLiteral("60")},
                                96);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QCOMPARE(run.results.value("failed_runs", -1), 0.0);
        QCOMPARE(run.results.value("fanout.merged", -1), 0.0);
        QCOMPARE(run.results.value("fanout.split", -1), 0.0);
        QCOMPARE(run.results.value("fanout.closed_by_server", -1), 0.0);
    }

    // A crowd that joins at once, waves of it that leave and come back: every client ends
    // with the whole room in its list, and no list ever shares a read with another unit.
    void churningRoomSettlesForEverybody()
    {
        const Run run = loadgen({QStringLiteral("churn"), QStringLiteral("--clients"), QStringLiteral("400"),
                                 QStringLiteral("--waves"), QStringLiteral("3"), QStringLiteral("--share"),
                                 QStringLiteral("0.2")},
                                95);
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QCOMPARE(run.results.value("churn.merged"), 0.0);
        QCOMPARE(run.results.value("churn.split"), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_serverload.moc"
