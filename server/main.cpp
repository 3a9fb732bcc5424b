// zarnik-server: the reference chat server, a console program.
#include "accounts/SqliteStore.h"
#include "cluster/ClusterNode.h"
#include "loop/EventLoop.h"
#include "moderation/AdminPort.h"
#include "moderation/AdminToken.h"
#include "moderation/ConsoleInput.h"
#include "room/ChatServer.h"
#include "wire/Wire.h"
#include "ServerOptions.h"
#include "tls/ServerCertificate.h"
#include "tls/TlsContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Every client holds two connections; lift the open-file limit as far as we are allowed.
void raiseOpenFileLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

// The path of this program (for the commands it prints), or its name as it was started.
QString programPath(const char *argv0)
{
#ifdef Q_OS_LINUX
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0)
        return QString::fromLocal8Bit(path, length);
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath();
}

QString endpoint(const NetAddress &address, quint16 port)
{
    const QString host = address.isIPv4() ? address.toString() : u'[' + address.toString() + u']';
    return host + u':' + QString::number(port);
}

void reportBindFailure(const QString &program, const QString &role, const NetAddress &address, quint16 port,
                       const sockets::Failure &failure)
{
    printError(QStringLiteral("error: cannot listen on %1 (%2, port %3): %4")
                   .arg(endpoint(address, port), role, QString::number(port), failure.text));
    if (failure.addressInUse()) {
        printError(QStringLiteral("Another program is using port %1; stop it or choose another port (see --help).")
                       .arg(port));
        return;
    }
    // Ports below 1024 (911 among them) need root or the bind capability on Linux.
    printError(QStringLiteral("To allow port %1 without root, run once:\n  sudo setcap 'cap_net_bind_service=+ep' %2")
                   .arg(QString::number(port), program));
}

#ifdef Q_OS_UNIX
int stopPipe[2] = {-1, -1};

void stopSignalled(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

// SIGTERM and SIGINT stop the server as "quit" does: what is on its way still goes out, and
// the token file is removed.
class StopOnSignals : private EventLoop::Handler {
public:
    StopOnSignals(EventLoop &loop, ChatServer &server) : server_(server)
    {
        if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 || !loop.watch(stopPipe[0], this, EPOLLIN))
            return;
        struct sigaction action {};
        action.sa_handler = stopSignalled;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

private:
    void pollEvent(quint32) override
    {
        char bytes[16];
        while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        server_.stop();
    }

    ChatServer &server_;
};
#endif

// The secure port's TLS: the owner's certificate, or the server's own. nullptr when there is to
// be no secure port (then `error` says why, when it is not simply turned off).
std::unique_ptr<TlsContext> secureContext(const ServerOptions &options, QString *error)
{
    if (options.securePort == 0)
        return nullptr;
    QString certificate = options.tlsCertificateFile;
    QString key = options.tlsKeyFile;
    if (certificate.isEmpty()) {
        const QString folder = options.stateFolder.isEmpty() ? tls::defaultStateFolder() : options.stateFolder;
        const std::optional<tls::CertificateFiles> own = tls::ownCertificate(folder, error);
        if (!own)
            return nullptr;
        certificate = own->certificate;
        key = own->key;
        if (own->madeKey)
            printLine(QStringLiteral("made a new key and a self-signed certificate: %1, %2").arg(key, certificate));
        else if (own->madeCertificate)
            printLine(QStringLiteral("made a new self-signed certificate for the same key: %1").arg(certificate));
    }
    return TlsContext::fromFiles(certificate, key, error);
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_UNIX
    // A client that vanishes mid-write must not take the server with it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    raiseOpenFileLimit();
#ifdef __GLIBC__
    // User lists of big rooms are built, sent and dropped many times over: blocks of that
    // size come straight from the system and go straight back, instead of leaving holes in
    // the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
    // Qt Core for text and tables only: the server runs its own event loop (see EventLoop).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = programPath(argv[0]);

    const ParsedOptions parsed = parseServerOptions(arguments);
    if (!parsed.options) {
        printError(QStringLiteral("error: ") + parsed.error);
        return 2;
    }
    const ServerOptions &options = *parsed.options;
    if (options.showHelp) {
        std::fputs(serverHelpText(QFileInfo(program).fileName()).toUtf8().constData(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::fputs(QStringLiteral("zarnik-server %1\n").arg(wire::kClientVersion).toUtf8().constData(), stdout);
        return 0;
    }

    EventLoop loop;
    if (!loop.isValid()) {
        printError(QStringLiteral("error: cannot watch sockets: %1").arg(sockets::errorText(errno)));
        return 1;
    }
    // A secure port asked for (or a certificate given for it) must work; the default one is
    // left out, with a warning, when it cannot be had, and the chat runs as before.
    const bool secureAskedFor = options.securePortGiven || !options.tlsCertificateFile.isEmpty();
    QString tlsError;
    const std::unique_ptr<TlsContext> tls = secureContext(options, &tlsError);
    if (!tls && options.securePort != 0) {
        printError((secureAskedFor ? QStringLiteral("error: the secure port: ") : QStringLiteral("warning: the secure port: ")) + tlsError);
        if (secureAskedFor)
            return 1;
        printError(QStringLiteral("warning: the secure port is off; the chat runs on the legacy ports alone."));
    }
    // Registered nicks must hold from the first login: a database that cannot be had stops the
    // server rather than letting anybody take a registered nick.
    std::unique_ptr<SqliteStore> store;
    if (options.database) {
        const QString folder = options.stateFolder.isEmpty() ? tls::defaultStateFolder() : options.stateFolder;
        QString error;
        if (folder.isEmpty())
            error = QStringLiteral("there is no state folder (give one with --state-dir)");
        else if (tls::makeStateFolder(folder, &error))
            store = SqliteStore::open(QDir(folder).filePath(QString::fromLatin1(SqliteStore::kFileName)),
                                      {options.keepMessages, qint64(options.keepDays) * 24 * 3600}, &loop, &error);
        if (!store) {
            printError(QStringLiteral("error: registered nicks and stored messages: %1").arg(error));
            printError(QStringLiteral("Move the file aside to start with a new one, or run with --no-database."));
            return 1;
        }
    }
    ChatServer server(options, loop, tls.get(), {store.get(), store.get()});
#ifdef Q_OS_UNIX
    StopOnSignals stopOnSignals(loop, server);
#endif
    if (const auto failure = server.listen()) {
        const quint16 port = failure->port;
        reportBindFailure(program, failure->role, options.listenAddress, port, failure->failure);
        return 1;
    }
    bool secure = tls != nullptr;
    if (const auto failure = secure ? server.listenSecure() : std::nullopt) {
        reportBindFailure(program, failure->role, options.listenAddress, failure->port, failure->failure);
        if (secureAskedFor)
            return 1;
        printError(QStringLiteral("warning: the secure port is off; the chat runs on the legacy ports alone."));
        secure = false;
    }
    if (secure)
        printLine(QStringLiteral("secure port key, SHA-256: %1").arg(tls::fingerprintText(tls->keyFingerprint())));
    // The chat works without the relay; only file transfer needs it.
    if (const auto failure = server.listenForFiles()) {
        reportBindFailure(program, failure->role, options.listenAddress, failure->port, failure->failure);
        printError(QStringLiteral("warning: the file-transfer relay is off; the chat runs without it."));
    }

    std::optional<AdminToken> token;
    const QString tokenPath = options.adminTokenFileGiven ? options.adminTokenFile : defaultAdminTokenPath(options.adminPort);
    if (!tokenPath.isEmpty()) {
        QString error;
        token = createAdminToken(tokenPath, &error);
        if (!token && options.adminTokenFileGiven) {
            printError(QStringLiteral("error: cannot write the admin token file %1: %2").arg(tokenPath, error));
            return 1;
        }
        if (!token)
            printError(QStringLiteral("warning: cannot write the admin token file %1 (%2); only the owner's own "
                                      "programs can use the admin port")
                           .arg(tokenPath, error));
    }
    AdminPort admin(server, token ? token->token : QString(), loop);
    if (!admin.listen(options.adminAddress(), options.adminPort)) {
        reportBindFailure(program, QStringLiteral("admin port"), options.adminAddress(), options.adminPort,
                          admin.failure());
        if (token)
            QFile::remove(token->path);
        return 1;
    }
    ConsoleInput console(server, loop);
    std::unique_ptr<ClusterNode> cluster;
    if (!options.clusterUrl.isEmpty()) {
        QString error;
        const std::optional<RedisEndpoint> redis = RedisEndpoint::parse(options.clusterUrl, &error);
        cluster = std::make_unique<ClusterNode>(loop, *redis, server);
        server.setCluster(cluster.get());
        cluster->start();
        printLine(QStringLiteral("cluster: room %1 on Redis %2:%3, this server is %4")
                      .arg(QString::fromLatin1(redis->room), QString::fromUtf8(redis->host), QString::number(redis->port),
                           cluster->id()));
    }

    QString files = options.fileRelayPort == 0 ? QStringLiteral("no file relay")
                                               : QStringLiteral("file relay udp %1").arg(endpoint(options.listenAddress, options.fileRelayPort));
    if (token)
        files += QStringLiteral("; admin token file %1").arg(token->path);
    const QString securePort = secure ? endpoint(options.listenAddress, options.securePort) : QStringLiteral("none");
    printLine(QStringLiteral("listening on %1 (side %2, secure %3, admin %4, %5)")
                  .arg(endpoint(options.listenAddress, options.mainPort), endpoint(options.listenAddress, options.sidePort),
                       securePort, endpoint(options.adminAddress(), options.adminPort), files));
    const int code = loop.run();
    server.setCluster(nullptr); // the server's last closes are not the cluster's to hear
    if (token)
        QFile::remove(token->path);
    return code;
}
