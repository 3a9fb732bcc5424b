// The certificate zarnik-server makes for its secure port: made once, private whatever the
// umask, reused at every start, its key never replaced behind the owner's back; and the
// owner's own certificate when one is given.
#include "SecureFixture.h"

#include "protocol/ServerTrust.h"
#include "tls/ServerCertificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray spkiOf(const QString &certificate)
{
    const QList<QSslCertificate> found = QSslCertificate::fromPath(certificate);
    return found.size() == 1 ? found.first().publicKey().toDer() : QByteArray();
}

// The line the server prints with its key's fingerprint, as a client would show the key.
QByteArray fingerprintLine(const QString &certificate)
{
    return "secure port key, SHA-256: " + trust::formatFingerprint(trust::keyFingerprint(spkiOf(certificate))).toLatin1();
}

// zarnik-server run until it listens (then stopped) or gives up; what it said.
struct Run {
    bool listened = false;
    int exitCode = -1;
    QByteArray out, err;
};
Run runServer(const QStringList &arguments)
{
    QTcpServer probes[3];
    for (QTcpServer &p : probes)
        p.listen(QHostAddress::LocalHost, 0);
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                     QString::number(probes[0].serverPort()), QStringLiteral("--side-port"),
                     QString::number(probes[1].serverPort()), QStringLiteral("--admin-port"),
                     QString::number(probes[2].serverPort()), QStringLiteral("--file-port"), QStringLiteral("0"),
                     QStringLiteral("--admin-token-file"), QString()};
    for (QTcpServer &p : probes)
        p.close();
    QProcess server;
    server.start(qEnvironmentVariable("ZARNIK_SERVER"), args + arguments);
    Run run;
    if (!server.waitForStarted(kWaitMs))
        return run;
    const bool decided = QTest::qWaitFor([&] {
        run.out += server.readAllStandardOutput();
        return run.out.contains("listening on") || server.state() == QProcess::NotRunning;
    },
                                         kWaitMs);
    Q_UNUSED(decided); // either way, what it said tells
    run.listened = run.out.contains("listening on");
    if (run.listened)
        server.kill();
    server.waitForFinished(kWaitMs);
    run.out += server.readAllStandardOutput();
    run.err = server.readAllStandardError();
    run.exitCode = server.exitCode();
    return run;
}

} // namespace

class TestServerCertificate : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;
    mode_t savedUmask = 0;

    QString folder() const { return home.filePath(QStringLiteral("a/b/state")); }
    QString certificate() const { return folder() + QStringLiteral("/tls-cert.pem"); }
    QString key() const { return folder() + QStringLiteral("/tls-key.pem"); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(home.isValid());
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        // Private whatever the umask.
        savedUmask = ::umask(0);
    }
    void cleanup() { ::umask(savedUmask); }

    void madeOnceWithPrivateModes()
    {
        QString error;
        const auto made = tls::ownCertificate(folder(), &error);
        QVERIFY2(made, qPrintable(error));
        QVERIFY(made->madeKey && made->madeCertificate);
        QCOMPARE(made->certificate, certificate());
        QCOMPARE(made->key, key());
        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(modeOf(home.filePath(QStringLiteral("a"))), 0700);
        QCOMPARE(modeOf(certificate()), 0600);
        QCOMPARE(modeOf(key()), 0600);
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("tls-cert.pem"), QStringLiteral("tls-key.pem")}));

        // EC P-256, self-signed, named for this host, ten years.
        const QSslCertificate c = QSslCertificate::fromPath(certificate()).first();
        QCOMPARE(c.publicKey().algorithm(), QSsl::Ec);
        QCOMPARE(c.publicKey().length(), 256);
        QCOMPARE(c.subjectInfo(QSslCertificate::CommonName), QStringList{QHostInfo::localHostName().left(64)});
        QCOMPARE(c.issuerInfo(QSslCertificate::CommonName), c.subjectInfo(QSslCertificate::CommonName));
        QVERIFY(c.isSelfSigned());
        QVERIFY(qAbs(c.effectiveDate().daysTo(c.expiryDate()) - tls::kCertificateDays) <= 1);
        QVERIFY(qAbs(c.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }

    void reusedAtTheNextStart()
    {
        QString error;
        QVERIFY(tls::ownCertificate(folder(), &error));
        const QByteArray certificateBytes = contents(certificate()), keyBytes = contents(key());
        const auto again = tls::ownCertificate(folder(), &error);
        QVERIFY2(again, qPrintable(error));
        QVERIFY(!again->madeKey && !again->madeCertificate);
        QCOMPARE(contents(certificate()), certificateBytes);
        QCOMPARE(contents(key()), keyBytes);
    }

    // The key is what clients know: a certificate that does not do is made again for it.
    void certificateMadeAgainForTheSameKey_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("missing") << 0;
        QTest::newRow("garbage") << 1;
        QTest::newRow("another key's") << 2;
    }
    void certificateMadeAgainForTheSameKey()
    {
        QFETCH(int, damage);
        QString error;
        QVERIFY(tls::ownCertificate(folder(), &error));
        const QByteArray spki = spkiOf(certificate());
        const QByteArray keyBytes = contents(key());
        if (damage == 0) {
            QFile::remove(certificate());
        } else if (damage == 1) {
            overwrite(certificate(), "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
        } else {
            const QString other = home.filePath(QStringLiteral("other"));
            QVERIFY(tls::ownCertificate(other, &error));
            overwrite(certificate(), contents(other + QStringLiteral("/tls-cert.pem")));
            QVERIFY(spkiOf(certificate()) != spki);
        }
        const auto again = tls::ownCertificate(folder(), &error);
        QVERIFY2(again, qPrintable(error));
        QVERIFY(!again->madeKey && again->madeCertificate);
        QCOMPARE(spkiOf(certificate()), spki);
        QCOMPARE(contents(key()), keyBytes);
        QCOMPARE(modeOf(certificate()), 0600);
    }

    // A key that cannot be read stops the start, with the reason, and stays as it is.
    void damagedKeyIsNotReplaced()
    {
        QString error;
        QVERIFY(tls::ownCertificate(folder(), &error));
        overwrite(key(), "-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n");
        const QByteArray damaged = contents(key());
        QVERIFY(!tls::ownCertificate(folder(), &error));
        QVERIFY2(error.contains(key()) && error.contains(QStringLiteral("impostor")), qPrintable(error));
        QCOMPARE(contents(key()), damaged);
    }

    // A folder and files of ours that others could read are made private.
    void existingFilesMadePrivate()
    {
        QString error;
        QVERIFY(tls::ownCertificate(folder(), &error));
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(key()).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(certificate()).constData(), 0644) == 0);
        QVERIFY(tls::ownCertificate(folder(), &error));
        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(modeOf(key()), 0600);
        QCOMPARE(modeOf(certificate()), 0600);
    }

    void defaultFolder_data()
    {
        QTest::addColumn<QByteArray>("stateDirectory");
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QByteArray>("homeFolder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("systemd") << QByteArray("/var/lib/zarnik-server") << QByteArray("/s") << QByteArray("/h")
                                 << QStringLiteral("/var/lib/zarnik-server");
        QTest::newRow("systemd, several") << QByteArray("/var/lib/a:/var/lib/b") << QByteArray() << QByteArray("/h")
                                          << QStringLiteral("/var/lib/a");
        QTest::newRow("state home") << QByteArray() << QByteArray("/s") << QByteArray("/h") << QStringLiteral("/s/zarnik-server");
        QTest::newRow("relative state home") << QByteArray() << QByteArray("s") << QByteArray("/h")
                                             << QStringLiteral("/h/.local/state/zarnik-server");
        QTest::newRow("home") << QByteArray() << QByteArray() << QByteArray("/h") << QStringLiteral("/h/.local/state/zarnik-server");
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QString();
    }
    void defaultFolder()
    {
        QFETCH(QByteArray, stateDirectory);
        QFETCH(QByteArray, stateHome);
        QFETCH(QByteArray, homeFolder);
        QFETCH(QString, expected);
        const QByteArray saved[3] = {qgetenv("STATE_DIRECTORY"), qgetenv("XDG_STATE_HOME"), qgetenv("HOME")};
        const char *names[3] = {"STATE_DIRECTORY", "XDG_STATE_HOME", "HOME"};
        const QByteArray values[3] = {stateDirectory, stateHome, homeFolder};
        for (int i = 0; i < 3; ++i)
            values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);
        const QString folder = tls::defaultStateFolder();
        for (int i = 0; i < 3; ++i)
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        QCOMPARE(folder, expected);
    }

    // The server makes its certificate at the first start, says so, and prints the key's
    // fingerprint; the next start finds it and prints the same.
    void serverMakesItOnceAndTellsTheFingerprint()
    {
        const QStringList args{QStringLiteral("--state-dir"), folder()};
        const Run first = runServer(args);
        QVERIFY2(first.listened, first.err.constData());
        QVERIFY(first.out.contains("made a new key and a self-signed certificate: " + QFile::encodeName(key())));
        QVERIFY2(first.out.contains(fingerprintLine(certificate()) + '\n'), first.out.constData());
        const QByteArray certificateBytes = contents(certificate());
        const Run second = runServer(args);
        QVERIFY(second.listened);
        QVERIFY(!second.out.contains("made a new"));
        QVERIFY(second.out.contains(fingerprintLine(certificate()) + '\n'));
        QCOMPARE(contents(certificate()), certificateBytes);
    }

    // The owner's certificate and key are used as they are, and no certificate or key is made
    // (the state folder holds the server's database all the same).
    void givenCertificateIsUsed()
    {
        QString error;
        const QString owners = home.filePath(QStringLiteral("owners"));
        QVERIFY(tls::ownCertificate(owners, &error));
        const Run run = runServer({QStringLiteral("--tls-cert"), owners + QStringLiteral("/tls-cert.pem"), QStringLiteral("--tls-key"),
                                   owners + QStringLiteral("/tls-key.pem"), QStringLiteral("--state-dir"), folder()});
        QVERIFY2(run.listened, run.err.constData());
        QVERIFY(run.out.contains(fingerprintLine(owners + QStringLiteral("/tls-cert.pem")) + '\n'));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/tls-cert.pem")));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/tls-key.pem")));
    }

    // A secure port asked for must work; the default one gives way with a warning.
    void startWithoutAWorkingSecurePort_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("askedFor");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("damaged key, default port") << 0 << false << true << QByteArray("warning: the secure port: cannot read the key");
        QTest::newRow("damaged key, port asked for") << 0 << true << false << QByteArray("error: the secure port: cannot read the key");
        QTest::newRow("key of another certificate") << 1 << true << false << QByteArray("does not belong to the certificate");
        QTest::newRow("no such certificate") << 2 << true << false << QByteArray("cannot use the certificate");
        QTest::newRow("port taken") << 3 << true << false << QByteArray("secure port");
    }
    void startWithoutAWorkingSecurePort()
    {
        QFETCH(int, setup);
        QFETCH(bool, askedFor);
        QFETCH(bool, runs);
        QFETCH(QByteArray, said);
        QString error;
        QVERIFY(tls::ownCertificate(folder(), &error));
        const QString other = home.filePath(QStringLiteral("other"));
        QVERIFY(tls::ownCertificate(other, &error));
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QStringList args{QStringLiteral("--state-dir"), folder()};
        if (setup == 0)
            overwrite(key(), "broken");
        else if (setup == 1)
            args << QStringLiteral("--tls-cert") << certificate() << QStringLiteral("--tls-key") << other + QStringLiteral("/tls-key.pem");
        else if (setup == 2)
            args << QStringLiteral("--tls-cert") << home.filePath(QStringLiteral("none.pem")) << QStringLiteral("--tls-key") << key();
        if (askedFor)
            args << QStringLiteral("--secure-port") << QString::number(setup == 3 ? taken.serverPort() : taken.serverPort() + 1);
        const Run run = runServer(args);
        QCOMPARE(run.listened, runs);
        QVERIFY2(run.err.contains(said), run.err.constData());
        if (runs)
            QVERIFY2(run.out.contains("secure none"), run.out.constData());
        else
            QCOMPARE(run.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestServerCertificate)
#include "tst_servercertificate.moc"
