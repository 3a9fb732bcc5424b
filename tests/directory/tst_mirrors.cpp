#include "directory/Mirrors.h"

#include <QSslSocket>
#include <QTest>

// The four mirrors as published (the test seam left unset) and the seam's own rules.
class TestMirrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void publishedMirrors();
    void exactEquality_data();
    void exactEquality();
    void addressesForTheSeam_data();
    void addressesForTheSeam();
    void onThisMachine_data();
    void onThisMachine();
    void tlsBackendPresent();
};

void TestMirrors::initTestCase()
{
    qunsetenv(mirrors::kBaseVariable);
}

void TestMirrors::publishedMirrors()
{
    const auto &m = mirrors::baseAddresses();
    QCOMPARE(m, mirrors::publishedAddresses());
    for (const QString &a : m) {
        const QUrl url(a);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY2(url.host() == u"zarnik-chat.ru" || url.host().endsWith(u".zarnik-chat.ru"), qPrintable(a));
        QVERIFY(url.path().isEmpty());
    }
    QCOMPARE(QSet<QString>(m.begin(), m.end()).size(), 4);
    QCOMPARE(mirrors::developerSite(), m[0]);
    QCOMPARE(mirrors::homePage(), m[3]);
    QCOMPARE(mirrors::directoryUrl(1), QUrl(m[1] + QStringLiteral("/zarniksrv.dat")));
    QCOMPARE(mirrors::newsUrl(2), QUrl(m[2] + QStringLiteral("/news.dat")));
    QCOMPARE(mirrors::defaultInformerLink(), QStringLiteral("zarnik-chat.ru"));
    // The published site is reached over the Internet, never taken as present without it.
    QVERIFY(!mirrors::siteOnThisMachine());
}

// A test site on this machine is asked without an Internet connection.
void TestMirrors::onThisMachine_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("local");
    QTest::newRow("loopback address") << "http://127.0.12.1:8080/mirror1" << true;
    QTest::newRow("localhost") << "http://LocalHost:8080/mirror1" << true;
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080/mirror1" << true;
    QTest::newRow("published mirror") << "https://zarnik-chat.ru" << false;
    QTest::newRow("a LAN address") << "http://192.168.1.5/mirror1" << false;
    QTest::newRow("a name that only begins like one") << "http://127.0.0.1.example.org" << false;
    QTest::newRow("localhost as a sub-domain") << "http://localhost.example.org" << false;
}

void TestMirrors::onThisMachine()
{
    QFETCH(QString, base);
    QFETCH(bool, local);
    QCOMPARE(mirrors::isOnThisMachine(base), local);
}

void TestMirrors::exactEquality_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("current"); // indexOf
    QTest::addColumn<int>("stored");  // indexOfStored
    QTest::addColumn<QString>("upgraded");

    const auto &m = mirrors::publishedAddresses();
    const auto &old = mirrors::retiredAddresses();
    for (int i = 0; i < 4; ++i) {
        QTest::addRow("mirror %d", i + 1) << m[size_t(i)] << i << i << m[size_t(i)];
        QTest::addRow("retired %d", i + 1) << old[size_t(i)] << -1 << i << m[size_t(i)];
    }
    QTest::newRow("trailing slash") << m[0] + u'/' << -1 << -1 << m[0] + u'/';
    QTest::newRow("upper case") << m[0].toUpper() << -1 << -1 << m[0].toUpper();
    QTest::newRow("http for https") << QStringLiteral("http://mirror2.zarnik-chat.ru") << -1 << -1
                                    << QStringLiteral("http://mirror2.zarnik-chat.ru");
    QTest::newRow("trailing blank") << m[3] + u' ' << -1 << -1 << m[3] + u' ';
    QTest::newRow("empty") << QString() << -1 << -1 << QString();
}

void TestMirrors::exactEquality()
{
    QFETCH(QString, text);
    QFETCH(int, current);
    QFETCH(int, stored);
    QFETCH(QString, upgraded);
    QCOMPARE(mirrors::indexOf(text), current);
    QCOMPARE(mirrors::indexOfStored(text), stored);
    QCOMPARE(mirrors::upgraded(text), upgraded);
}

void TestMirrors::addressesForTheSeam_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("mirror1"); // empty: the published mirrors

    QTest::newRow("http with port") << QStringLiteral("http://127.0.0.1:8080")
                                    << QStringLiteral("http://127.0.0.1:8080/mirror1");
    QTest::newRow("trailing slash") << QStringLiteral("http://127.0.0.1:8080/") << QStringLiteral("http://127.0.0.1:8080/mirror1");
    QTest::newRow("https with a path") << QStringLiteral("https://test.example/site")
                                       << QStringLiteral("https://test.example/site/mirror1");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:8080") << QString();
    QTest::newRow("file scheme") << QStringLiteral("file:///etc") << QString();
    QTest::newRow("with a query") << QStringLiteral("http://h.example/?a=b") << QString();
}

void TestMirrors::addressesForTheSeam()
{
    QFETCH(QString, value);
    QFETCH(QString, mirror1);
    const auto list = mirrors::addressesFor(value);
    if (mirror1.isEmpty()) {
        QCOMPARE(list, mirrors::publishedAddresses());
        return;
    }
    QCOMPARE(list[0], mirror1);
    QCOMPARE(list[3], mirror1.chopped(1) + u'4');
}

void TestMirrors::tlsBackendPresent()
{
    // The mirrors are https: without Qt's TLS back end every download would fail.
    QVERIFY2(QSslSocket::supportsSsl(), qPrintable(QSslSocket::activeBackend()));
}

QTEST_GUILESS_MAIN(TestMirrors)
#include "tst_mirrors.moc"
