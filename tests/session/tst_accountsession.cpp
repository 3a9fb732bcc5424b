// Registered nicks and missed messages, client side, against the real server over the secure
// port: the password kept in a real secret store (gnome-keyring on a D-Bus bus of the test's
// own), an impostor without it refused, the lines a killed client missed shown under the
// divider once, a private message kept for an offline owner handed over at its next log-in.
//
// A client that must be killed, or that must not reach the secret store, is this same program
// run again as a child (ZARNIK_TEST_CHILD): a headless session that prints what it shows.
#include "HeadlessClient.h"
#include "PrivateBus.h"
#include "../e2e/ServerProcess.h"

#include "protocol/KnownServers.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"
#include "session/LastSeenIds.h"
#include "session/PasswordStore.h"
#include "wire/Codec.h"
#include "wire/Wire.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PasswordStore::Result)

namespace {

const QString kFirstUse = u"Ключ сервера"_s;
const QString kAnnaPassword = u"пароль Анны | 7"_s;

// The child's view: every line, divider, notice, box and password question on its output.
class PrintingView : public FakeSessionView {
public:
    static void print(const QString &what)
    {
        std::fputs((what + u'\n').toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    void renderLine(ConversationPane pane, const QString &line) override
    {
        FakeSessionView::renderLine(pane, line);
        print(lines.last());
    }
    void showDivider(const QString &text) override
    {
        FakeSessionView::showDivider(text);
        print(lines.last());
    }
    void appendNotice(NoticeKind kind, const QString &text) override
    {
        FakeSessionView::appendNotice(kind, text);
        print(u"notice|"_s + notices.last());
    }
    void showBox(BoxKind kind, const QString &caption, const QString &text) override
    {
        FakeSessionView::showBox(kind, caption, text);
        print(u"box|"_s + boxes.last());
    }
    void playSound(platform::SoundEvent e) override
    {
        FakeSessionView::playSound(e);
        print(u"sound|"_s + sounds.last());
    }
    PasswordAnswer askPassword(const PasswordRequest &request) override
    {
        print(u"password|"_s + request.reason + (request.canRemember ? u"|can remember"_s : QString()));
        // ZARNIK_TEST_PASSWORD: what the user types; none: the question is cancelled.
        const QString typed = qEnvironmentVariable("ZARNIK_TEST_PASSWORD");
        return {!typed.isEmpty(), typed, true};
    }
};

// ZARNIK_TEST_CHILD="address port nick": connects, accepts the server's key, runs until killed.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = qEnvironmentVariable("ZARNIK_TEST_CHILD").split(u' ');
    if (args.size() != 3)
        return 2;
    ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911;
    PrintingView view;
    Options options;
    options.History = false;
    ChatSession session(view, options);
    session.knownServers() = KnownServers(qEnvironmentVariable("ZARNIK_TEST_KNOWN"));
    view.chooser = [](const QString &caption, const QString &) { return caption == kFirstUse; };
    view.answer = {true, args[0], args[1], args[2]};
    session.connectToServer();
    return app.exec();
}

struct ChildClient {
    QProcess process;
    QByteArray output;
    void start(const QString &address, quint16 port, const QString &nick, const QString &known, bool secretStore,
               const QString &password = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ZARNIK_TEST_PASSWORD"_s, password);
        env.insert(u"ZARNIK_TEST_CHILD"_s, address + u' ' + QString::number(port) + u' ' + nick);
        env.insert(u"ZARNIK_TEST_KNOWN"_s, known);
        if (!secretStore)
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/zarnik-test-bus"_s);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        output.clear();
        process.start(QCoreApplication::applicationFilePath(), {});
    }
    QString text()
    {
        output += process.readAllStandardOutput();
        return QString::fromUtf8(output);
    }
    bool shows(const QString &what) { return text().contains(what); }
    int count(const QString &what) { return text().count(what); }
    void kill()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    ~ChildClient() { kill(); }
};

template <typename Call>
PasswordStore::Result await(PasswordStore &store, Call call)
{
    QSignalSpy spy(&store, &PasswordStore::done);
    call();
    if (!spy.wait(20000) && spy.isEmpty())
        return {PasswordStore::Operation::Read, {}, {}, PasswordStore::Outcome::Failed, {}, u"no answer (test)"_s};
    return spy.takeFirst().at(0).value<PasswordStore::Result>();
}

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

bool inRoster(const HeadlessClient &client, const QString &nick) { return client.session.roster().lastRowWithNick(nick, true) >= 0; }

} // namespace

class TestAccountSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void registeredNickIsTheOwnersOnly();
    void killedClientSeesWhatItMissedOnce();

private:
    bool startKeyring();
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    PrivateBus m_bus;
    QTemporaryDir m_keyringHome;
    QProcess m_keyring;
};

void TestAccountSession::initTestCase()
{
    qRegisterMetaType<PasswordStore::Result>();
    QVERIFY(m_dir.isValid());
    ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911;
    if (!m_bus.start()) {
        if (m_bus.notInstalled())
            QSKIP("dbus-daemon is not installed");
        QFAIL(qPrintable(m_bus.error()));
    }
    // Before anything opens the session bus: every connection of this process (and of the
    // children that may use a store) goes to it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
}

void TestAccountSession::cleanupTestCase()
{
    m_keyring.kill();
    m_keyring.waitForFinished(5000);
    m_bus.stop();
}

bool TestAccountSession::startKeyring()
{
    m_keyring.setProgram(u"gnome-keyring-daemon"_s);
    m_keyring.setArguments({u"--foreground"_s, u"--components=secrets"_s, u"--unlock"_s});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
    env.insert(u"XDG_DATA_HOME"_s, m_keyringHome.filePath(u"data"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, m_keyringHome.filePath(u"run"_s));
    QDir().mkpath(m_keyringHome.filePath(u"run"_s));
    QFile::setPermissions(m_keyringHome.filePath(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_keyring.setProcessEnvironment(env);
    m_keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_keyring.start();
    if (!m_keyring.waitForStarted(5000))
        return false;
    m_keyring.write("keyring-of-the-test\n");
    m_keyring.closeWriteChannel();
    const auto busHas = [] {
        QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
        return names && names->isServiceRegistered(u"org.freedesktop.secrets"_s).value();
    };
    return QTest::qWaitFor([&] { return busHas() || m_keyring.state() != QProcess::Running; }, 20000)
           && m_keyring.state() == QProcess::Running;
}

void TestAccountSession::registeredNickIsTheOwnersOnly()
{
    if (!startKeyring())
        QSKIP("gnome-keyring-daemon is not installed or did not start");
    const QString address = u"127.0.213.1"_s;
    ServerProcess server(address, 24330, ChatSession::sideConnectionPort, 24331,
                         {u"--secure-port"_s, u"24340"_s, u"--state-dir"_s, file(u"accounts-state"_s)});
    QVERIFY2(server.waitReady(), server.output().constData());
    const QString known = file(u"accounts-known"_s);
    const auto client = [&](HeadlessClient &c, const QString &name) {
        c.session.knownServers() = KnownServers(known);
        c.session.lastSeenIds() = LastSeenIds(file(name + u"-last-seen"_s));
        c.view.chooser = [](const QString &caption, const QString &) { return caption == kFirstUse; };
    };

    // Anna registers the nick she is in the chat with, and the password goes to the store.
    {
        HeadlessClient anna;
        client(anna, u"anna"_s);
        anna.connectTo(address, 24330, u"Анна"_s);
        QTRY_VERIFY_WITH_TIMEOUT(inRoster(anna, u"Анна"_s), 5000);
        QVERIFY(anna.view.passwordRequests.isEmpty());
        anna.view.passwordAnswerer = [](const PasswordRequest &) { return PasswordAnswer{true, kAnnaPassword, true}; };
        anna.session.registerNick();
        QCOMPARE(anna.view.passwordRequests.size(), 1);
        QVERIFY(anna.view.passwordRequests[0].newPassword);
        QCOMPARE(anna.view.passwordRequests[0].nick, u"Анна"_s);
        QVERIFY(anna.view.passwordRequests[0].canRemember);
        QTRY_VERIFY_WITH_TIMEOUT(!anna.view.boxes.isEmpty(), 10000);
        QCOMPARE(anna.view.boxes.last(),
                 u"Регистрация ника|Ник «Анна» зарегистрирован: теперь войти под ним можно только с вашим паролем."_s);
        PasswordStore store;
        QTRY_VERIFY_WITH_TIMEOUT(
            await(store, [&] { store.read(u"127.0.213.1:24340"_s, u"Анна"_s); }).password == kAnnaPassword, 10000);
        // Registering again is refused with the server's words.
        anna.session.registerNick();
        QTRY_COMPARE_WITH_TIMEOUT(anna.view.boxes.size(), 2, 10000);
        QCOMPARE(anna.view.boxes.last(), u"Регистрация ника|Ник «Анна» уже зарегистрирован на вас."_s);
        anna.session.disconnectFromServer();
        QTRY_VERIFY(!anna.session.mainConnection()->isActive());
    }

    // While she is away, Bob writes to her: the server keeps it and says so.
    HeadlessClient bob;
    client(bob, u"bob"_s);
    bob.connectTo(address, 24330, u"Bob"_s);
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(bob, u"Bob"_s), 5000);
    QVERIFY(bob.session.mainConnection()->send(wire::privateMessage(u"Анна"_s, u"Bob"_s, u"пока тебя не было"_s))
            == net::ChatLink::Queued::Yes);
    QTRY_VERIFY_WITH_TIMEOUT(bob.noticesContain(u"server|Server> «Анна» сейчас нет в чате: сообщение сохранено"_s), 5000);

    // An impostor without the password (no secret store, and it gives none when asked) is told
    // why and never enters the room under her nick.
    {
        ChildClient impostor;
        impostor.start(address, 24330, u"Анна"_s, file(u"impostor-known"_s), false);
        QTRY_VERIFY_WITH_TIMEOUT(
            impostor.shows(u"password|Ник «Анна» зарегистрирован: войти под ним можно только с паролем владельца."_s), 10000);
        QVERIFY(!inRoster(bob, u"Анна"_s));
        QCOMPARE(impostor.count(u"password|"_s), 1);
    }

    // The owner logs in with the password from the store, asked nothing, and gets Bob's message.
    HeadlessClient owner;
    client(owner, u"owner"_s);
    owner.connectTo(address, 24330, u"Анна"_s);
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(owner, u"Анна"_s), 10000);
    QVERIFY(owner.view.passwordRequests.isEmpty());
    QVERIFY(owner.noticesContain(u"server|Server> Пароль принят: ник «Анна» ваш."_s));
    QTRY_VERIFY_WITH_TIMEOUT(owner.linesContain(u"пока тебя не было"_s), 5000);
    QVERIFY(HeadlessClient::anyContains(owner.view.privateMessages, u"|Bob|пока тебя не было"_s));
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(bob, u"Анна"_s), 5000);

    // A wrong password in the store: the server's reason is shown with the question.
    PasswordStore store;
    QCOMPARE(await(store, [&] { store.write(u"127.0.213.1:24340"_s, u"Анна"_s, u"не тот"_s); }).outcome,
             PasswordStore::Outcome::Done);
    owner.session.disconnectFromServer();
    QTRY_VERIFY(!owner.session.mainConnection()->isActive());
    owner.view.passwordAnswerer = [](const PasswordRequest &) { return PasswordAnswer{true, kAnnaPassword, true}; };
    owner.connectTo(address, 24330, u"Анна"_s);
    QTRY_COMPARE_WITH_TIMEOUT(owner.view.passwordRequests.size(), 1, 10000);
    QCOMPARE(owner.view.passwordRequests[0].reason, u"Неверный пароль."_s);
    QVERIFY(!owner.view.passwordRequests[0].newPassword);
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(owner, u"Анна"_s), 10000);
    // "Запомнить пароль" put the right one back.
    QTRY_VERIFY_WITH_TIMEOUT(
        await(store, [&] { store.read(u"127.0.213.1:24340"_s, u"Анна"_s); }).password == kAnnaPassword, 10000);

    // Without a secret store the owner is asked, once, and gets in with what she types; nothing
    // is offered to be remembered.
    owner.session.disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(!inRoster(bob, u"Анна"_s), 5000);
    {
        ChildClient storeless;
        storeless.start(address, 24330, u"Анна"_s, file(u"storeless-known"_s), false, kAnnaPassword);
        QTRY_VERIFY_WITH_TIMEOUT(inRoster(bob, u"Анна"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(storeless.shows(u"notice|server|Server> Пароль принят: ник «Анна» ваш."_s), 5000);
        QCOMPARE(storeless.count(u"password|"_s), 1);
        QVERIFY(storeless.shows(u"password|Ник «Анна» зарегистрирован: войти под ним можно только с паролем владельца.\n"_s));
        QVERIFY(!storeless.shows(u"Соединение с сервером потеряно"_s));
    }

    // No file of the program holds the password, in any encoding.
    for (const QString &folder : {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), m_dir.path()}) {
        QVERIFY(filesHolding(folder, kAnnaPassword.toUtf8()).isEmpty());
        QVERIFY(filesHolding(folder, codec::encode(kAnnaPassword)).isEmpty());
    }
}

void TestAccountSession::killedClientSeesWhatItMissedOnce()
{
    const QString address = u"127.0.213.2"_s;
    ServerProcess server(address, 24350, ChatSession::sideConnectionPort, 24351,
                         {u"--secure-port"_s, u"24360"_s, u"--state-dir"_s, file(u"history-state"_s)});
    QVERIFY2(server.waitReady(), server.output().constData());
    const QString known = file(u"history-known"_s);
    const QString lastSeen = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Zarnik Client/last-seen"_s;
    QFile::remove(lastSeen);

    HeadlessClient bob;
    bob.session.knownServers() = KnownServers(file(u"bob-known"_s));
    bob.session.lastSeenIds() = LastSeenIds(file(u"bob-last-seen"_s));
    bob.view.chooser = [](const QString &caption, const QString &) { return caption == kFirstUse; };
    bob.connectTo(address, 24350, u"Bob"_s);
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(bob, u"Bob"_s), 5000);

    ChildClient vera;
    vera.start(address, 24350, u"Вера"_s, known, false);
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(bob, u"Вера"_s), 10000);
    bob.session.sendMessage({u"первая"_s, QString(), -1});
    QTRY_VERIFY_WITH_TIMEOUT(vera.shows(u"] > первая"_s), 5000);
    QVERIFY(!vera.shows(u"divider|"_s));
    // Written down as it was shown, before any kill can come.
    LastSeenIds seen(lastSeen);
    QTRY_VERIFY_WITH_TIMEOUT((seen.load(), seen.seen(u"127.0.213.2:24360"_s).id > 0), 5000);
    vera.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!inRoster(bob, u"Вера"_s), 10000);

    bob.session.sendMessage({u"вторая"_s, QString(), -1});
    bob.session.sendMessage({u"третья"_s, QString(), -1});
    QTRY_VERIFY(bob.linesContain(u"] > третья"_s));

    vera.start(address, 24350, u"Вера"_s, known, false);
    QTRY_VERIFY_WITH_TIMEOUT(vera.shows(u"] > третья"_s), 10000);
    bob.session.sendMessage({u"четвёртая"_s, QString(), -1});
    QTRY_VERIFY_WITH_TIMEOUT(vera.shows(u"] > четвёртая"_s), 5000);
    const QString shown = vera.text();
    const qsizetype divider = shown.indexOf(u"divider|Пропущенные сообщения"_s);
    QVERIFY2(divider >= 0, qPrintable(shown));
    QCOMPARE(vera.count(u"divider|"_s), 1);
    // What it saw before the kill is not shown again; what it missed is, once, in order, under
    // the divider; the live line after it.
    QVERIFY(!shown.contains(u"] > первая"_s));
    QCOMPARE(vera.count(u"] > вторая"_s), 1);
    QCOMPARE(vera.count(u"] > третья"_s), 1);
    QVERIFY(divider < shown.indexOf(u"] > вторая"_s));
    QVERIFY(shown.indexOf(u"] > вторая"_s) < shown.indexOf(u"] > третья"_s));
    QVERIFY(shown.indexOf(u"] > третья"_s) < shown.indexOf(u"] > четвёртая"_s));
    // The replay rings once, after its lines, not once a line.
    const QString replayed = shown.mid(divider, shown.indexOf(u"] > четвёртая"_s) - divider);
    QCOMPARE(replayed.count(u"sound|"_s), 1);
    QVERIFY(replayed.indexOf(u"sound|"_s) > replayed.indexOf(u"] > третья"_s));
    vera.kill();

    // Nothing missed since: no divider at all.
    QTRY_VERIFY_WITH_TIMEOUT(!inRoster(bob, u"Вера"_s), 10000);
    vera.start(address, 24350, u"Вера"_s, known, false);
    QTRY_VERIFY_WITH_TIMEOUT(inRoster(bob, u"Вера"_s), 10000);
    bob.session.sendMessage({u"пятая"_s, QString(), -1});
    QTRY_VERIFY_WITH_TIMEOUT(vera.shows(u"] > пятая"_s), 5000);
    QVERIFY2(!vera.shows(u"divider|"_s), qPrintable(vera.text()));
    QVERIFY(!vera.shows(u"четвёртая"_s));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("ZARNIK_TEST_CHILD"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestAccountSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accountsession.moc"
