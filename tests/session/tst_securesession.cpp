#include "HeadlessClient.h"
#include "TransferFixture.h"
#include "ScriptedServer.h"
#include "../e2e/ServerProcess.h"

#include "protocol/KnownServers.h"
#include "protocol/ServerTrust.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"
#include "wire/Codec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kFirstUse = u"Ключ сервера"_s;
const QString kChangedKey = u"Ключ сервера изменился"_s;
const QString kPlaintext = u"Незащищённое соединение"_s;

// The fingerprint of the key in a PEM certificate, as the client computes and shows it.
QByteArray fingerprintOf(const QString &certificateFile)
{
    QFile file(certificateFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QSslCertificate certificate(file.readAll(), QSsl::Pem);
    return trust::keyFingerprint(certificate.publicKey().toDer());
}

// The same key as OpenSSL's command line hashes it, so that the client's reading of the
// certificate is checked against another program's.
QByteArray opensslFingerprintOf(const QString &certificateFile)
{
    QProcess shell;
    shell.start(u"sh"_s, {u"-c"_s, u"openssl x509 -in \"$0\" -pubkey -noout | openssl pkey -pubin -outform DER "
                                   "| openssl dgst -sha256 -binary"_s,
                          certificateFile});
    shell.waitForFinished(10000);
    return shell.readAllStandardOutput();
}

// A legacy client played by the test: today's login reply and raw reads, one read one unit.
struct LegacyPeer {
    QTcpSocket socket;
    QList<QByteArray> reads;
    bool logIn(const QString &address, quint16 port, const QString &source, const QString &nick)
    {
        socket.bind(QHostAddress(source));
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this, nick, source] {
            reads.append(socket.readAll());
            if (reads.last().startsWith("#N"))
                socket.write(codec::encode(u"#N%1|Онлайн|Нет|%2|1.7.7|0|0|ZRK1|0|0|"_s.arg(nick, source)));
        });
        socket.connectToHost(address, port);
        return socket.waitForConnected(5000);
    }
    bool saw(const QByteArray &unit) const { return reads.contains(unit); }
};

} // namespace

// The session over the server's secure port: trust on first use, a pinned key kept, a CA the
// system trusts, no silent downgrade, and the legacy conversation untouched where the secure
// port is closed.
class TestSecureSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void twoSecureClientsAndALegacyOneShareTheRoom();
    void pinnedServerRefusesImpostorAndPlaintext();
    void certificateTheSystemTrustsNeedsNoQuestion();
    void legacyServerSeesTodaysBytes();
    void fileOverTheConnection();
    void serverThatStopsWaitingForTheAnswer();
    void otherTlsServiceIsNoChatServer();

private:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }
};

void TestSecureSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911;
}

void TestSecureSession::twoSecureClientsAndALegacyOneShareTheRoom()
{
    const QString address = u"127.0.84.1"_s;
    const QString state = file(u"room-state"_s);
    ServerProcess server(address, 24130, ChatSession::sideConnectionPort, 24131,
                         {u"--secure-port"_s, u"24140"_s, u"--state-dir"_s, state});
    QVERIFY2(server.waitReady(), server.output().constData());
    const QByteArray key = fingerprintOf(state + u"/tls-cert.pem"_s);
    QCOMPARE(key.size(), trust::kFingerprintBytes);
    QCOMPARE(key, opensslFingerprintOf(state + u"/tls-cert.pem"_s));

    HeadlessClient anna, bob;
    anna.session.knownServers() = KnownServers(file(u"anna-known"_s));
    bob.session.knownServers() = KnownServers(file(u"bob-known"_s));
    anna.session.setLocalAddress(u"127.0.84.11"_s);
    bob.session.setLocalAddress(u"127.0.84.12"_s);
    // A self-signed server: its key is shown once and pinned on acceptance.
    anna.view.chooser = [](const QString &caption, const QString &) { return caption == kFirstUse; };
    bob.view.chooser = anna.view.chooser;
    anna.connectTo(address, 24130, u"Анна"_s);
    QTRY_VERIFY_WITH_TIMEOUT(anna.session.mainConnection()->isOpen(), 5000);
    QCOMPARE(anna.view.choices.size(), 1);
    QVERIFY(anna.view.choices.first().startsWith(kFirstUse + u'|'));
    QVERIFY(anna.view.choices.first().contains(trust::formatFingerprint(key, 16)));
    QVERIFY(anna.view.choices.first().endsWith(u"|Принять и запомнить"_s));
    QVERIFY(anna.session.protectedConnection());
    QTRY_COMPARE(anna.view.ui.protection, Protection::Protected);
    KnownServers annaKnown(file(u"anna-known"_s));
    annaKnown.load();
    QCOMPARE(annaKnown.pinned(u"127.0.84.1:24140"_s), std::optional<QByteArray>(key));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(file(u"anna-known"_s)).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    // No second connection: the side units travel in the same one.
    QCOMPARE(anna.session.sideConnection(), &anna.session.secureConnection().side());

    bob.connectTo(address, 24130, u"Bob"_s);
    QTRY_VERIFY_WITH_TIMEOUT(bob.session.mainConnection()->isOpen(), 5000);
    LegacyPeer vera;
    QVERIFY(vera.logIn(address, 24130, u"127.0.84.13"_s, u"Вера"_s));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(bob.session.roster().rowCount(), 3, 5000);

    // Public: both kinds of client see it, the legacy one as the very unit it gets today.
    anna.session.sendMessage({u"привет всем"_s, QString(), -1});
    QTRY_VERIFY(bob.linesContain(u"] > привет всем"_s));
    QVERIFY(bob.view.lines.last().startsWith(u"public|Анна ["_s));
    QTRY_VERIFY(vera.saw(codec::encode(u"#MАнна;привет всем"_s)));
    vera.socket.write(codec::encode(u"#MВера;и вам"_s));
    QTRY_VERIFY(anna.linesContain(u"] > и вам"_s));
    QTRY_VERIFY(bob.linesContain(u"] > и вам"_s));

    // Units sent back to back are neither merged nor split, and none waits for the next.
    for (int i = 0; i < 20; ++i)
        anna.session.sendMessage({u"строка %1"_s.arg(i), QString(), -1});
    QTRY_VERIFY(bob.linesContain(u"] > строка 19"_s));
    for (int i = 0; i < 20; ++i)
        QVERIFY(bob.linesContain(u"] > строка %1"_s.arg(i)));

    // Private, with the typing notice carried as a side unit on the same connection.
    const int bobRow = anna.session.roster().lastRowWithNick(u"Bob"_s, true);
    anna.session.setPrivateBox(true);
    anna.session.inputChanged({u"с"_s, u"Bob"_s, bobRow});
    QTRY_COMPARE(bob.view.typing, u"Анна"_s);
    anna.session.sendMessage({u"секрет"_s, u"Bob"_s, bobRow});
    QTRY_VERIFY(bob.linesContain(u"(личное) > секрет"_s));
    QTRY_COMPARE(bob.view.typing, QString());
    anna.session.setPrivateBox(false);
    QVERIFY(!vera.reads.join().contains(codec::encode(u"секрет"_s)));

    // A reconnection to the pinned server asks nothing.
    anna.session.disconnectFromServer();
    QTRY_VERIFY(!anna.session.mainConnection()->isActive());
    QTRY_COMPARE(anna.view.ui.protection, Protection::None);
    anna.connectTo(address, 24130, u"Анна"_s);
    QTRY_VERIFY_WITH_TIMEOUT(anna.session.mainConnection()->isOpen(), 5000);
    QCOMPARE(anna.view.choices.size(), 1);
}

void TestSecureSession::pinnedServerRefusesImpostorAndPlaintext()
{
    const QString address = u"127.0.84.2"_s;
    const QString known = file(u"pinned-known"_s);
    HeadlessClient anna;
    anna.session.knownServers() = KnownServers(known);
    anna.view.chooser = [](const QString &caption, const QString &) { return caption == kFirstUse; };
    QByteArray genuine;
    {
        const QString state = file(u"genuine-state"_s);
        ServerProcess server(address, 24150, ChatSession::sideConnectionPort, 24151,
                             {u"--secure-port"_s, u"24160"_s, u"--state-dir"_s, state});
        QVERIFY2(server.waitReady(), server.output().constData());
        genuine = fingerprintOf(state + u"/tls-cert.pem"_s);
        anna.connectTo(address, 24150, u"Анна"_s);
        QTRY_VERIFY_WITH_TIMEOUT(anna.session.mainConnection()->isOpen(), 5000);
        anna.session.disconnectFromServer();
        QTRY_VERIFY(!anna.session.mainConnection()->isActive());
    }

    // Another server on the same address and ports, with a key of its own.
    const QString impostorState = file(u"impostor-state"_s);
    auto impostor = std::make_unique<ServerProcess>(address, 24150, ChatSession::sideConnectionPort, 24151,
                                                    QStringList{u"--secure-port"_s, u"24160"_s, u"--state-dir"_s,
                                                                impostorState});
    QVERIFY2(impostor->waitReady(), impostor->output().constData());
    const QByteArray other = fingerprintOf(impostorState + u"/tls-cert.pem"_s);
    QVERIFY(other != genuine);
    anna.view.choices.clear();
    anna.connectTo(address, 24150, u"Анна"_s);
    QTRY_COMPARE_WITH_TIMEOUT(anna.view.choices.size(), 1, 5000);
    const QString warning = anna.view.choices.first();
    QVERIFY(warning.startsWith(kChangedKey + u'|'));
    QVERIFY(warning.contains(trust::formatFingerprint(genuine, 16)));
    QVERIFY(warning.contains(trust::formatFingerprint(other, 16)));
    QVERIFY(warning.endsWith(u"|Принять новый ключ"_s));
    QTRY_VERIFY(anna.view.ui.connectEnabled);
    QVERIFY(!anna.session.mainConnection()->isActive());
    QCOMPARE(anna.view.strip.text, u"Соединение не установлено"_s);
    KnownServers store(known);
    store.load();
    QCOMPARE(store.pinned(u"127.0.84.2:24160"_s), std::optional<QByteArray>(genuine));
    impostor.reset();

    // The same address offering only the legacy port: asked, refused, nothing reaches it.
    ScriptedServer plaintext;
    plaintext.greeting = "#N";
    QVERIFY(plaintext.listen(address, 24150));
    anna.view.choices.clear();
    anna.connectTo(address, 24150, u"Анна"_s);
    QTRY_COMPARE_WITH_TIMEOUT(anna.view.choices.size(), 1, 5000);
    QVERIFY(anna.view.choices.first().startsWith(kPlaintext + u'|'));
    QVERIFY(anna.view.choices.first().contains(u"127.0.84.2:24150"_s));
    QVERIFY(anna.view.choices.first().endsWith(u"|Подключиться без защиты"_s));
    QTRY_VERIFY(anna.view.ui.connectEnabled);
    QCoreApplication::processEvents();
    QCOMPARE(plaintext.connections(), 0);

    // The user says so: in the clear this once, and the view says it is not protected.
    anna.view.chooser = [](const QString &caption, const QString &) { return caption == kPlaintext; };
    anna.connectTo(address, 24150, u"Анна"_s);
    QVERIFY(plaintext.waitForConnections(1));
    QVERIFY(plaintext.waitForUnits(0, 1));
    QVERIFY(plaintext.peer(0).units.first().startsWith(codec::encode(u"#NАнна|"_s)));
    QTRY_COMPARE(anna.view.ui.protection, Protection::Unprotected);
    anna.session.disconnectFromServer();
    QTRY_VERIFY(!anna.session.mainConnection()->isActive());
    plaintext.close();

    // A new key accepted on purpose replaces the pin.
    impostor = std::make_unique<ServerProcess>(address, 24150, ChatSession::sideConnectionPort, 24151,
                                               QStringList{u"--secure-port"_s, u"24160"_s, u"--state-dir"_s,
                                                           impostorState});
    QVERIFY2(impostor->waitReady(), impostor->output().constData());
    anna.view.chooser = [](const QString &caption, const QString &) { return caption == kChangedKey; };
    anna.connectTo(address, 24150, u"Анна"_s);
    QTRY_VERIFY_WITH_TIMEOUT(anna.session.mainConnection()->isOpen(), 5000);
    QVERIFY(anna.session.protectedConnection());
    store.load();
    QCOMPARE(store.pinned(u"127.0.84.2:24160"_s), std::optional<QByteArray>(other));
}

void TestSecureSession::certificateTheSystemTrustsNeedsNoQuestion()
{
    // A throwaway CA and a server certificate it signed for the server's address.
    const QString ca = file(u"ca"_s);
    QVERIFY(QDir().mkpath(ca));
    QProcess make;
    make.setWorkingDirectory(ca);
    make.start(u"sh"_s, {u"-c"_s, uR"(set -e
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Test CA" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.84.3" 2>/dev/null
printf "subjectAltName=IP:127.0.84.3\n" > ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext 2>/dev/null
chmod 600 server.key server.pem)"_s});
    QVERIFY(make.waitForFinished(20000));
    QCOMPARE(make.exitCode(), 0);

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
    QSslConfiguration trusting = before;
    trusting.setCaCertificates(QSslCertificate::fromPath(ca + u"/ca.pem"_s));
    QSslConfiguration::setDefaultConfiguration(trusting);

    const QString address = u"127.0.84.3"_s;
    ServerProcess server(address, 24170, ChatSession::sideConnectionPort, 24171,
                         {u"--secure-port"_s, u"24180"_s, u"--state-dir"_s, file(u"ca-state"_s), u"--tls-cert"_s,
                          ca + u"/server.pem"_s, u"--tls-key"_s, ca + u"/server.key"_s});
    QVERIFY2(server.waitReady(), server.output().constData());
    HeadlessClient anna;
    anna.session.knownServers() = KnownServers(file(u"ca-known"_s));
    anna.connectTo(address, 24170, u"Анна"_s);
    QTRY_VERIFY_WITH_TIMEOUT(anna.session.mainConnection()->isOpen(), 5000);
    QVERIFY(anna.session.protectedConnection());
    QCOMPARE(anna.view.choices, QStringList());
    QTRY_COMPARE(anna.view.ui.protection, Protection::Protected);
    // Remembered all the same: never in the clear again without a question.
    KnownServers store(file(u"ca-known"_s));
    store.load();
    QCOMPARE(store.pinned(u"127.0.84.3:24180"_s), std::optional<QByteArray>(fingerprintOf(ca + u"/server.pem"_s)));
}

void TestSecureSession::legacyServerSeesTodaysBytes()
{
    // Not the reference server: a scripted one, with nothing on its secure port.
    const QString address = u"127.0.84.4"_s;
    ScriptedServer legacy;
    legacy.greeting = "#N";
    QVERIFY(legacy.listen(address, 24190));
    HeadlessClient anna;
    anna.session.knownServers() = KnownServers(file(u"legacy-known"_s));
    anna.connectTo(address, 24190, u"Анна"_s);
    QVERIFY(legacy.waitForConnections(1));
    QVERIFY(legacy.waitForUnits(0, 1));
    QTRY_VERIFY(anna.session.mainConnection()->isOpen());
    QCOMPARE(anna.view.choices, QStringList());
    QVERIFY(!anna.session.protectedConnection());
    QTRY_COMPARE(anna.view.ui.protection, Protection::Unprotected);
    const ClientState &s = anna.session.state();
    QCOMPARE(legacy.peer(0).units.first(),
             codec::encode(u"#NАнна|Онлайн|Нет|%1|1.7.7|0|0|ZRK1|0|0|"_s.arg(s.Address)));

    // Two messages sent at once still reach a legacy server as a read each, the second one
    // after the legacy pause.
    legacy.send(0, u"#U"_s + u"Анна|Онлайн|Нет|1.2.3.4|1.7.7|1 мин|0|;"_s);
    anna.session.sendMessage({u"раз"_s, QString(), -1});
    anna.session.sendMessage({u"два"_s, QString(), -1});
    QVERIFY(legacy.waitForUnits(0, 3));
    QList<QByteArray> reads = legacy.peer(0).units;
    QCOMPARE(reads.mid(reads.size() - 2),
             (QList<QByteArray>{codec::encode(u"#MАнна;раз"_s), codec::encode(u"#MАнна;два"_s)}));
}

void TestSecureSession::fileOverTheConnection()
{
    const QString address = u"127.0.84.5"_s;
    ServerProcess server(address, 24250, ChatSession::sideConnectionPort, 24251,
                         {u"--secure-port"_s, u"24260"_s, u"--state-dir"_s, file(u"files-state"_s)});
    QVERIFY2(server.waitReady(), server.output().constData());
    // The recipient's download folder, as the desktop names it.
    const QString downloads = file(u"Загрузки"_s);
    QVERIFY(QDir().mkpath(downloads));
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(QDir().mkpath(config));
    QFile dirs(config + u"/user-dirs.dirs"_s);
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    dirs.close();

    HeadlessClient anna, bob;
    RecordingTransferView annaPanel, bobPanel;
    anna.session.setTransferPanel(&annaPanel);
    bob.session.setTransferPanel(&bobPanel);
    anna.options.Files = bob.options.Files = true;
    anna.session.knownServers() = KnownServers(file(u"files-anna"_s));
    bob.session.knownServers() = KnownServers(file(u"files-bob"_s));
    anna.session.setLocalAddress(u"127.0.84.51"_s);
    bob.session.setLocalAddress(u"127.0.84.52"_s);
    anna.view.chooser = [](const QString &caption, const QString &) { return caption == kFirstUse; };
    bob.view.chooser = anna.view.chooser;
    anna.connectTo(address, 24250, u"Анна"_s);
    bob.connectTo(address, 24250, u"Bob"_s);
    LegacyPeer vera;
    QVERIFY(vera.logIn(address, 24250, u"127.0.84.53"_s, u"Вера"_s));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 3, 5000);
    QTRY_VERIFY(anna.session.filesOverConnection());
    QTRY_VERIFY(bob.session.filesOverConnection());

    // 2.5 MiB: more than the first grant, so that the credit has to come back.
    QByteArray contents;
    for (int i = 0; contents.size() < 2621440 + 17; ++i)
        contents += QByteArray::number(i * 7919) + ' ';
    const QString path = file(u"отчёт 2027.pdf"_s);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(contents);
    out.close();

    anna.view.selectedRow = anna.session.roster().lastRowWithNick(u"Bob"_s, true);
    anna.session.panelTransfer().openPanelForSelectedUser();
    anna.session.panelTransfer().chooseFile(path);
    anna.session.panelTransfer().send();
    // The recipient sees sender, name and size before anything is decided, and nothing lands.
    QTRY_COMPARE_WITH_TIMEOUT(bobPanel.mode, PanelMode::Recipient, 5000);
    QCOMPARE(bobPanel.fileLabel, u"отчёт 2027.pdf"_s);
    QCOMPARE(bobPanel.sizeLabel, u"2560 Кб"_s);
    QCOMPARE(bobPanel.sizeHint, u"%1 байт"_s.arg(contents.size()));
    QCOMPARE(bobPanel.offerText, u"Анна хочет передать Вам файл. Принять?"_s);
    QCOMPARE(QDir(downloads).entryList(QDir::Files), QStringList());
    QCOMPARE(anna.view.strip.text, u"Файл предложен, ждём согласия получателя"_s);
    // Nothing is sent before the accept: the sender's gauge has not moved.
    QCOMPARE(annaPanel.gaugePos, 0);

    bob.session.panelTransfer().accept();
    QTRY_COMPARE_WITH_TIMEOUT(bobPanel.mode, PanelMode::Received, 20000);
    QCOMPARE(bobPanel.offerText, u"Файл получен: отчёт 2027.pdf"_s);
    QFile in(downloads + u"/отчёт 2027.pdf"_s);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), contents);
    QCOMPARE(annaPanel.gaugePos, contents.size());
    QTRY_COMPARE(anna.view.strip.text, u"Файл отправлен"_s);
    // The legacy client in the room reads the line it reads for any file sent today.
    QTRY_VERIFY(vera.saw(codec::encode(u"#HПользователь \"Анна\" отправил файл пользователю \"Bob\""_s)));

    // Sent again: the first one stays, the second takes a free name.
    anna.session.panelTransfer().send();
    QTRY_COMPARE_WITH_TIMEOUT(bobPanel.mode, PanelMode::Recipient, 5000);
    bob.session.panelTransfer().accept();
    QTRY_COMPARE_WITH_TIMEOUT(bobPanel.mode, PanelMode::Received, 20000);
    QCOMPARE(QDir(downloads).entryList(QDir::Files, QDir::Name),
             (QStringList{u"отчёт 2027 (2).pdf"_s, u"отчёт 2027.pdf"_s}));

    // A declined offer: nothing lands, and the sender hears of it.
    anna.session.panelTransfer().send();
    QTRY_COMPARE_WITH_TIMEOUT(bobPanel.mode, PanelMode::Recipient, 5000);
    bob.session.panelTransfer().decline();
    QCOMPARE(bobPanel.offerText, u"Файл от Анна отклонён"_s);
    QTRY_COMPARE(anna.view.strip.text, u"Получатель отклонил файл"_s);
    QCOMPARE(QDir(downloads).entryList(QDir::Files).size(), 2);

    // To a legacy recipient the server refuses the offer, and the sender goes over UDP as
    // today: the recipient reads today's offer unit.
    anna.view.selectedRow = anna.session.roster().lastRowWithNick(u"Вера"_s, true);
    anna.session.panelTransfer().send();
    QTRY_VERIFY_WITH_TIMEOUT(vera.saw(codec::encode(u"#AFАнна|Вера|"_s)), 5000);
}

void TestSecureSession::serverThatStopsWaitingForTheAnswer()
{
    // The user looks at the key longer than the server waits for a login: the attempt ends
    // while the question is open. That is no reason to go to the legacy port; once the key is
    // accepted, a new secure attempt goes through without a second question.
    const QString address = u"127.0.84.6"_s;
    ServerProcess server(address, 24270, ChatSession::sideConnectionPort, 24271,
                         {u"--secure-port"_s, u"24280"_s, u"--state-dir"_s, file(u"slow-state"_s), u"--login-timeout"_s,
                          u"1"_s});
    QVERIFY2(server.waitReady(), server.output().constData());
    HeadlessClient anna;
    anna.session.knownServers() = KnownServers(file(u"slow-known"_s));
    bool closedWhileAsking = false;
    anna.view.chooser = [&](const QString &caption, const QString &) {
        closedWhileAsking = QTest::qWaitFor([&] { return !anna.session.secureConnection().isActive(); }, 10000);
        return caption == kFirstUse;
    };
    anna.connectTo(address, 24270, u"Анна"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(anna.session.mainConnection()->isOpen(),
                              qPrintable(anna.view.strips.join(u';') + u" / "_s + anna.view.choices.join(u';') + u" / "_s
                                         + anna.view.boxes.join(u';')),
                              15000);
    QVERIFY(closedWhileAsking);
    QVERIFY(anna.session.protectedConnection());
    QCOMPARE(anna.view.choices.size(), 1);
}

void TestSecureSession::otherTlsServiceIsNoChatServer()
{
    // TLS 1.3 on the secure port, but not this protocol (no "zarnik/2"): a server never reached
    // securely is then reached the legacy way, without a question and without a key pinned.
    const QString tls = file(u"other-tls"_s);
    QVERIFY(QDir().mkpath(tls));
    QProcess make;
    make.setWorkingDirectory(tls);
    make.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s,
                              u"-nodes"_s, u"-keyout"_s, u"key.pem"_s, u"-out"_s, u"cert.pem"_s, u"-days"_s, u"2"_s,
                              u"-subj"_s, u"/CN=other"_s});
    QVERIFY(make.waitForFinished(20000));
    QCOMPARE(make.exitCode(), 0);
    QFile keyFile(tls + u"/key.pem"_s);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate::fromPath(tls + u"/cert.pem"_s).value(0));
    conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslServer other;
    other.setSslConfiguration(conf);
    int handshakes = 0;
    QObject::connect(&other, &QSslServer::startedEncryptionHandshake, [&](QSslSocket *) { ++handshakes; });
    const QString address = u"127.0.84.7"_s;
    QVERIFY(other.listen(QHostAddress(address), 24300));
    ScriptedServer legacy;
    legacy.greeting = "#N";
    QVERIFY(legacy.listen(address, 24290));

    HeadlessClient anna;
    anna.session.knownServers() = KnownServers(file(u"other-known"_s));
    anna.connectTo(address, 24290, u"Анна"_s);
    QVERIFY(legacy.waitForConnections(1));
    QVERIFY(legacy.waitForUnits(0, 1));
    QVERIFY(legacy.peer(0).units.first().startsWith(codec::encode(u"#NАнна|"_s)));
    QCOMPARE(handshakes, 1);
    QCOMPARE(anna.view.choices, QStringList());
    QTRY_COMPARE(anna.view.ui.protection, Protection::Unprotected);
    KnownServers store(file(u"other-known"_s));
    store.load();
    QVERIFY(store.entries().isEmpty());
}

QTEST_MAIN(TestSecureSession)
#include "tst_securesession.moc"
