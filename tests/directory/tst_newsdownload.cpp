#include "HttpTestServer.h"
#include "RecordingViews.h"

#include "directory/CacheFile.h"
#include "directory/Mirrors.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(InformerState)

// The news fetch after a connection and the informer it feeds, against a local HTTP server.
class TestNewsDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void fetchCachesPausesAndUpdates();
    void requestHeaders();
    void whenNothingIsAsked_data();
    void whenNothingIsAsked();
    void failuresAreSilent_data();
    void failuresAreSilent();
    void missingCacheChangesNothing();
    void newsFile_data();
    void newsFile();
    void clickOpens_data();
    void clickOpens();
    void nextConnectionReplacesARunningFetch();
    void shutdownEndsItQuietly();
    void defaultCacheIsTheWritableDataFile();

private:
    QByteArray readCache() const;
    bool waitForStage(NewsDownload::Stage stage);

    HttpTestServer m_server;
    QTemporaryDir m_siteRoot;
    std::unique_ptr<QTemporaryDir> m_programDir;
    std::unique_ptr<RecordingInformerView> m_view;
    std::unique_ptr<NewsDownload> m_news;
};

void TestNewsDownload::initTestCase()
{
    QVERIFY(m_siteRoot.isValid());
    m_server.setRoot(m_siteRoot.path());
    QVERIFY(m_server.listen(QStringLiteral("127.0.12.2")));
    qputenv(mirrors::kBaseVariable, m_server.baseUrl().toUtf8());
    QCOMPARE(mirrors::baseAddresses()[3], m_server.baseUrl() + QStringLiteral("/mirror4"));
}

void TestNewsDownload::init()
{
    m_server.mode = HttpTestServer::Mode::Serve;
    m_server.clear();
    for (int i = 1; i <= 4; ++i)
        QFile::remove(m_siteRoot.filePath(QStringLiteral("mirror%1/news.dat").arg(i)));
    m_programDir = std::make_unique<QTemporaryDir>();
    m_news.reset();
    m_view = std::make_unique<RecordingInformerView>();
    m_news = std::make_unique<NewsDownload>(*m_view);
    m_news->setInternetCheck([] { return true; });
    m_news->setCacheFile(m_programDir->filePath(QStringLiteral("Data/News.dat")));
}

QByteArray TestNewsDownload::readCache() const
{
    QFile f(m_news->cacheFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

bool TestNewsDownload::waitForStage(NewsDownload::Stage stage)
{
    return QTest::qWaitFor([&] { return m_news->stage() == stage; }, 10000);
}

void TestNewsDownload::fetchCachesPausesAndUpdates()
{
    const QByteArray file = "\xcd\xee\xe2\xfb\xe9 \xf1\xe5\xf0\xe2\xe5\xf0!\r\nzarnik-chat.ru/news/1\r\nignored\r\n";
    m_server.putFile(QStringLiteral("mirror1/news.dat"), file);
    QCOMPARE(m_news->informer(), InformerState{});

    m_news->fetch(true, mirrors::baseAddresses()[0]);
    QVERIFY(waitForStage(NewsDownload::Stage::Pausing));
    QCOMPARE(readCache(), file);
    QVERIFY(m_news->pauseTimer().isActive());
    QCOMPARE(m_news->pauseTimer().interval(), 12000);
    QVERIFY(m_view->shown.isEmpty()); // not before the pause is over

    m_news->pauseElapsed();
    const InformerState expected{QStringLiteral("Новый сервер!"), QStringLiteral("zarnik-chat.ru/news/1")};
    QCOMPARE(m_view->shown, QList<InformerState>{expected});
    QCOMPARE(m_news->informer(), expected);
    QCOMPARE(m_news->stage(), NewsDownload::Stage::Idle);
    m_news->informerClicked();
    QCOMPARE(m_view->opened, QList<QUrl>{QUrl(QStringLiteral("http://zarnik-chat.ru/news/1"))});
}

void TestNewsDownload::requestHeaders()
{
    m_server.putFile(QStringLiteral("mirror4/news.dat"), "Caption\r\nlink\r\n");
    m_server.extraHeaders = "Set-Cookie: s=1\r\n";
    m_news->fetch(true, mirrors::baseAddresses()[3]);
    QVERIFY(waitForStage(NewsDownload::Stage::Pausing));
    m_news->fetch(true, mirrors::baseAddresses()[3]);
    QVERIFY(waitForStage(NewsDownload::Stage::Pausing));
    m_server.extraHeaders.clear();
    QCOMPARE(m_server.requests().size(), 2);
    for (const QByteArray &head : m_server.requests()) {
        // Mirror 4 serves the news as well as the other three.
        QCOMPARE(HttpTestServer::requestLine(head), QByteArray("GET /mirror4/news.dat HTTP/1.1"));
        QCOMPARE(HttpTestServer::headerValues(head, "User-Agent"),
                 QList<QByteArray>{"Mozilla/3.0 (compatible; Indy Library)"});
        QCOMPARE(HttpTestServer::headerValues(head, "Accept"), QList<QByteArray>{"text/html, */*"});
        QCOMPARE(HttpTestServer::headerValues(head, "Cookie"), QList<QByteArray>{});
    }
}

void TestNewsDownload::whenNothingIsAsked_data()
{
    QTest::addColumn<bool>("informers");
    QTest::addColumn<bool>("internet");
    QTest::addColumn<QString>("systemServer");
    const QString mirror1 = mirrors::baseAddresses()[0];
    QTest::newRow("informers off") << false << true << mirror1;
    QTest::newRow("no internet") << true << false << mirror1;
    QTest::newRow("not one of the mirrors") << true << true << QStringLiteral("https://example.org");
}

void TestNewsDownload::whenNothingIsAsked()
{
    QFETCH(bool, informers);
    QFETCH(bool, internet);
    QFETCH(QString, systemServer);
    m_server.putFile(QStringLiteral("mirror1/news.dat"), "Caption\r\nlink\r\n");
    m_news->setInternetCheck([internet] { return internet; });
    m_news->fetch(informers, systemServer);
    QCOMPARE(m_news->stage(), NewsDownload::Stage::Idle);
    QVERIFY(!m_server.waitForRequests(1, 300));
    QVERIFY(m_view->shown.isEmpty());
    QCOMPARE(readCache(), QByteArray("<no file>"));
}

void TestNewsDownload::failuresAreSilent_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("announceLength");
    using M = HttpTestServer::Mode;
    QTest::newRow("404") << int(M::NotFound) << true;
    QTest::newRow("refused") << -1 << true;
    QTest::newRow("host does not resolve") << int(M::Redirect) << true;
    QTest::newRow("broken body") << int(M::BrokenBody) << true;
    QTest::newRow("too big, announced") << int(M::HugeBody) << true;
    QTest::newRow("too big, unannounced") << int(M::HugeBody) << false;
}

void TestNewsDownload::failuresAreSilent()
{
    QFETCH(int, mode);
    QFETCH(bool, announceLength);
    m_server.announceLength = announceLength;
    m_server.hugeBytes = 1024 * 1024;
    m_server.redirectTarget = "http://zarnik-mirror.invalid/news.dat";
    QVERIFY(cachefile::writeWhole(m_news->cacheFile(), "Old caption\r\nold.link\r\n").ok());
    if (mode >= 0)
        m_server.mode = HttpTestServer::Mode(mode);
    else
        m_server.refuse();

    m_news->fetch(true, mirrors::baseAddresses()[1]);
    const bool ended = waitForStage(NewsDownload::Stage::Idle);
    if (mode < 0)
        QVERIFY(m_server.resume());
    QVERIFY(ended);
    QVERIFY(!m_news->pauseTimer().isActive());
    QCOMPARE(readCache(), QByteArray("Old caption\r\nold.link\r\n"));
    QVERIFY(m_view->shown.isEmpty());
    QCOMPARE(m_news->informer(), InformerState{});
}

void TestNewsDownload::missingCacheChangesNothing()
{
    m_news->updateInformerFromCache();
    QVERIFY(m_view->shown.isEmpty());
    QCOMPARE(m_news->informer(), InformerState{});
}

void TestNewsDownload::newsFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<InformerState>("informer");

    const InformerState start;
    QTest::newRow("caption and link, LF") << QByteArray("Hello\nexample.org/x\n")
                                          << InformerState{QStringLiteral("Hello"), QStringLiteral("example.org/x")};
    QTest::newRow("lone CR") << QByteArray("Hello\rexample.org")
                             << InformerState{QStringLiteral("Hello"), QStringLiteral("example.org")};
    QTest::newRow("one line: empty link") << QByteArray("Only a caption") << InformerState{QStringLiteral("Only a caption"), {}};
    QTest::newRow("first line empty: the start informer") << QByteArray("\r\nexample.org\r\n") << start;
    QTest::newRow("empty file: the start informer") << QByteArray() << start;
    QTest::newRow("blanks are text") << QByteArray("  \r\n") << InformerState{QStringLiteral("  "), {}};
    QTest::newRow("markup stays text") << QByteArray("<b>x</b>\r\nl")
                                       << InformerState{QStringLiteral("<b>x</b>"), QStringLiteral("l")};
    QTest::newRow("control characters shown as spaces")
        << QByteArrayLiteral("a\x00\x07\x1b"
                             "b\x98z\r\nl")
        << InformerState{QStringLiteral("a   b z"), QStringLiteral("l")};
    QTest::newRow("binary junk") << QByteArrayLiteral("\x89PNG\r\n\x1a\n\x00\x00")
                                 << InformerState{QString(QChar(0x2030)) + QStringLiteral("PNG"), QStringLiteral("\x1a")};
    QTest::newRow("long caption shortened")
        << QByteArray(300, 'c') + "\r\nl" << InformerState{QString(100, u'c') + QChar(0x2026), QStringLiteral("l")};
}

void TestNewsDownload::newsFile()
{
    QFETCH(QByteArray, file);
    QFETCH(InformerState, informer);
    m_server.putFile(QStringLiteral("mirror3/news.dat"), file);
    m_news->fetch(true, mirrors::baseAddresses()[2]);
    QVERIFY(waitForStage(NewsDownload::Stage::Pausing));
    QCOMPARE(readCache(), file);
    m_news->pauseElapsed();
    QCOMPARE(m_view->shown.size(), 1);
    QCOMPARE(m_view->shown[0].caption, informer.caption);
    QCOMPARE(m_view->shown[0].link, informer.link);
}

void TestNewsDownload::clickOpens_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    QTest::newRow("the default link") << InformerState::defaultLink()
                                      << QStringLiteral("http://") + InformerState::defaultLink();
    QTest::newRow("empty link opens http:// alone") << QString() << QStringLiteral("http://");
    QTest::newRow("path and query") << QStringLiteral("example.org/a?b=c") << QStringLiteral("http://example.org/a?b=c");
    QTest::newRow("a scheme of its own stays behind http://") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("a space in the host") << QStringLiteral("exa mple.org") << QString();
}

void TestNewsDownload::clickOpens()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    const InformerState state{QStringLiteral("c"), link};
    const QUrl target = state.clickTarget();
    QCOMPARE(target.toString(), opened);
    if (!target.isEmpty())
        QCOMPARE(target.scheme(), QStringLiteral("http"));
}

void TestNewsDownload::nextConnectionReplacesARunningFetch()
{
    m_server.mode = HttpTestServer::Mode::NeverAnswer;
    m_news->fetch(true, mirrors::baseAddresses()[0]);
    QVERIFY(m_server.waitForRequests(1));

    m_server.mode = HttpTestServer::Mode::Serve;
    m_server.putFile(QStringLiteral("mirror2/news.dat"), "Second\r\nsecond.link");
    m_news->fetch(true, mirrors::baseAddresses()[1]);
    // The first request is closed, the second one completes.
    QVERIFY(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 5000));
    QVERIFY(waitForStage(NewsDownload::Stage::Pausing));
    m_news->pauseElapsed();
    QCOMPARE(m_view->shown, (QList<InformerState>{{QStringLiteral("Second"), QStringLiteral("second.link")}}));

    // A pause still running when the next connection comes is given up as well.
    m_news->fetch(true, mirrors::baseAddresses()[1]);
    QVERIFY(waitForStage(NewsDownload::Stage::Pausing));
    m_news->fetch(false, mirrors::baseAddresses()[1]);
    QCOMPARE(m_news->stage(), NewsDownload::Stage::Idle);
    QVERIFY(!m_news->pauseTimer().isActive());
    QCOMPARE(m_view->shown.size(), 1);
}

void TestNewsDownload::shutdownEndsItQuietly()
{
    m_server.mode = HttpTestServer::Mode::EndlessBody;
    m_news->fetch(true, mirrors::baseAddresses()[0]);
    QVERIFY(QTest::qWaitFor([&] { return m_server.bodyBytesSent() > 0; }, 5000));
    m_news.reset();
    QVERIFY(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 5000));
    QVERIFY(m_view->shown.isEmpty());
    QCOMPARE(QFile::exists(m_programDir->filePath(QStringLiteral("Data/News.dat"))), false);
}

void TestNewsDownload::defaultCacheIsTheWritableDataFile()
{
    RecordingInformerView view;
    NewsDownload plain(view);
    QCOMPARE(plain.cacheFile(), platform::writableFile(QStringLiteral("Data/News.dat")));
    QCOMPARE(plain.informer().caption, QStringLiteral("Новости Zarnik"));
}

QTEST_GUILESS_MAIN(TestNewsDownload)
#include "tst_newsdownload.moc"
