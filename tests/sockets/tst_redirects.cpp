// Redirects of a mirror: how many are followed and to where, against local sites that move
// their files, loop, and leave https for http.
#include "HttpTestServer.h"

#include "sockets/HttpFetch.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kFile = "Moved|192.0.2.9|2009|24|0|\r\n";

QByteArray fixture(const char *name)
{
    QFile f(qEnvironmentVariable("ZARNIK_SOURCE_DIR") + u"/tests/directory/fixtures/"_s + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

HttpFetch::Outcome fetch(const QString &url)
{
    HttpFetch http(1024 * 1024);
    std::optional<HttpFetch::Outcome> outcome;
    http.setEvents({{}, [&outcome](const HttpFetch::Outcome &o) { outcome = o; }});
    http.get(QUrl(url));
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000))
        return {platform::failure(u"no outcome"_s), false};
    return *outcome;
}

} // namespace

class TestRedirects : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void chain_data();
    void chain();
    void loopEndsAfterTheLastAllowedRedirect();
    void onlyToAnAddressAtLeastAsSafe_data();
    void onlyToAnAddressAtLeastAsSafe();
    void nothingButHttpAndHttpsIsFollowed();

private:
    QString url(const HttpTestServer &server, const QString &path) const { return server.baseUrl() + path; }

    QTemporaryDir m_root;
    HttpTestServer m_site;        // the mirror
    HttpTestServer m_other;       // another host
    HttpTestServer m_secure;      // https, trusted for the run
    HttpTestServer m_plainBeside; // plain http on the https site's own address
};

void TestRedirects::initTestCase()
{
    for (HttpTestServer *s : {&m_site, &m_other, &m_secure, &m_plainBeside})
        s->setRoot(m_root.path());
    const QSslCertificate certificate(fixture("tls-mirror-127.0.12.3.crt"));
    const QSslKey key(fixture("tls-mirror-127.0.12.3.key"), QSsl::Rsa);
    QVERIFY(!certificate.isNull());
    QVERIFY(!key.isNull());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    m_secure.useTls(tls);
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    QVERIFY(m_site.listen(u"127.0.13.1"_s));
    QVERIFY(m_other.listen(u"127.0.13.2"_s));
    QVERIFY(m_secure.listen(u"127.0.12.3"_s));
    QVERIFY(m_plainBeside.listen(u"127.0.12.3"_s));
    m_site.putFile(u"file.dat"_s, kFile);
}

void TestRedirects::init()
{
    for (HttpTestServer *s : {&m_site, &m_other, &m_secure, &m_plainBeside}) {
        s->clear();
        s->redirects.clear();
    }
}

void TestRedirects::chain_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("one") << 1 << true;
    QTest::newRow("five, the most followed") << HttpFetch::kMaxRedirects << true;
    QTest::newRow("six: the sixth is not followed") << HttpFetch::kMaxRedirects + 1 << false;
}

// /hop1 -> /hop2 -> ... -> /hopN -> the file, alternating between two hosts.
void TestRedirects::chain()
{
    QFETCH(int, hops);
    QFETCH(bool, fetched);
    for (int k = 1; k <= hops; ++k) {
        HttpTestServer &here = k % 2 ? m_site : m_other;
        HttpTestServer &next = k % 2 ? m_other : m_site;
        const QString target = k == hops ? url(m_site, u"/file.dat"_s) : url(next, u"/hop%1"_s.arg(k + 1));
        here.redirects.insert(u"/hop%1"_s.arg(k), target.toUtf8());
    }
    const HttpFetch::Outcome outcome = fetch(url(m_site, u"/hop1"_s));
    const qsizetype requests = m_site.requests().size() + m_other.requests().size();
    if (fetched) {
        QVERIFY2(outcome.body, qPrintable(outcome.body.error()));
        QCOMPARE(*outcome.body, kFile);
        QCOMPARE(requests, hops + 1);
    } else {
        QVERIFY(!outcome.body);
        QCOMPARE(outcome.body.error(), HttpFetch::tooManyRedirectsMessage());
        QVERIFY(!outcome.responseArrived); // a redirect is no answer: the list stays
        QCOMPARE(requests, HttpFetch::kMaxRedirects + 1);
    }
}

void TestRedirects::loopEndsAfterTheLastAllowedRedirect()
{
    m_site.redirects.insert(u"/zarniksrv.dat"_s, url(m_site, u"/zarniksrv.dat"_s).toUtf8());
    const HttpFetch::Outcome outcome = fetch(url(m_site, u"/zarniksrv.dat"_s));
    QVERIFY(!outcome.body);
    QCOMPARE(outcome.body.error(), HttpFetch::tooManyRedirectsMessage());
    QCOMPARE(m_site.requests().size(), HttpFetch::kMaxRedirects + 1);
    // And nothing more arrives after the outcome.
    QVERIFY(!m_site.waitForRequests(HttpFetch::kMaxRedirects + 2, 300));
}

void TestRedirects::onlyToAnAddressAtLeastAsSafe_data()
{
    QTest::addColumn<QString>("from"); // the server whose /zarniksrv.dat moves
    QTest::addColumn<QString>("to");   // the server it points at
    QTest::addColumn<bool>("followed");
    QTest::newRow("http to http, another host") << u"site"_s << u"other"_s << true;
    QTest::newRow("http to https, another host") << u"site"_s << u"secure"_s << true;
    QTest::newRow("https to https, the same host") << u"secure"_s << u"secure"_s << true;
    QTest::newRow("https to http, another host") << u"secure"_s << u"other"_s << false;
    QTest::newRow("https to http, the same host") << u"secure"_s << u"beside"_s << false;
}

void TestRedirects::onlyToAnAddressAtLeastAsSafe()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, followed);
    const auto server = [this](const QString &name) -> HttpTestServer & {
        return name == u"site" ? m_site : name == u"other" ? m_other
                                      : name == u"beside"  ? m_plainBeside
                                                           : m_secure;
    };
    const auto base = [&](const QString &name) {
        return name == u"secure" ? u"https://127.0.12.3:%1"_s.arg(m_secure.port()) : server(name).baseUrl();
    };
    HttpTestServer &start = server(from);
    HttpTestServer &target = server(to);
    const QString moved = base(to) + u"/file.dat"_s;
    start.redirects.insert(u"/zarniksrv.dat"_s, moved.toUtf8());

    const HttpFetch::Outcome outcome = fetch(base(from) + u"/zarniksrv.dat"_s);
    if (followed) {
        QVERIFY2(outcome.body, qPrintable(outcome.body.error()));
        QCOMPARE(*outcome.body, kFile);
        QCOMPARE(target.requests().size(), &start == &target ? 2 : 1);
    } else {
        QVERIFY(!outcome.body);
        QCOMPARE(outcome.body.error(), HttpFetch::unsafeRedirectMessage(QUrl(moved)));
        QVERIFY(!outcome.responseArrived);
        QCOMPARE(start.requests().size(), 1);
        // The address in the clear is never asked.
        QVERIFY(!target.waitForRequests(1, 300));
    }
}

void TestRedirects::nothingButHttpAndHttpsIsFollowed()
{
    m_site.redirects.insert(u"/zarniksrv.dat"_s, "file:///etc/passwd");
    const HttpFetch::Outcome outcome = fetch(url(m_site, u"/zarniksrv.dat"_s));
    QVERIFY(!outcome.body);
    QVERIFY(!outcome.body.error().isEmpty());
    QCOMPARE(m_site.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestRedirects)
#include "tst_redirects.moc"
