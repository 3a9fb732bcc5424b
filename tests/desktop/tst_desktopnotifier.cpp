// Desktop notifications against a notification service on a bus of the test's own: a real
// dbus-daemon that starts no service of the system's, the service a QObject on a second
// connection to it.
#include "PrivateBus.h"

#include "desktop/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using platform::DesktopNotifier;

namespace {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

} // namespace

// org.freedesktop.Notifications as a desktop offers it, recording what it is asked.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities{u"body"_s, u"actions"_s};
    QList<NotifyCall> calls;
    QList<uint> closed;
    uint nextId = 41;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls << NotifyCall{appName, replacesId, appIcon, summary, body, actions, hints, timeout};
        return replacesId != 0 ? replacesId : ++nextId;
    }
    void CloseNotification(uint id) { closed << id; }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

class TestDesktopNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void notificationCarriesTheTextsAndThePicture_data();
    void notificationCarriesTheTextsAndThePicture();
    void aNewNotificationTakesThePlaceOfTheShownOne();
    void aMessageWhileTheFirstIsOnItsWayWaitsAndReplacesIt();
    void onlyTheServiceClickingTheOwnNotificationCounts_data();
    void onlyTheServiceClickingTheOwnNotificationCounts();
    void withdrawClosesTheShownNotification();
    void withoutAServiceTheCallerIsTold();

private:
    QDBusConnection connection(const QString &name);
    void removeService();

    PrivateBus m_bus;
    int m_connections = 0;
    std::unique_ptr<FakeNotificationService> m_service;
    std::unique_ptr<QDBusConnection> m_serviceBus;
};

void TestDesktopNotifier::initTestCase()
{
    if (!m_bus.start()) {
        if (m_bus.notInstalled())
            QSKIP("dbus-daemon is not installed");
        QFAIL(qPrintable(m_bus.error()));
    }
    // Nothing on the bus answers for the service until a test registers it: a bus that
    // started a desktop's notification daemon would have it here.
    QDBusConnection probe = connection(u"probe"_s);
    QVERIFY(probe.isConnected());
    QVERIFY(!probe.interface()->isServiceRegistered(DesktopNotifier::kService).value());
    const QDBusMessage start = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                              u"org.freedesktop.DBus"_s, u"StartServiceByName"_s)
                               << DesktopNotifier::kService << 0u;
    QCOMPARE(probe.call(start).type(), QDBusMessage::ErrorMessage);
    QDBusConnection::disconnectFromBus(probe.name());
}

void TestDesktopNotifier::cleanupTestCase()
{
    removeService();
    m_bus.stop();
}

QDBusConnection TestDesktopNotifier::connection(const QString &name)
{
    const QString unique = name + QString::number(++m_connections);
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), unique);
    return bus;
}

void TestDesktopNotifier::init()
{
    m_service = std::make_unique<FakeNotificationService>();
    m_serviceBus = std::make_unique<QDBusConnection>(connection(u"service"_s));
    QVERIFY(m_serviceBus->isConnected());
    QVERIFY(m_serviceBus->registerObject(DesktopNotifier::kPath, m_service.get(),
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(m_serviceBus->registerService(DesktopNotifier::kService));
}

void TestDesktopNotifier::cleanup() { removeService(); }

// Also after a test that removed the service itself, and after an init() that failed half-way.
void TestDesktopNotifier::removeService()
{
    if (m_serviceBus) {
        m_serviceBus->unregisterService(DesktopNotifier::kService);
        m_serviceBus->unregisterObject(DesktopNotifier::kPath);
        QDBusConnection::disconnectFromBus(m_serviceBus->name());
        m_serviceBus.reset();
    }
    m_service.reset();
}

void TestDesktopNotifier::notificationCarriesTheTextsAndThePicture_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sent");

    const QStringList plain{u"body"_s, u"actions"_s};
    const QStringList markup{u"body"_s, u"actions"_s, u"body-markup"_s};
    QTest::newRow("plain service") << plain << u"<b>жирный</b> & \"так\""_s << u"<b>жирный</b> & \"так\""_s;
    QTest::newRow("markup service: shown as typed") << markup << u"<b>жирный</b> & \"так\""_s
                                                    << u"&lt;b&gt;жирный&lt;/b&gt; &amp; &quot;так&quot;"_s;
    QTest::newRow("markup service, a link tag") << markup << u"<a href=\"file:///etc\">x</a>"_s
                                                << u"&lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt;"_s;
}

void TestDesktopNotifier::notificationCarriesTheTextsAndThePicture()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, sent);
    m_service->capabilities = capabilities;
    DesktopNotifier notifier(connection(u"client"_s));
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30, 255));
    notifier.setPicture(picture);

    notifier.notify(u"Анна"_s, body);
    QTRY_COMPARE(m_service->calls.size(), 1);
    const NotifyCall &call = m_service->calls.first();
    QCOMPARE(call.appName, u"Zarnik Client"_s);
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, u"zarnik-client"_s);
    // The summary is plain text by the protocol, in every service.
    QCOMPARE(call.summary, u"Анна"_s);
    QCOMPARE(call.body, sent);
    QCOMPARE(call.actions, (QStringList{u"default"_s, u"Показать"_s}));
    QCOMPARE(call.hints.value(u"category"_s).toString(), u"im.received"_s);
    QCOMPARE(call.hints.value(u"desktop-entry"_s).toString(), u"zarnik-client"_s);
    QCOMPARE(call.timeout, -1);

    const QDBusArgument image = call.hints.value(u"image-data"_s).value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    image.beginStructure();
    image >> width >> height >> stride >> alpha >> bits >> channels >> data;
    image.endStructure();
    QCOMPARE(width, 96);
    QCOMPARE(height, 96);
    QCOMPARE(stride, 96 * 4);
    QVERIFY(alpha);
    QCOMPARE(bits, 8);
    QCOMPARE(channels, 4);
    QCOMPARE(data.size(), 96 * 96 * 4);
    // RGBA, in that order.
    QCOMPARE(QByteArray(data.constData(), 4), QByteArray("\x0a\x14\x1e\xff", 4));
    QTRY_COMPARE(notifier.shownId(), 42u);
}

void TestDesktopNotifier::aNewNotificationTakesThePlaceOfTheShownOne()
{
    DesktopNotifier notifier(connection(u"client"_s));
    notifier.notify(u"Анна"_s, u"раз"_s);
    QTRY_COMPARE(notifier.shownId(), 42u);
    notifier.notify(u"Борис"_s, u"два"_s);
    QTRY_COMPARE(m_service->calls.size(), 2);
    QCOMPARE(m_service->calls.at(1).replacesId, 42u);
    QCOMPARE(m_service->calls.at(1).summary, u"Борис"_s);

    // Once the desktop has closed it, the next one is a notification of its own.
    Q_EMIT m_service->NotificationClosed(42, 2);
    QTRY_COMPARE(notifier.shownId(), 0u);
    notifier.notify(u"Вера"_s, u"три"_s);
    QTRY_COMPARE(m_service->calls.size(), 3);
    QCOMPARE(m_service->calls.at(2).replacesId, 0u);
    QTRY_COMPARE(notifier.shownId(), 43u);
}

void TestDesktopNotifier::aMessageWhileTheFirstIsOnItsWayWaitsAndReplacesIt()
{
    DesktopNotifier notifier(connection(u"client"_s));
    // Three before the service has told what it can: only the last is shown.
    notifier.notify(u"Анна"_s, u"раз"_s);
    notifier.notify(u"Борис"_s, u"два"_s);
    notifier.notify(u"Вера"_s, u"три"_s);
    QTRY_COMPARE(notifier.shownId(), 42u);
    QCOMPARE(m_service->calls.size(), 1);
    QCOMPARE(m_service->calls.at(0).summary, u"Вера"_s);

    // One on its way and one behind it: the second waits for the first's id and takes its
    // place, so that two messages never make two notifications.
    notifier.notify(u"Глеб"_s, u"четыре"_s);
    notifier.notify(u"Дина"_s, u"пять"_s);
    QTRY_COMPARE(m_service->calls.size(), 3);
    QCOMPARE(m_service->calls.at(1).summary, u"Глеб"_s);
    QCOMPARE(m_service->calls.at(1).replacesId, 42u);
    QCOMPARE(m_service->calls.at(2).summary, u"Дина"_s);
    QCOMPARE(m_service->calls.at(2).replacesId, 42u);
    QTRY_COMPARE(notifier.shownId(), 42u);
}

void TestDesktopNotifier::onlyTheServiceClickingTheOwnNotificationCounts_data()
{
    QTest::addColumn<bool>("fromService");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("clicked");
    QTest::newRow("own notification clicked") << true << 42u << u"default"_s << true;
    QTest::newRow("another program's notification") << true << 7u << u"default"_s << false;
    QTest::newRow("another action") << true << 42u << u"reply"_s << false;
    QTest::newRow("a peer that is not the service") << false << 42u << u"default"_s << false;
}

void TestDesktopNotifier::onlyTheServiceClickingTheOwnNotificationCounts()
{
    QFETCH(bool, fromService);
    QFETCH(uint, id);
    QFETCH(QString, action);
    QFETCH(bool, clicked);
    DesktopNotifier notifier(connection(u"client"_s));
    QSignalSpy clicks(&notifier, &DesktopNotifier::clicked);
    notifier.notify(u"Анна"_s, u"привет"_s);
    QTRY_COMPARE(notifier.shownId(), 42u);

    QDBusMessage signal = QDBusMessage::createSignal(DesktopNotifier::kPath, DesktopNotifier::kInterface, u"ActionInvoked"_s);
    signal << id << action;
    QDBusConnection impostor = connection(u"impostor"_s);
    QDBusConnection &sender = fromService ? *m_serviceBus : impostor;
    QVERIFY(sender.send(signal));
    // A call answered by the bus comes after the signal, so the bus has routed it; the
    // service's closing signal sent next then reaches the notifier after it.
    QVERIFY(sender.interface()->isServiceRegistered(DesktopNotifier::kService).value());
    QDBusMessage mark = QDBusMessage::createSignal(DesktopNotifier::kPath, DesktopNotifier::kInterface, u"NotificationClosed"_s);
    mark << 42u << 2u;
    QVERIFY(m_serviceBus->send(mark));
    QTRY_COMPARE(notifier.shownId(), 0u);
    QCOMPARE(clicks.size(), clicked ? 1 : 0);
}

void TestDesktopNotifier::withdrawClosesTheShownNotification()
{
    DesktopNotifier notifier(connection(u"client"_s));
    notifier.withdraw(); // nothing shown: nothing asked
    notifier.notify(u"Анна"_s, u"привет"_s);
    QTRY_COMPARE(notifier.shownId(), 42u);
    notifier.withdraw();
    QTRY_COMPARE(m_service->closed, QList<uint>{42u});
    QCOMPARE(notifier.shownId(), 0u);

    // Withdrawn while still on its way: closed as soon as its id is known.
    notifier.notify(u"Борис"_s, u"ещё"_s);
    notifier.withdraw();
    QTRY_COMPARE(m_service->closed, (QList<uint>{42u, 43u}));
    QCOMPARE(m_service->calls.size(), 2);
}

void TestDesktopNotifier::withoutAServiceTheCallerIsTold()
{
    removeService(); // the bus without the service
    {
        DesktopNotifier notifier(connection(u"client"_s));
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        notifier.notify(u"Анна"_s, u"привет"_s);
        QTRY_COMPARE(unavailable.size(), 1);
        QCOMPARE(unavailable.at(0).at(0).toString(), u"Анна"_s);
        QCOMPARE(unavailable.at(0).at(1).toString(), u"привет"_s);
    }
    {
        // No bus at all.
        DesktopNotifier notifier(QDBusConnection::connectToBus(m_bus.deadAddress(), u"nobus"_s));
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        notifier.notify(u"Анна"_s, u"привет"_s);
        QCOMPARE(unavailable.size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
