// The passwords of registered nicks in a real secret store: gnome-keyring's Secret Service on
// a D-Bus session bus of the test's own, never the user's. Without a secret store on the bus
// the store says so, and nothing is kept anywhere else.
#include "PrivateBus.h"

#include "session/PasswordStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

Q_DECLARE_METATYPE(PasswordStore::Result)

namespace {

const QString server = QStringLiteral("Chat.Example.org:2019");

// One call and its result.
template <typename Call>
PasswordStore::Result await(PasswordStore &store, Call call)
{
    QSignalSpy spy(&store, &PasswordStore::done);
    call();
    if (!spy.wait(20000) && spy.isEmpty())
        return {PasswordStore::Operation::Read, {}, {}, PasswordStore::Outcome::Failed, {}, QStringLiteral("no answer (test)")};
    return spy.takeFirst().at(0).value<PasswordStore::Result>();
}

// Every file under `folder` that holds `secret`.
QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            found << file.fileName();
    }
    return found;
}

} // namespace

class TestPasswordStore : public QObject {
    Q_OBJECT

    PrivateBus bus;
    QTemporaryDir keyringHome;
    QProcess keyring;

    bool busHas(const QString &name)
    {
        QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
        return names && names->isServiceRegistered(name).value();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<PasswordStore::Result>();
        if (!bus.start()) {
            if (bus.notInstalled())
                QSKIP("dbus-daemon is not installed");
            QFAIL(qPrintable(bus.error()));
        }
        // Before anything opens the session bus: every connection of this process goes to it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }

    void cleanupTestCase()
    {
        keyring.kill();
        keyring.waitForFinished(5000);
        bus.stop();
    }

    // With nothing on the bus to keep secrets, the store says so: the session asks each time.
    void noSecretStore()
    {
        PasswordStore store;
        const PasswordStore::Result w = await(store, [&] { store.write(server, QStringLiteral("Anna"), QStringLiteral("тайна")); });
        QCOMPARE(w.outcome, PasswordStore::Outcome::NoStore);
        QCOMPARE(w.message, QStringLiteral("Хранилище паролей недоступно: пароль придётся вводить при каждом входе."));
        const PasswordStore::Result r = await(store, [&] { store.read(server, QStringLiteral("Anna")); });
        QVERIFY(r.outcome == PasswordStore::Outcome::NoStore);
        QVERIFY(r.password.isEmpty());
        // Nor is it kept in a file of ours instead.
        QVERIFY(filesHolding(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), "тайна").isEmpty());
    }

    // A real Secret Service: what is written is read back, per server and nick, and forgotten.
    void roundTripsThroughTheSecretService()
    {
        keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("XDG_DATA_HOME"), keyringHome.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), keyringHome.filePath(QStringLiteral("run")));
        QDir().mkpath(keyringHome.filePath(QStringLiteral("run")));
        QFile::setPermissions(keyringHome.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        keyring.setProcessEnvironment(env);
        keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        keyring.start();
        if (!keyring.waitForStarted(5000))
            QSKIP("gnome-keyring-daemon is not installed");
        // The keyring's own password, on its input: a login keyring made and unlocked with it.
        keyring.write("keyring-of-the-test\n");
        keyring.closeWriteChannel();
        QVERIFY2(QTest::qWaitFor([&] { return busHas(QStringLiteral("org.freedesktop.secrets")) || keyring.state() != QProcess::Running; }, 20000)
                     && keyring.state() == QProcess::Running,
                 keyring.readAllStandardError().constData());

        PasswordStore store;
        const QString password = QStringLiteral("пароль | с чертой");
        PasswordStore::Result w = await(store, [&] { store.write(server, QStringLiteral("Anna"), password); });
        QVERIFY2(w.outcome == PasswordStore::Outcome::Done, qPrintable(w.message));
        QCOMPARE(w.operation, PasswordStore::Operation::Write);
        await(store, [&] { store.write(QStringLiteral("other.example.org:2019"), QStringLiteral("Anna"), QStringLiteral("другой")); });

        PasswordStore::Result r = await(store, [&] { store.read(QStringLiteral("chat.example.org:2019"), QStringLiteral("Anna")); });
        QCOMPARE(r.outcome, PasswordStore::Outcome::Done);
        QCOMPARE(r.password, password);
        QCOMPARE(r.nick, QStringLiteral("Anna"));
        r = await(store, [&] { store.read(server, QStringLiteral("Boris")); });
        QCOMPARE(r.outcome, PasswordStore::Outcome::NotFound);

        PasswordStore::Result f = await(store, [&] { store.forget(server, QStringLiteral("Anna")); });
        QCOMPARE(f.outcome, PasswordStore::Outcome::Done);
        r = await(store, [&] { store.read(server, QStringLiteral("Anna")); });
        QCOMPARE(r.outcome, PasswordStore::Outcome::NotFound);
        r = await(store, [&] { store.read(QStringLiteral("other.example.org:2019"), QStringLiteral("Anna")); });
        QCOMPARE(r.password, QStringLiteral("другой"));
        // The settings and data homes of the program hold no password.
        QVERIFY(filesHolding(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), password.toUtf8()).isEmpty());
        QVERIFY(filesHolding(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), password.toUtf8()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPasswordStore)
#include "tst_passwordstore.moc"
