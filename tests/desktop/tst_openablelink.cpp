#include "desktop/OpenableLink.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestOpenableLink : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void handle(const QUrl &url) { m_opened << url.toString(QUrl::FullyEncoded); }

private Q_SLOTS:
    void parsedAndChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened"); // empty: refused

        QTest::newRow("http") << "http://example.com"
                              << "http://example.com";
        QTest::newRow("https with query and fragment") << "https://example.com/a/b?q=1&r=2#top"
                                                       << "https://example.com/a/b?q=1&r=2#top";
        QTest::newRow("ftp") << "ftp://ftp.example.com/pub/file.txt"
                             << "ftp://ftp.example.com/pub/file.txt";
        QTest::newRow("scheme and host in capitals") << "HTTP://Example.COM/Path"
                                                     << "http://example.com/Path";
        QTest::newRow("port") << "http://example.com:8080/"
                              << "http://example.com:8080/";
        QTest::newRow("bare www") << "www.example.com"
                                  << "http://www.example.com";
        QTest::newRow("bare www in capitals with path") << "WWW.Example.com/x?y=1"
                                                        << "http://www.example.com/x?y=1";
        QTest::newRow("bare www with port") << "www.example.com:8080/a"
                                            << "http://www.example.com:8080/a";
        QTest::newRow("blanks around") << "  www.example.com\n"
                                       << "http://www.example.com";
        QTest::newRow("cyrillic host and path") << "http://пример.рф/путь"
                                                << "http://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C";
        QTest::newRow("stray percent") << "http://example.com/100%"
                                       << "http://example.com/100%25";

        QTest::newRow("mailto") << "mailto:anna@example.com"
                                << "mailto:anna@example.com";
        QTest::newRow("mailto subject and body") << "mailto:anna@example.com?subject=Hi&body=Text%20here"
                                                 << "mailto:anna@example.com?subject=Hi&body=Text%20here";
        QTest::newRow("mailto attach dropped") << "mailto:anna@example.com?attach=/etc/passwd"
                                               << "mailto:anna@example.com";
        QTest::newRow("mailto only subject and body kept")
            << "mailto:anna@example.com?subject=Hi&attach=/etc/passwd&cc=eve@example.com&bcc=x@y&to=z@w&body=B"
            << "mailto:anna@example.com?subject=Hi&body=B";
        QTest::newRow("mailto field names in any case") << "mailto:anna@example.com?SUBJECT=Hi&Attach=/x&Body=b"
                                                        << "mailto:anna@example.com?SUBJECT=Hi&Body=b";
        QTest::newRow("mailto fragment dropped") << "mailto:anna@example.com#x"
                                                 << "mailto:anna@example.com";
        QTest::newRow("mailto attach hidden in the address") << "mailto:anna@example.com%3Fattach=/etc/passwd"
                                                             << "";
        QTest::newRow("mailto without an address") << "mailto:?to=anna@example.com&subject=a"
                                                   << "";
        QTest::newRow("mailto with an authority") << "mailto://anna@example.com"
                                                  << "";

        QTest::newRow("www with a colon is not a scheme") << "www.a:b"
                                                          << "";
        QTest::newRow("user info reaching a file") << "www.evil.example@file:/etc/passwd"
                                                   << "";
        QTest::newRow("user and password") << "http://user:secret@example.com/"
                                           << "";
        QTest::newRow("disguised host") << "http://bank.example@evil.example/"
                                        << "";
        QTest::newRow("empty user info") << "http://@example.com/"
                                         << "";
        QTest::newRow("ftp user") << "ftp://anonymous@ftp.example.com/"
                                  << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("data") << "data:text/html,<b>x</b>"
                              << "";
        QTest::newRow("smb") << "smb://server/share"
                             << "";
        QTest::newRow("scheme only") << "http://"
                                     << "";
        QTest::newRow("no host") << "http:/etc/passwd"
                                 << "";
        QTest::newRow("no scheme") << "example.com"
                                   << "";
        QTest::newRow("bad port") << "http://example.com:99999/"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void parsedAndChecked()
    {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        const std::optional<QUrl> url = platform::openableLink(text);
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), opened);
    }

    // The desktop gets exactly the checked address, and nothing for a refused one.
    void openLinkHandsOnlyCheckedAddresses()
    {
        for (const char *scheme : {"http", "https", "ftp", "mailto", "file", "javascript", "www.a"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
        QVERIFY(platform::openLink(QStringLiteral("www.example.com")));
        QVERIFY(platform::openLink(QStringLiteral("mailto:anna@example.com?attach=/etc/passwd&subject=x")));
        QVERIFY(!platform::openLink(QStringLiteral("www.a:b")));
        QVERIFY(!platform::openLink(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!platform::openLink(QStringLiteral("www.evil.example@file:/etc/passwd")));
        QCOMPARE(m_opened, (QStringList{QStringLiteral("http://www.example.com"),
                                        QStringLiteral("mailto:anna@example.com?subject=x")}));
    }

    // A folder of this machine goes to the file manager as a local address; a file or a name
    // that does not exist goes nowhere.
    void openFolderTakesOnlyAFolder()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "handle");
        m_opened.clear();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("приём файлов")));
        const QString folder = dir.filePath(QStringLiteral("приём файлов"));
        QFile plain(dir.filePath(QStringLiteral("NEW_FILE.file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(platform::openFolder(folder));
        QVERIFY(!platform::openFolder(plain.fileName()));
        QVERIFY(!platform::openFolder(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!platform::openFolder(QString()));
        QCOMPARE(m_opened, QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

private:
    QStringList m_opened;
};

QTEST_MAIN(TestOpenableLink)
#include "tst_openablelink.moc"
