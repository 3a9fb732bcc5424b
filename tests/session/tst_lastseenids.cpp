// The file of the last ids seen: what a damaged file still gives, and writes that keep what
// another copy of the program wrote.
#include "session/LastSeenIds.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

class TestLastSeenIds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsWhatIsOfItsShape_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<quint64>("store");
        QTest::addColumn<quint64>("id");
        QTest::newRow("plain") << QByteArray("chat.example.org:2019 7 42\n") << quint64(7) << quint64(42);
        QTest::newRow("host in capitals") << QByteArray("CHAT.example.org:2019 7 42\n") << quint64(7) << quint64(42);
        QTest::newRow("first line counts") << QByteArray("chat.example.org:2019 1 2\nchat.example.org:2019 3 4\n")
                                           << quint64(1) << quint64(2);
        QTest::newRow("damaged line passed over")
            << QByteArray("chat.example.org:2019 x 5\n\x01\xff garbage\nchat.example.org:2019 3 9") << quint64(3) << quint64(9);
        QTest::newRow("leading zero") << QByteArray("chat.example.org:2019 07 42\n") << quint64(0) << quint64(0);
        QTest::newRow("past 2^64") << QByteArray("chat.example.org:2019 1 18446744073709551616\n") << quint64(0) << quint64(0);
        QTest::newRow("extra field") << QByteArray("chat.example.org:2019 1 2 3\n") << quint64(0) << quint64(0);
        QTest::newRow("empty") << QByteArray() << quint64(0) << quint64(0);
    }
    void readsWhatIsOfItsShape()
    {
        QFETCH(QByteArray, content);
        QFETCH(quint64, store);
        QFETCH(quint64, id);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"last-seen"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        LastSeenIds ids(path);
        ids.load();
        QCOMPARE(ids.seen(u"chat.example.org:2019"_s), (LastSeenIds::Seen{store, id}));
    }

    void oversizedFileIsNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"last-seen"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("chat.example.org:2019 1 2\n");
        f.write(QByteArray(LastSeenIds::kMaxFileBytes, 'x'));
        f.close();
        LastSeenIds ids(path);
        ids.load();
        QCOMPARE(ids.seen(u"chat.example.org:2019"_s), LastSeenIds::Seen{});
    }

    // Two copies of the program, each with a server of its own: neither loses the other's.
    void writesKeepTheOtherCopysServers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"sub/last-seen"_s);
        LastSeenIds one(path), two(path);
        QVERIFY(bool(one.remember(u"a.example:2019"_s, {1, 10})));
        QVERIFY(bool(two.remember(u"b.example:2019"_s, {2, 20})));
        QVERIFY(bool(one.remember(u"a.example:2019"_s, {1, 11})));
        LastSeenIds read(path);
        read.load();
        QCOMPARE(read.seen(u"a.example:2019"_s), (LastSeenIds::Seen{1, 11}));
        QCOMPARE(read.seen(u"b.example:2019"_s), (LastSeenIds::Seen{2, 20}));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }
};

QTEST_GUILESS_MAIN(TestLastSeenIds)
#include "tst_lastseenids.moc"
