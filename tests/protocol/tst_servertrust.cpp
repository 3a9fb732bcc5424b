#include "protocol/KnownServers.h"
#include "protocol/ServerTrust.h"

#include <QTemporaryDir>
#include <QTest>

using namespace trust;

Q_DECLARE_METATYPE(trust::KeyVerdict)
Q_DECLARE_METATYPE(trust::FallbackVerdict)

namespace {
QByteArray key(char fill) { return QByteArray(kFingerprintBytes, fill); }
} // namespace

// Whom the client believes, and when it may speak in the clear.
class TestServerTrust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fingerprintText()
    {
        QByteArray bytes;
        for (int i = 0; i < 32; ++i)
            bytes.append(char(i * 8 + 7));
        QCOMPARE(formatFingerprint(bytes),
                 QStringLiteral("07:0F:17:1F:27:2F:37:3F:47:4F:57:5F:67:6F:77:7F:87:8F:97:9F:A7:AF:B7:BF:C7:CF:D7:DF:E7:EF:F7:FF"));
        QCOMPARE(formatFingerprint(bytes, 16),
                 QStringLiteral("07:0F:17:1F:27:2F:37:3F:47:4F:57:5F:67:6F:77:7F\n87:8F:97:9F:A7:AF:B7:BF:C7:CF:D7:DF:E7:EF:F7:FF"));
    }

    void fingerprintIsSha256OfTheKey()
    {
        QCOMPARE(keyFingerprint("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void serverKeys_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("key");
        QTest::newRow("name") << QStringLiteral("chat.example.org") << 2019 << QStringLiteral("chat.example.org:2019");
        QTest::newRow("case") << QStringLiteral("Chat.Example.ORG") << 2019 << QStringLiteral("chat.example.org:2019");
        QTest::newRow("trailing dot") << QStringLiteral("chat.example.org.") << 2019 << QStringLiteral("chat.example.org:2019");
        QTest::newRow("blanks around") << QStringLiteral(" chat.example.org ") << 2019 << QStringLiteral("chat.example.org:2019");
        QTest::newRow("international") << QStringLiteral("Чат.рф") << 2019 << QStringLiteral("xn--80a0bn.xn--p1ai:2019");
        QTest::newRow("international, ASCII form") << QStringLiteral("xn--80a0bn.xn--p1ai") << 2019 << QStringLiteral("xn--80a0bn.xn--p1ai:2019");
        QTest::newRow("IPv4") << QStringLiteral("192.168.1.5") << 2019 << QStringLiteral("192.168.1.5:2019");
        QTest::newRow("IPv6") << QStringLiteral("FE80::1") << 2019 << QStringLiteral("[fe80::1]:2019");
        QTest::newRow("IPv6 in brackets") << QStringLiteral("[::1]") << 2019 << QStringLiteral("[::1]:2019");
        QTest::newRow("a name the rules refuse") << QStringLiteral("-Lan-") << 2019 << QStringLiteral("-lan-:2019");
        QTest::newRow("empty") << QString() << 2019 << QString();
        QTest::newRow("dot alone") << QStringLiteral(".") << 2019 << QString();
        QTest::newRow("blank inside") << QStringLiteral("chat example") << 2019 << QString();
        QTest::newRow("control character") << QStringLiteral("chat\n.org") << 2019 << QString();
        QTest::newRow("no port") << QStringLiteral("chat.example.org") << 0 << QString();
    }
    void serverKeys()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, key);
        QCOMPARE(serverKey(host, quint16(port)).value_or(QString()), key);
    }

    void keyDecisions_data()
    {
        QTest::addColumn<int>("pin"); // 0 none, 1 the presented key, 2 another key
        QTest::addColumn<bool>("systemTrusted");
        QTest::addColumn<QByteArray>("presented");
        QTest::addColumn<KeyVerdict>("verdict");
        QTest::addColumn<bool>("remember");
        const QByteArray k = key('k');
        QTest::newRow("first use") << 0 << false << k << KeyVerdict::AskFirstUse << false;
        QTest::newRow("pinned key again") << 1 << false << k << KeyVerdict::Accept << false;
        QTest::newRow("changed key") << 2 << false << k << KeyVerdict::RefuseChangedKey << false;
        QTest::newRow("trusted, new server") << 0 << true << k << KeyVerdict::Accept << true;
        QTest::newRow("trusted, same key") << 1 << true << k << KeyVerdict::Accept << false;
        QTest::newRow("trusted, renewed key") << 2 << true << k << KeyVerdict::Accept << true;
        QTest::newRow("no key") << 0 << false << QByteArray() << KeyVerdict::RefuseNoKey << false;
        QTest::newRow("no key, trusted") << 1 << true << QByteArray() << KeyVerdict::RefuseNoKey << false;
        QTest::newRow("a short key is no key") << 2 << false << k.first(31) << KeyVerdict::RefuseNoKey << false;
    }
    void keyDecisions()
    {
        QFETCH(int, pin);
        QFETCH(bool, systemTrusted);
        QFETCH(QByteArray, presented);
        QFETCH(KeyVerdict, verdict);
        QFETCH(bool, remember);
        std::optional<QByteArray> pinned;
        if (pin == 1)
            pinned = key('k');
        else if (pin == 2)
            pinned = key('o');
        QCOMPARE(decideKey(pinned, systemTrusted, presented), (KeyDecision{verdict, remember}));
    }

    // A server once reached over the secure port is never used in the clear without asking.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("chatPort");
        QTest::addColumn<FallbackVerdict>("verdict");
        QTest::newRow("pinned server") << QStringLiteral("chat.example.org") << 2009 << FallbackVerdict::AskBeforePlaintext;
        QTest::newRow("pinned server, typed otherwise") << QStringLiteral("CHAT.example.org.") << 2009 << FallbackVerdict::AskBeforePlaintext;
        QTest::newRow("other server") << QStringLiteral("other.example.org") << 2009 << FallbackVerdict::LegacySilently;
        QTest::newRow("other port of the pinned host") << QStringLiteral("chat.example.org") << 2010 << FallbackVerdict::LegacySilently;
        QTest::newRow("the secure port itself as chat port") << QStringLiteral("chat.example.org") << 2019 << FallbackVerdict::LegacySilently;
        QTest::newRow("no secure port beyond 65535") << QStringLiteral("chat.example.org") << 65530 << FallbackVerdict::LegacySilently;
        QTest::newRow("pinned address") << QStringLiteral("::1") << 2009 << FallbackVerdict::AskBeforePlaintext;
    }
    void fallbacks()
    {
        QFETCH(QString, host);
        QFETCH(int, chatPort);
        QFETCH(FallbackVerdict, verdict);
        QTemporaryDir dir;
        KnownServers store(dir.filePath(QStringLiteral("known-servers")));
        QVERIFY(store.remember(*serverKey(QStringLiteral("chat.example.org"), 2019), key('k')));
        QVERIFY(store.remember(*serverKey(QStringLiteral("::1"), 2019), key('k')));
        QCOMPARE(decideFallback(store, host, quint16(chatPort)), verdict);
    }

    // The boxes name the server and show the fingerprints whole, so the user can compare them.
    void boxTexts()
    {
        const QByteArray pinned = key('\x11');
        const QByteArray presented = key('\x22');
        const QString server = QStringLiteral("chat.example.org:2019");
        const QString changed = changedKeyWarning(server, pinned, presented);
        QVERIFY(changed.contains(server));
        QVERIFY(changed.contains(formatFingerprint(pinned, 16)));
        QVERIFY(changed.contains(formatFingerprint(presented, 16)));
        QVERIFY(changed.indexOf(formatFingerprint(pinned, 16)) < changed.indexOf(formatFingerprint(presented, 16)));
        const QString first = firstUseQuestion(server, presented);
        QVERIFY(first.contains(server));
        QVERIFY(first.contains(formatFingerprint(presented, 16)));
        for (const SecureFailure f : {SecureFailure::Refused, SecureFailure::Timeout, SecureFailure::HandshakeFailed, SecureFailure::WrongProtocol})
            QVERIFY(plaintextQuestion(server, f).contains(server));
        QVERIFY(plaintextQuestion(server, SecureFailure::Refused) != plaintextQuestion(server, SecureFailure::Timeout));
    }
};

QTEST_GUILESS_MAIN(TestServerTrust)
#include "tst_servertrust.moc"
