#include "HttpTestServer.h"
#include "RecordingViews.h"

#include "directory/CacheFile.h"
#include "directory/Mirrors.h"
#include "platform/ProgramFolder.h"
#include "sockets/HttpFetch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The directory download against a local HTTP server standing in for the four mirrors.
class TestDirectoryDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refreshFetchesCachesAndFills();
    void requestHeadersAndNoCookies();
    void systemServerChoosesTheMirror_data();
    void systemServerChoosesTheMirror();
    void noInternetDoesNothing();
    void refreshIgnoredWhileRunning();
    void failures_data();
    void failures();
    void directoryContents_data();
    void directoryContents();
    void missingCacheTold();
    void cacheWriteFailureTold();
    void cancelEnds_data();
    void cancelEnds();
    void destroyedWhileFetching();
    void tenThousandLines();
    void defaultCacheIsTheWritableDataFile();

private:
    QByteArray readCache() const;
    void writeCache(const QByteArray &bytes) const;
    void startRefresh(const QString &systemServer = mirrors::baseAddresses()[0]);
    bool waitForStage(DirectoryDownload::Stage stage);

    HttpTestServer m_server;
    QTemporaryDir m_siteRoot;
    std::unique_ptr<QTemporaryDir> m_programDir;
    std::unique_ptr<RecordingDirectoryView> m_view;
    std::unique_ptr<DirectoryDownload> m_download;
};

namespace {
const QByteArray kTwoServers = "\xc4\xee\xec\xe0\xf8\xed\xe8\xe9|192.0.2.10|2009|24 \xf7\xe0\xf1\xe0|2|\r\n" // Домашний, 24 часа
                               "Tech|tech.example|911|14.00 - 19.00|3|\r\n";
const QList<ServerEntry> kTwoServerRows = {
    {QStringLiteral("Домашний"), QStringLiteral("192.0.2.10"), QStringLiteral("2009"), QStringLiteral("24 часа"), 2},
    {QStringLiteral("Tech"), QStringLiteral("tech.example"), QStringLiteral("911"), QStringLiteral("14.00 - 19.00"), 3},
    serverlist::localNetwork(),
};
const DirectoryActivity kBusy{true, false};
const DirectoryActivity kIdle{false, true};
} // namespace

void TestDirectoryDownload::initTestCase()
{
    QVERIFY(m_siteRoot.isValid());
    m_server.setRoot(m_siteRoot.path());
    QVERIFY(m_server.listen(QStringLiteral("127.0.12.1")));
    // Read once, at the first address asked for: set before anything asks.
    qputenv(mirrors::kBaseVariable, m_server.baseUrl().toUtf8());
    QCOMPARE(mirrors::baseAddresses()[0], m_server.baseUrl() + QStringLiteral("/mirror1"));
}

void TestDirectoryDownload::init()
{
    m_server.mode = HttpTestServer::Mode::Serve;
    m_server.extraHeaders.clear();
    m_server.clear();
    for (int i = 1; i <= 4; ++i)
        QFile::remove(m_siteRoot.filePath(QStringLiteral("mirror%1/zarniksrv.dat").arg(i)));
    m_programDir = std::make_unique<QTemporaryDir>();
    m_view = std::make_unique<RecordingDirectoryView>();
    m_download = std::make_unique<DirectoryDownload>(*m_view);
    m_download->setInternetCheck([] { return true; });
    m_download->setCacheFile(m_programDir->filePath(QStringLiteral("Data/Servers.dat")));
}

void TestDirectoryDownload::cleanup()
{
    m_download.reset();
}

QByteArray TestDirectoryDownload::readCache() const
{
    QFile f(m_download->cacheFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

void TestDirectoryDownload::writeCache(const QByteArray &bytes) const
{
    QVERIFY(cachefile::writeWhole(m_download->cacheFile(), bytes).ok());
}

void TestDirectoryDownload::startRefresh(const QString &systemServer)
{
    m_download->refresh(systemServer);
}

bool TestDirectoryDownload::waitForStage(DirectoryDownload::Stage stage)
{
    return QTest::qWaitFor([&] { return m_download->stage() == stage; }, 10000);
}

void TestDirectoryDownload::refreshFetchesCachesAndFills()
{
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kTwoServers);
    writeCache("old|cache|1|x|0|");
    startRefresh();
    QCOMPARE(m_download->stage(), DirectoryDownload::Stage::Fetching);
    QCOMPARE(m_view->activity(), kBusy);

    QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
    // The body is in: list cleared, cache replaced byte for byte, the bar still up during the pause.
    QCOMPARE(m_view->listings, QList<QList<ServerEntry>>{{}});
    QCOMPARE(readCache(), kTwoServers);
    QCOMPARE(m_view->activity(), kBusy);
    QVERIFY(!m_view->countTexts.isEmpty());
    QCOMPARE(m_view->countTexts.last(), QStringLiteral("Поиск серверов..."));
    QVERIFY(m_download->pauseTimer().isActive());
    QCOMPARE(m_download->pauseTimer().interval(), 8000);
    // Only the cache itself is left in the folder: no temporary file beside it.
    QCOMPARE(QDir(m_programDir->filePath(QStringLiteral("Data"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Servers.dat")});

    m_download->pauseElapsed();
    QCOMPARE(m_download->stage(), DirectoryDownload::Stage::Idle);
    QCOMPARE(m_view->rows(), kTwoServerRows);
    QCOMPARE(m_view->activities, (QList<DirectoryActivity>{kBusy, kIdle}));
    QVERIFY(m_view->errors.isEmpty());
    QVERIFY(m_view->informations.isEmpty());
    QCOMPARE(m_server.requests().size(), 1);
}

void TestDirectoryDownload::requestHeadersAndNoCookies()
{
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kTwoServers);
    m_server.extraHeaders = "Set-Cookie: session=abc; Path=/\r\n";
    for (int round = 0; round < 2; ++round) {
        startRefresh();
        QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
        m_download->pauseElapsed();
    }
    QCOMPARE(m_server.requests().size(), 2);
    for (const QByteArray &head : m_server.requests()) {
        QCOMPARE(HttpTestServer::requestLine(head), QByteArray("GET /mirror1/zarniksrv.dat HTTP/1.1"));
        QCOMPARE(HttpTestServer::headerValues(head, "User-Agent"),
                 QList<QByteArray>{"Mozilla/3.0 (compatible; Indy Library)"});
        QCOMPARE(HttpTestServer::headerValues(head, "Accept"), QList<QByteArray>{"text/html, */*"});
        // The cookie the first answer set is not sent back.
        QCOMPARE(HttpTestServer::headerValues(head, "Cookie"), QList<QByteArray>{});
        // The body comes as the file is, never compressed (a small packed body could unpack
        // past any bound).
        QCOMPARE(HttpTestServer::headerValues(head, "Accept-Encoding"), QList<QByteArray>{"identity"});
        // Besides those, only what the transport itself needs.
        const QList<QByteArray> lines = head.trimmed().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray name = lines[i].left(lines[i].indexOf(':')).toLower();
            QVERIFY2(QList<QByteArray>({"host", "user-agent", "accept", "accept-encoding", "connection", "accept-language"})
                         .contains(name),
                     lines[i].constData());
        }
    }
}

void TestDirectoryDownload::systemServerChoosesTheMirror_data()
{
    QTest::addColumn<QString>("systemServer");
    QTest::addColumn<QByteArray>("requestLine"); // empty: no request

    const auto &m = mirrors::baseAddresses();
    for (int i = 0; i < 4; ++i)
        QTest::addRow("mirror %d", i + 1) << m[size_t(i)]
                                          << QByteArray("GET /mirror" + QByteArray::number(i + 1) + "/zarniksrv.dat HTTP/1.1");
    QTest::newRow("retired mirror 2 asks mirror 2") << mirrors::retiredAddresses()[1]
                                                    << QByteArray("GET /mirror2/zarniksrv.dat HTTP/1.1");
    QTest::newRow("trailing slash") << m[0] + u'/' << QByteArray();
    QTest::newRow("other case") << m[0].toUpper() << QByteArray();
    QTest::newRow("leading blank") << u' ' + m[0] << QByteArray();
    QTest::newRow("some other site") << QStringLiteral("https://example.org") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestDirectoryDownload::systemServerChoosesTheMirror()
{
    QFETCH(QString, systemServer);
    QFETCH(QByteArray, requestLine);
    for (int i = 1; i <= 4; ++i)
        m_server.putFile(QStringLiteral("mirror%1/zarniksrv.dat").arg(i), kTwoServers);
    startRefresh(systemServer);
    if (requestLine.isEmpty()) {
        // No request: the bar shows and goes at once, nothing else happens.
        QCOMPARE(m_download->stage(), DirectoryDownload::Stage::Idle);
        QCOMPARE(m_view->activities, (QList<DirectoryActivity>{kBusy, kIdle}));
        QVERIFY(m_view->listings.isEmpty());
        QVERIFY(m_view->errors.isEmpty() && m_view->informations.isEmpty());
        QCOMPARE(readCache(), QByteArray("<no file>"));
        QVERIFY(!m_server.waitForRequests(1, 300));
        return;
    }
    QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(HttpTestServer::requestLine(m_server.requests()[0]), requestLine);
}

void TestDirectoryDownload::noInternetDoesNothing()
{
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kTwoServers);
    m_download->setInternetCheck([] { return false; });
    startRefresh();
    QCOMPARE(m_download->stage(), DirectoryDownload::Stage::Idle);
    QVERIFY(m_view->silent());
    QVERIFY(!m_server.waitForRequests(1, 300));
}

void TestDirectoryDownload::refreshIgnoredWhileRunning()
{
    m_server.mode = HttpTestServer::Mode::NeverAnswer;
    startRefresh();
    QVERIFY(m_server.waitForRequests(1));
    startRefresh();
    startRefresh(mirrors::baseAddresses()[2]);
    QVERIFY(!m_server.waitForRequests(2, 300));
    QCOMPARE(m_view->activities, QList<DirectoryActivity>{kBusy});
    QVERIFY(!m_view->activity().refreshEnabled);
}

void TestDirectoryDownload::failures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("announceLength");
    QTest::addColumn<QString>("errorContains");
    QTest::addColumn<bool>("listCleared"); // an answer came back

    using M = HttpTestServer::Mode;
    const QString tooLarge = HttpFetch::tooLargeMessage(DirectoryDownload::kMaxBodyBytes);
    QTest::newRow("404") << int(M::NotFound) << true << QStringLiteral("Not Found") << true;
    QTest::newRow("refused") << -1 << true << QStringLiteral("refused") << false;
    QTest::newRow("host does not resolve") << int(M::Redirect) << true << QStringLiteral("zarnik-mirror.invalid") << false;
    QTest::newRow("connection broken in the body") << int(M::BrokenBody) << true << QString() << true;
    QTest::newRow("50 MB announced") << int(M::HugeBody) << true << tooLarge << true;
    QTest::newRow("50 MB unannounced") << int(M::HugeBody) << false << tooLarge << true;
}

void TestDirectoryDownload::failures()
{
    QFETCH(int, mode);
    QFETCH(bool, announceLength);
    QFETCH(QString, errorContains);
    QFETCH(bool, listCleared);

    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kTwoServers);
    m_server.announceLength = announceLength;
    m_server.redirectTarget = "http://zarnik-mirror.invalid/zarniksrv.dat";
    if (mode >= 0)
        m_server.mode = HttpTestServer::Mode(mode);
    else
        m_server.refuse();
    writeCache("old|cache|1|x|0|");

    startRefresh();
    const bool ended = QTest::qWaitFor([&] { return m_download->stage() == DirectoryDownload::Stage::Idle; }, 20000);
    if (mode < 0)
        QVERIFY(m_server.resume());
    QVERIFY(ended);

    QCOMPARE(m_view->errors.size(), 1);
    QVERIFY2(m_view->errors[0].contains(errorContains), qPrintable(m_view->errors[0]));
    QVERIFY(!m_view->errors[0].isEmpty());
    QVERIFY(m_view->informations.isEmpty());
    QCOMPARE(readCache(), QByteArray("old|cache|1|x|0|"));
    QCOMPARE(m_view->listings, listCleared ? QList<QList<ServerEntry>>{{}} : QList<QList<ServerEntry>>{});
    QCOMPARE(m_view->activities, (QList<DirectoryActivity>{kBusy, kIdle}));
    QVERIFY(!m_download->pauseTimer().isActive());
    // A refused body was not read to its end: memory stayed near the bound.
    if (m_server.mode == HttpTestServer::Mode::HugeBody)
        QVERIFY2(m_server.bodyBytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(m_server.bodyBytesSent())));
}

void TestDirectoryDownload::directoryContents_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("error");

    const QString local = serverlist::localNetwork().Name;
    const QString noIcon = QStringLiteral("'' is not a valid integer value");
    QTest::newRow("two servers") << kTwoServers << 3 << local << QString();
    QTest::newRow("empty file: the local network only") << QByteArray() << 1 << local << QString();
    QTest::newRow("no fifth bar") << QByteArray("A|a|1|o|0|\r\nB|b|2|o|1") << 1 << QStringLiteral("A") << noIcon;
    QTest::newRow("empty line in the middle") << QByteArray("A|a|1|o|0|\r\n\r\nB|b|2|o|1|") << 1 << QStringLiteral("A")
                                              << noIcon;
    QTest::newRow("icon not a number") << QByteArray("A|a|1|o|0|\nB|b|2|o|two|") << 1 << QStringLiteral("A")
                                       << QStringLiteral("'two' is not a valid integer value");
    // 0x98 has no character in the code page, 0x00 is no text at all: still a row each.
    QTest::newRow("bytes that are not Windows-1251 text")
        << QByteArrayLiteral("\x98\x00\xff|h\x01|1|\x81|0|\n") << 2 << local << QString();
    QTest::newRow("binary junk") << QByteArrayLiteral("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR") << 0 << QString()
                                 << QStringLiteral("'' is not a valid integer value");
    QByteArray manyLines;
    for (int i = 0; i <= serverlist::kMaxLines; ++i)
        manyLines += "S|h|1|o|0|\n";
    QTest::newRow("one line more than the bound") << manyLines << int(serverlist::kMaxLines) << QStringLiteral("S")
                                                  << serverlist::tooManyLinesMessage();
    QTest::newRow("a line too long") << "A|a|1|o|0|\n" + QByteArray(100000, 'n') + "|h|1|o|0|\n"
                                     << 1
                                     << QStringLiteral("A") << serverlist::lineTooLongMessage(2);
}

void TestDirectoryDownload::directoryContents()
{
    QFETCH(QByteArray, file);
    QFETCH(int, rowCount);
    QFETCH(QString, lastName);
    QFETCH(QString, error);

    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), file);
    startRefresh();
    QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
    QCOMPARE(readCache(), file);
    m_download->pauseElapsed();

    const QList<ServerEntry> rows = m_view->rows();
    QCOMPARE(rows.size(), rowCount);
    if (rowCount > 0)
        QCOMPARE(rows.last().Name, lastName);
    QCOMPARE(m_view->errors, error.isEmpty() ? QStringList{} : QStringList{error});
    QVERIFY(m_view->informations.isEmpty());
    // Whatever the file held, the refresh is over and can be asked again.
    QCOMPARE(m_view->activity(), kIdle);
}

void TestDirectoryDownload::missingCacheTold()
{
    m_download->fillFromCache();
    QCOMPARE(m_view->informations,
             QStringList{QStringLiteral("Сообщение|Сервера для подключения не доступны в данный момент, попробуйте "
                                        "повторить попытку позднее!")});
    QCOMPARE(m_view->listings, QList<QList<ServerEntry>>{{}});
    QVERIFY(m_view->errors.isEmpty());
}

void TestDirectoryDownload::cacheWriteFailureTold()
{
    // A plain file where the cache's folder should be: the folder cannot be made.
    const QString blocker = m_programDir->filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    m_download->setCacheFile(blocker + QStringLiteral("/Data/Servers.dat"));
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kTwoServers);

    startRefresh();
    QVERIFY(waitForStage(DirectoryDownload::Stage::Idle));
    QCOMPARE(m_view->errors.size(), 1);
    QVERIFY2(m_view->errors[0].startsWith(QStringLiteral("Cannot create file \"%1").arg(blocker)),
             qPrintable(m_view->errors[0]));
    QCOMPARE(m_view->activities, (QList<DirectoryActivity>{kBusy, kIdle}));
    QVERIFY(!m_download->pauseTimer().isActive());
}

void TestDirectoryDownload::cancelEnds_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("duringPause");
    using M = HttpTestServer::Mode;
    QTest::newRow("a server that never answers") << int(M::NeverAnswer) << false;
    QTest::newRow("a body that never ends") << int(M::EndlessBody) << false;
    QTest::newRow("the pause") << int(M::Serve) << true;
}

void TestDirectoryDownload::cancelEnds()
{
    QFETCH(int, mode);
    QFETCH(bool, duringPause);
    m_server.mode = HttpTestServer::Mode(mode);
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kTwoServers);
    writeCache("old|cache|1|x|0|");

    startRefresh();
    QVERIFY(m_server.waitForRequests(1));
    if (duringPause)
        QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
    if (m_server.mode == HttpTestServer::Mode::EndlessBody)
        QVERIFY(QTest::qWaitFor([&] { return m_view->countTexts.size() >= 3; }, 10000));

    m_download->cancel();
    QCOMPARE(m_download->stage(), DirectoryDownload::Stage::Idle);
    QCOMPARE(m_view->activity(), kIdle);
    QVERIFY(!m_download->pauseTimer().isActive());
    // The request's connection is closed, not left hanging.
    QVERIFY(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 5000));
    const qsizetype blocks = m_view->countTexts.size();
    QCOMPARE(readCache(), duringPause ? kTwoServers : QByteArray("old|cache|1|x|0|"));
    QVERIFY(m_view->errors.isEmpty() && m_view->informations.isEmpty());
    // Nothing arrives after the end, and the next refresh can start.
    QCOMPARE(m_view->countTexts.size(), blocks);
    m_server.mode = HttpTestServer::Mode::Serve;
    startRefresh();
    QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
}

void TestDirectoryDownload::destroyedWhileFetching()
{
    m_server.mode = HttpTestServer::Mode::EndlessBody;
    startRefresh();
    QVERIFY(QTest::qWaitFor([&] { return !m_view->countTexts.isEmpty(); }, 10000));
    const qsizetype calls = m_view->activities.size() + m_view->countTexts.size();
    m_download.reset();
    QVERIFY(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 5000));
    QCOMPARE(m_view->activities.size() + m_view->countTexts.size(), calls);
}

void TestDirectoryDownload::tenThousandLines()
{
    QByteArray file;
    for (int i = 0; i < 10000; ++i)
        file += "\xd1\xe5\xf0\xe2\xe5\xf0 " + QByteArray::number(i) + "|10.0." + QByteArray::number(i / 256) + '.'
                + QByteArray::number(i % 256) + "|2009|24 \xf7\xe0\xf1\xe0|" + QByteArray::number(i % 5) + "|\r\n";
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), file);
    startRefresh();
    QVERIFY(waitForStage(DirectoryDownload::Stage::Pausing));
    m_download->pauseElapsed();
    const QList<ServerEntry> rows = m_view->rows();
    QCOMPARE(rows.size(), 10001);
    QCOMPARE(rows[9999], (ServerEntry{QStringLiteral("Сервер 9999"), QStringLiteral("10.0.39.15"),
                                      QStringLiteral("2009"), QStringLiteral("24 часа"), 4}));
    QCOMPARE(rows.last(), serverlist::localNetwork());
    QVERIFY(m_view->errors.isEmpty());
}

void TestDirectoryDownload::defaultCacheIsTheWritableDataFile()
{
    RecordingDirectoryView view;
    DirectoryDownload plain(view);
    QCOMPARE(plain.cacheFile(), platform::writableFile(QStringLiteral("Data/Servers.dat")));
}

QTEST_GUILESS_MAIN(TestDirectoryDownload)
#include "tst_directorydownload.moc"
