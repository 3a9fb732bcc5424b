#include "net/AddressText.h"

#include <QTest>

// Addresses read as text, as the program reads them before any socket exists.
class TestAddressText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ipv4_data();
    void ipv4();
    void loopback_data();
    void loopback();
};

void TestAddressText::ipv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("dotted") << "192.168.1.20" << true << quint32(0xC0A80114);
    QTest::newRow("any") << "0.0.0.0" << true << quint32(0);
    QTest::newRow("highest") << "255.255.255.255" << true << quint32(0xFFFFFFFF);
    QTest::newRow("empty") << "" << false << quint32(0);
    QTest::newRow("three parts") << "10.0.1" << false << quint32(0);
    QTest::newRow("part too big") << "10.0.0.256" << false << quint32(0);
    QTest::newRow("trailing text") << "10.0.0.1 x" << false << quint32(0);
    QTest::newRow("a name") << "localhost" << false << quint32(0);
    QTest::newRow("IPv6") << "::1" << false << quint32(0);
    QTest::newRow("not Latin") << "१०.०.०.१" << false << quint32(0);
}

void TestAddressText::ipv4()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint32, value);
    bool parsed = !ok;
    QCOMPARE(net::ipv4FromText(text, &parsed), value);
    QCOMPARE(parsed, ok);
}

void TestAddressText::loopback_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("anywhere in 127/8") << "127.200.3.4" << true;
    QTest::newRow("next to it") << "128.0.0.1" << false;
    QTest::newRow("below it") << "126.255.255.255" << false;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    QTest::newRow("IPv6 any") << "::" << false;
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true;
    QTest::newRow("mapped other") << "::ffff:10.0.0.1" << false;
    QTest::newRow("compatible, not mapped") << "::127.0.0.1" << false;
    QTest::newRow("a name is not an address") << "localhost" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAddressText::loopback()
{
    QFETCH(QString, text);
    QFETCH(bool, loopback);
    QCOMPARE(net::isLoopbackText(text), loopback);
}

QTEST_MAIN(TestAddressText)
#include "tst_addresstext.moc"
