#include "protocol/KnownServers.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QByteArray kHexA = QByteArray(64, 'a');
const QByteArray kHexB = QByteArray("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString asideName(const QString &path) { return path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate); }

} // namespace

// The memory of the servers reached over the secure port: read whatever the file holds,
// written whole, private to the user, and nothing of it ever lost.
class TestKnownServers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<int>("damaged");
        QTest::newRow("empty") << QByteArray() << QStringList{} << 0;
        QTest::newRow("one") << "chat.example.org:2019 " + kHexA + "\n"
                             << QStringList{QStringLiteral("chat.example.org:2019")} << 0;
        QTest::newRow("no final line break") << "a:1 " + kHexA << QStringList{QStringLiteral("a:1")} << 0;
        QTest::newRow("CR LF and tabs") << "a:1\t" + kHexA + "\r\n\r\nb:2 " + kHexB + "\r\n"
                                        << QStringList{QStringLiteral("a:1"), QStringLiteral("b:2")} << 0;
        QTest::newRow("written otherwise") << "Chat.Example.ORG:2019 " + kHexA.toUpper() + "\n"
                                           << QStringList{QStringLiteral("chat.example.org:2019")} << 0;
        QTest::newRow("IPv6") << "[::1]:2019 " + kHexA + "\n"
                              << QStringList{QStringLiteral("[::1]:2019")} << 0;
        QTest::newRow("IPv6 without brackets") << "::1:2019 " + kHexA + "\n"
                                               << QStringList{} << 1;
        QTest::newRow("short fingerprint") << "a:1 " + kHexA.first(62) + "\n"
                                           << QStringList{} << 1;
        QTest::newRow("not hex") << "a:1 " + QByteArray(64, 'g') + "\n"
                                 << QStringList{} << 1;
        QTest::newRow("colons in the fingerprint") << QByteArray("a:1 AA:AA\n") << QStringList{} << 1;
        QTest::newRow("no port") << "a " + kHexA + "\n"
                                 << QStringList{} << 1;
        QTest::newRow("port 0") << "a:0 " + kHexA + "\n"
                                << QStringList{} << 1;
        QTest::newRow("port past 65535") << "a:65536 " + kHexA + "\n"
                                         << QStringList{} << 1;
        QTest::newRow("third field") << "a:1 " + kHexA + " x\n"
                                     << QStringList{} << 1;
        QTest::newRow("comment") << "# my servers\na:1 " + kHexA + "\n"
                                 << QStringList{QStringLiteral("a:1")} << 1;
        QTest::newRow("second line for a server") << "a:1 " + kHexA + "\nA:1 " + kHexB + "\n"
                                                  << QStringList{QStringLiteral("a:1")} << 1;
        QTest::newRow("binary between good lines")
            << "a:1 " + kHexA + QByteArray("\n\x00\xff\x01garbage\n", 12) + "b:2 " + kHexB + "\n"
            << QStringList{QStringLiteral("a:1"), QStringLiteral("b:2")} << 1;
    }
    void parsing()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, servers);
        QFETCH(int, damaged);
        const KnownServers::Parsed parsed = KnownServers::parse(contents);
        QCOMPARE(parsed.pins.keys(), servers);
        QCOMPARE(int(parsed.damaged.size()), damaged);
    }

    void firstLineForAServerCounts()
    {
        const KnownServers::Parsed parsed = KnownServers::parse("a:1 " + kHexA + "\na:1 " + kHexB + "\n");
        QCOMPARE(parsed.pins.value(QStringLiteral("a:1")).toHex(), kHexA);
        QCOMPARE(parsed.damaged, (QList<QByteArray>{"a:1 " + kHexB}));
    }

    void missingFileIsAnEmptyStore()
    {
        QTemporaryDir dir;
        KnownServers store(dir.filePath(QStringLiteral("Zarnik Client/known-servers")));
        store.load();
        QVERIFY(store.entries().isEmpty());
        QVERIFY(!store.pinned(QStringLiteral("a:1")));
        QVERIFY(!QFileInfo::exists(store.path()));
    }

    void rememberWritesTheWholeFileForTheUserAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Zarnik Client/known-servers"));
        KnownServers store(path);
        store.load();
        const mode_t old = ::umask(0); // the mode must not come from the umask
        const platform::Result<> first = store.remember(QStringLiteral("b:2"), QByteArray::fromHex(kHexB));
        const platform::Result<> second = store.remember(QStringLiteral("a:1"), QByteArray::fromHex(kHexA));
        ::umask(old);
        QVERIFY2(first, qPrintable(first ? QString() : first.error()));
        QVERIFY2(second, qPrintable(second ? QString() : second.error()));
        QCOMPARE(readAll(path), "a:1 " + kHexA + "\nb:2 " + kHexB + "\n");
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("known-servers")});
        KnownServers again(path);
        again.load();
        QCOMPARE(again.entries(), store.entries());
        QCOMPARE(again.pinned(QStringLiteral("a:1")), QByteArray::fromHex(kHexA));
    }

    void anOpenFileBecomesPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known-servers"));
        QVERIFY(writeRaw(path, "a:1 " + kHexA + "\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup | QFile::WriteGroup));
        KnownServers store(path);
        store.load();
        QVERIFY(store.remember(QStringLiteral("b:2"), QByteArray::fromHex(kHexB)));
        QCOMPARE(modeOf(path), 0600);
    }

    // A damaged line counts for nothing, but it is not lost: it goes aside before the file is
    // written again without it.
    void damagedLinesGoAsideBeforeTheNextWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known-servers"));
        const QByteArray original = "a:1 " + kHexA + "\nbroken line\r\nb:2 " + kHexB.first(10) + "\n";
        QVERIFY(writeRaw(path, original));
        KnownServers store(path);
        store.load();
        QCOMPARE(store.entries().keys(), QStringList{QStringLiteral("a:1")});
        QCOMPARE(store.damagedLineCount(), 2);
        QCOMPARE(readAll(path), original); // reading changes nothing
        QVERIFY(store.remember(QStringLiteral("c:3"), QByteArray::fromHex(kHexB)));
        QCOMPARE(readAll(asideName(path)), "broken line\r\nb:2 " + kHexB.first(10) + "\n");
        QCOMPARE(modeOf(asideName(path)), 0600);
        QCOMPARE(readAll(path), "a:1 " + kHexA + "\nc:3 " + kHexB + "\n");
        QCOMPARE(store.damagedLineCount(), 0);
        // A second damaged file on the same day takes a name of its own.
        QVERIFY(writeRaw(path, "other damage\n"));
        QVERIFY(store.remember(QStringLiteral("d:4"), QByteArray::fromHex(kHexA)));
        QCOMPARE(readAll(asideName(path) + QStringLiteral("-2")), QByteArray("other damage\n"));
    }

    // Two running copies of the program: neither loses the other's pins.
    void anotherCopysPinsStay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known-servers"));
        KnownServers first(path);
        KnownServers second(path);
        first.load();
        second.load();
        QVERIFY(first.remember(QStringLiteral("a:1"), QByteArray::fromHex(kHexA)));
        QVERIFY(second.remember(QStringLiteral("b:2"), QByteArray::fromHex(kHexB)));
        QCOMPARE(readAll(path), "a:1 " + kHexA + "\nb:2 " + kHexB + "\n");
        QVERIFY(second.pinned(QStringLiteral("a:1")));
        // A key accepted on purpose replaces the old one.
        QVERIFY(first.remember(QStringLiteral("b:2"), QByteArray::fromHex(kHexA)));
        QCOMPARE(readAll(path), "a:1 " + kHexA + "\nb:2 " + kHexA + "\n");
    }

    // A write that cannot happen keeps the pin for this run and says why.
    void failedWriteKeepsThePinInMemory()
    {
        QTemporaryDir dir;
        QVERIFY(writeRaw(dir.filePath(QStringLiteral("file")), "x"));
        KnownServers store(dir.filePath(QStringLiteral("file/known-servers")));
        store.load();
        const platform::Result<> written = store.remember(QStringLiteral("a:1"), QByteArray::fromHex(kHexA));
        QVERIFY(!written);
        QVERIFY(written.error().contains(QStringLiteral("known-servers")));
        QCOMPARE(store.pinned(QStringLiteral("a:1")), QByteArray::fromHex(kHexA));
    }

    void aFileTooLargeGoesAsideWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("known-servers"));
        const QByteArray huge = "a:1 " + kHexA + "\n" + QByteArray(KnownServers::kMaxFileBytes, 'x');
        QVERIFY(writeRaw(path, huge));
        KnownServers store(path);
        store.load();
        QVERIFY(store.entries().isEmpty());
        QVERIFY(store.remember(QStringLiteral("b:2"), QByteArray::fromHex(kHexB)));
        QCOMPARE(readAll(asideName(path)), huge);
        QCOMPARE(readAll(path), "b:2 " + kHexB + "\n");
    }

    void defaultPathIsInTheDataHome()
    {
        QCOMPARE(KnownServers::defaultPath(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zarnik Client/known-servers"));
    }
};

QTEST_GUILESS_MAIN(TestKnownServers)
#include "tst_knownservers.moc"
