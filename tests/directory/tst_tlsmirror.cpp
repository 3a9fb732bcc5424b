#include "HttpTestServer.h"
#include "RecordingViews.h"

#include "directory/CacheFile.h"
#include "directory/Mirrors.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

// The directory over https, from a local mirror with a self-signed certificate for
// 127.0.12.3: refused while the certificate is not trusted, fetched once it is.
class TestTlsMirror : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void untrustedCertificateRefused();
    void trustedCertificateFetched();

private:
    void refresh(RecordingDirectoryView &view, const QString &cache);

    HttpTestServer m_server;
    QTemporaryDir m_siteRoot;
    QTemporaryDir m_programDir;
    QSslCertificate m_certificate;
};

namespace {
const QByteArray kDirectory = "Secure|192.0.2.44|2009|24|0|\r\n";
const QByteArray kOldCache = "old|cache|1|x|0|";

QByteArray fixture(const char *name)
{
    QFile f(qEnvironmentVariable("ZARNIK_SOURCE_DIR") + QStringLiteral("/tests/directory/fixtures/")
            + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

void TestTlsMirror::initTestCase()
{
    m_certificate = QSslCertificate(fixture("tls-mirror-127.0.12.3.crt"));
    const QSslKey key(fixture("tls-mirror-127.0.12.3.key"), QSsl::Rsa);
    QVERIFY(!m_certificate.isNull());
    QVERIFY(!key.isNull());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_certificate);
    tls.setPrivateKey(key);
    m_server.useTls(tls);
    m_server.setRoot(m_siteRoot.path());
    QVERIFY(m_server.listen(QStringLiteral("127.0.12.3")));
    m_server.putFile(QStringLiteral("mirror1/zarniksrv.dat"), kDirectory);
    qputenv(mirrors::kBaseVariable, QStringLiteral("https://127.0.12.3:%1").arg(m_server.port()).toUtf8());
    QVERIFY(mirrors::baseAddresses()[0].startsWith(u"https://127.0.12.3:"));
}

void TestTlsMirror::refresh(RecordingDirectoryView &view, const QString &cache)
{
    DirectoryDownload download(view);
    download.setInternetCheck([] { return true; });
    download.setCacheFile(cache);
    QVERIFY(cachefile::writeWhole(cache, kOldCache).ok());
    download.refresh(mirrors::baseAddresses()[0]);
    QVERIFY(QTest::qWaitFor([&] { return download.stage() != DirectoryDownload::Stage::Fetching; }, 10000));
    if (download.stage() == DirectoryDownload::Stage::Pausing)
        download.pauseElapsed();
}

void TestTlsMirror::untrustedCertificateRefused()
{
    RecordingDirectoryView view;
    const QString cache = m_programDir.filePath(QStringLiteral("Data/Servers.dat"));
    refresh(view, cache);
    QCOMPARE(view.errors.size(), 1);
    QVERIFY2(view.errors[0].contains(QStringLiteral("certificate"), Qt::CaseInsensitive), qPrintable(view.errors[0]));
    QVERIFY(view.listings.isEmpty()); // no answer came: the list stays
    QFile f(cache);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kOldCache);
}

void TestTlsMirror::trustedCertificateFetched()
{
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    RecordingDirectoryView view;
    const QString cache = m_programDir.filePath(QStringLiteral("Data/Servers.dat"));
    refresh(view, cache);
    QVERIFY2(view.errors.isEmpty(), qPrintable(view.errors.join(u'\n')));
    QCOMPARE(view.rows().size(), 2);
    QCOMPARE(view.rows()[0].Host, QStringLiteral("192.0.2.44"));
    QFile f(cache);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kDirectory);
}

QTEST_GUILESS_MAIN(TestTlsMirror)
#include "tst_tlsmirror.moc"
