#include "HeadlessClient.h"
#include "../e2e/ServerProcess.h"

#include "net/Factory.h"
#include "roster/RosterModel.h"
#include "session/ChatSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <unistd.h>

namespace {

QString moduleBesideProgram() { return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(net::kModuleFile)); }

QString objectHolding(const void *address)
{
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fname ? QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName() : QString();
}

} // namespace

// The network side as the client gets it: a module from the program folder, loaded by path.
class TestNetModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void chatThroughTheModule();
    void moduleThatDoesNotLoad_data();
    void moduleThatDoesNotLoad();
};

void TestNetModule::initTestCase()
{
    ChatSession::sideConnectionPort = geteuid() == 0 ? 911 : 24911;
}

// The other tests of this program run on the linked-in network side.
void TestNetModule::cleanup() { net::useFactory(zarnik_net_factory()); }

void TestNetModule::chatThroughTheModule()
{
    const platform::Result<> loaded = net::loadModule(moduleBesideProgram());
    QVERIFY2(loaded, qPrintable(loaded.error()));
    QVERIFY(net::factory() != zarnik_net_factory());
    QCOMPARE(objectHolding(net::factory()), QString::fromLatin1(net::kModuleFile));

    const QString address = QStringLiteral("127.0.86.1");
    ServerProcess server(address, 24170, ChatSession::sideConnectionPort, 24171);
    QVERIFY2(server.waitReady(), server.output().constData());
    HeadlessClient anna, bob;
    anna.connectTo(address, 24170, QStringLiteral("Анна"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 1, 5000);
    bob.connectTo(address, 24170, QStringLiteral("Bob"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 2, 5000);
    QTRY_VERIFY(bob.session.sideConnection()->isOpen());
    anna.session.sendMessage({QStringLiteral("привет через модуль"), QString(), -1});
    QTRY_VERIFY_WITH_TIMEOUT(bob.linesContain(QStringLiteral("привет через модуль")), 5000);
    QCOMPARE(bob.view.strips.last(), QStringLiteral("Соединение выполнено"));

    bob.session.disconnectFromServer();
    QTRY_COMPARE(bob.view.strips.last(), QStringLiteral("Разьединено"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.session.roster().rowCount(), 1, 5000);
}

void TestNetModule::moduleThatDoesNotLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("said");
    static QTemporaryDir scratch;
    const QString notElf = scratch.filePath(QString::fromLatin1(net::kModuleFile));
    QFile f(notElf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a shared object\n");
    f.close();
    Dl_info core{};
    QVERIFY(dladdr(reinterpret_cast<const void *>(&qVersion), &core));

    QTest::newRow("no file") << QStringLiteral("/nonexistent/libzarnik_net.so")
                             << QStringLiteral("Не удалось загрузить сетевой модуль: /nonexistent/libzarnik_net.so");
    QTest::newRow("not a shared object") << notElf << QStringLiteral("Не удалось загрузить сетевой модуль: ") + notElf;
    QTest::newRow("another library") << QString::fromLocal8Bit(core.dli_fname)
                                     << QStringLiteral("Сетевой модуль %1 повреждён: в нём нет точки входа zarnik_net_factory")
                                            .arg(QString::fromLocal8Bit(core.dli_fname));
}

// Said in words, in the chat and on the status strip, and the program goes on.
void TestNetModule::moduleThatDoesNotLoad()
{
    QFETCH(QString, path);
    QFETCH(QString, said);
    const QString error = net::loadModule(path).error();
    QVERIFY2(error.startsWith(said), qPrintable(error));
    QVERIFY(!net::factory());
    QCOMPARE(net::moduleError(), error);

    HeadlessClient c;
    c.connectTo(QStringLiteral("127.0.86.9"), 24179, QStringLiteral("Анна"));
    QCOMPARE(c.view.strip.text, error);
    QVERIFY(c.noticesContain(QStringLiteral("local|Zarnik Client> ") + error));
    QVERIFY(!c.session.mainConnection()->isOpen() && !c.session.mainConnection()->isActive());

    // The file transfer says it once and stays out of the way.
    c.session.fileTransfer().openPanelForSelectedUser();
    c.session.fileTransfer().openPanelForSelectedUser();
    QCOMPARE(c.view.notices.count(QStringLiteral("local|Zarnik Client> ") + error), 2);
    QVERIFY(!c.session.fileTransfer().sending());

    // A second try after the module is back works as ever.
    net::useFactory(zarnik_net_factory());
    c.connectTo(QStringLiteral("127.0.86.9"), 24179, QStringLiteral("Анна"));
    QTRY_VERIFY(c.view.strip.text.startsWith(QStringLiteral("Ошибка подключения (")));
}

QTEST_MAIN(TestNetModule)
#include "tst_netmodule.moc"
