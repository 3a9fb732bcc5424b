// The entries servers of a cluster exchange through Redis: what is sent is read back as it
// was, and anything else that may be in Redis reads as nothing.
#include "cluster/ClusterMessage.h"

#include <QRandomGenerator>
#include <QtTest>

using cluster::Kind;
using cluster::Message;

// As libsodium writes one.
constexpr char kHash[] = "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$RdescudvJCsgt3ub+b+dWRWJTmaaJObG";

QByteArray accountEntry(const QByteArray &nick, const QByteArray &hash)
{
    return "Z1 ab 1 A" + QByteArray::number(nick.size()) + ':' + nick + QByteArray::number(hash.size()) + ':' + hash;
}

class TestClusterMessage : public QObject {
    Q_OBJECT

private:
    // Text with what breaks naive readers: separators of every kind, line breaks, digits and
    // colons that look like lengths, letters beyond one byte.
    static QString randomText(QRandomGenerator &random)
    {
        static const QString alphabet = QStringLiteral("ab:|;#\r\n 0123456789АяЁё€\t\\\"");
        QString text;
        const int length = int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            text += alphabet[int(random.bounded(alphabet.size()))];
        return text;
    }

private Q_SLOTS:
    void everyMessageReadsBackAsSent()
    {
        QRandomGenerator random(20270104);
        const Kind kinds[] = {Kind::Shown, Kind::Left, Kind::Public, Kind::Private, Kind::Typing, Kind::Control, Kind::Flooder, Kind::Account};
        for (int round = 0; round < 3000; ++round) {
            Message m;
            m.kind = kinds[random.bounded(int(std::size(kinds)))];
            m.origin = QString::number(random.generate64(), 16);
            m.seq = random.generate64();
            if (m.kind == Kind::Account) {
                m.fields << QStringLiteral("Анна") + randomText(random)
                         << (random.bounded(2) ? QString() : QString::fromLatin1(kHash));
            } else {
                for (int i = 0; i < cluster::fieldCount(m.kind); ++i)
                    m.fields << randomText(random);
            }
            const auto bytes = cluster::encode(m);
            QVERIFY(bytes);
            const auto back = cluster::parse(*bytes);
            QVERIFY2(back && *back == m, bytes->constData());
            // Cut anywhere, it is no message: a length never reads past what is there.
            const qsizetype cut = qsizetype(random.bounded(int(bytes->size())));
            QVERIFY2(!cluster::parse(QByteArrayView(*bytes).first(cut)), bytes->constData());
        }
    }

    void malformedEntriesReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no magic") << QByteArray("Z2 ab 1 L4:Anna");
        QTest::newRow("upper-case origin") << QByteArray("Z1 AB 1 L4:Anna");
        QTest::newRow("origin too long") << QByteArray("Z1 " + QByteArray(33, 'a') + " 1 L4:Anna");
        QTest::newRow("empty origin") << QByteArray("Z1  1 L4:Anna");
        QTest::newRow("seq with a sign") << QByteArray("Z1 ab +1 L4:Anna");
        QTest::newRow("seq with a leading zero") << QByteArray("Z1 ab 01 L4:Anna");
        QTest::newRow("seq beyond 64 bits") << QByteArray("Z1 ab 18446744073709551616 L4:Anna");
        QTest::newRow("unknown kind") << QByteArray("Z1 ab 1 Q4:Anna");
        QTest::newRow("no kind") << QByteArray("Z1 ab 1 ");
        QTest::newRow("a field too few") << QByteArray("Z1 ab 1 M4:Anna");
        QTest::newRow("a field too many") << QByteArray("Z1 ab 1 L4:Anna1:x");
        QTest::newRow("length past the end") << QByteArray("Z1 ab 1 L5:Anna");
        QTest::newRow("bytes after the last field") << QByteArray("Z1 ab 1 L4:Annax");
        QTest::newRow("length not a number") << QByteArray("Z1 ab 1 Lx:Anna");
        QTest::newRow("negative length") << QByteArray("Z1 ab 1 L-4:Anna");
        QTest::newRow("length beyond the bound") << QByteArray("Z1 ab 1 L999999:Anna");
        QTest::newRow("length with a leading zero") << QByteArray("Z1 ab 1 L04:Anna");
        // What a server would keep as a registration: an Argon2id string and nothing else.
        QTest::newRow("account without a nick") << accountEntry("", kHash);
        QTest::newRow("account with a password") << accountEntry("Anna", "тайна-1|x");
        QTest::newRow("account with another hash") << accountEntry("Anna", "$argon2i$v=19$m=65536,t=2,p=1$c29tZQ$RdescudvJCsg");
        QTest::newRow("account with an old Argon2id") << accountEntry("Anna", "$argon2id$v=16$m=65536,t=2,p=1$c29tZQ$Rdes");
        QTest::newRow("account hash with a space") << accountEntry("Anna", QByteArray(kHash).replace(',', ' '));
        QTest::newRow("account hash with a line break") << accountEntry("Anna", QByteArray(kHash) + '\n');
        QTest::newRow("account hash beyond the bound") << accountEntry("Anna", kHash + QByteArray(cluster::kMaxHashBytes, 'a'));
        QTest::newRow("account with a field too few") << QByteArray("Z1 ab 1 A4:Anna");
    }
    void malformedEntriesReadAsNothing()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!cluster::parse(bytes));
    }

    void nothingMalformedIsSent()
    {
        QVERIFY(!cluster::encode({Kind::Left, QStringLiteral("ab"), 1, {}}));
        QVERIFY(!cluster::encode({Kind::Left, QStringLiteral("AB"), 1, {QStringLiteral("Anna")}}));
        QVERIFY(!cluster::encode({Kind::Left, QString(), 1, {QStringLiteral("Anna")}}));
        QVERIFY(!cluster::encode({Kind::Left, QStringLiteral("ab"), 1, {QString(cluster::kMaxFieldBytes / 2 + 1, QChar(0x0416))}}));
        QVERIFY(cluster::encode({Kind::Left, QStringLiteral("ab"), 1, {QString(cluster::kMaxFieldBytes / 2, QChar(0x0416))}}));
        QVERIFY(!cluster::encode({Kind::Account, QStringLiteral("ab"), 1, {QStringLiteral("Anna"), QStringLiteral("тайна-1|x")}}));
        QVERIFY(cluster::encode({Kind::Account, QStringLiteral("ab"), 1, {QStringLiteral("Anna"), QString::fromLatin1(kHash)}}));
        QVERIFY(cluster::encode({Kind::Account, QStringLiteral("ab"), 1, {QStringLiteral("Anna"), QString()}}));
    }

    void listedFieldsReadBack()
    {
        const QStringList fields{QStringLiteral("Анна"), QStringLiteral("Онлайн"), QStringLiteral("Нет"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("1.7.7"), QStringLiteral("3 мин"), QStringLiteral("0")};
        QCOMPARE(cluster::parseFields(cluster::encodeFields(fields), 7), fields);
        QVERIFY(!cluster::parseFields(cluster::encodeFields(fields), 6));
        QVERIFY(!cluster::parseFields(cluster::encodeFields(fields).chopped(1), 7));
    }
};

QTEST_MAIN(TestClusterMessage)
#include "tst_clustermessage.moc"
