// Servers that misbehave without dying: nothing on the side port, a server that accepts and
// never speaks, and one that stops reading. The session and the window stay usable, what
// piles up for a peer that does not read stays bounded, and nothing typed is lost unsaid.
#include "HeadlessChat.h"
#include "LinkedNetwork.h"
#include "../ui/ClientFixture.h"

#include "protocol/Sending.h"
#include "wire/Codec.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>

#include <sys/socket.h>

namespace {

const QString kCaption = QStringLiteral("Zarnik Client|");

// A chat server that greets, takes the login reply and then reads nothing more: what the
// client writes piles up in the system's buffers and then in the client. Small receive
// buffers make that happen after a few hundred kilobytes rather than megabytes.
class DeafServer {
public:
    DeafServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Qt stops reading from the system once its own buffer is full.
                s->setReadBufferSize(4096);
                m_peers << s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (reading)
                        received += s->readAll();
                });
                s->write("#N");
                s->flush();
            }
        });
    }
    bool listen(const QString &address, quint16 port)
    {
        if (!m_server.listen(QHostAddress(address), port))
            return false;
        const int small = 4096;
        return ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small) == 0;
    }
    int connections() const { return int(m_peers.size()); }
    QTcpSocket *peer(int i) const { return m_peers.value(i); }

    bool reading = true;
    QByteArray received;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_peers;
};

QString bigText(int n, int bytes) { return QStringLiteral("письмо %1 ").arg(n) + QString(bytes, u'ж'); }

} // namespace

class TestSilentServers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sidePortRefusedIsReportedOnceAndTheChatGoesOn();
    void serverThatNeverSpeaks_data();
    void serverThatNeverSpeaks();
    void serverThatStopsReadingBoundsTheQueue();
    void disconnectEndsAlthoughThePeerTakesNothing();
    void windowStaysResponsiveAndKeepsTheText();
};

void TestSilentServers::sidePortRefusedIsReportedOnceAndTheChatGoesOn()
{
    HeadlessChat chat(QStringLiteral("127.0.93.1"), 24301);
    QVERIFY(chat.listen(false));
    QVERIFY(chat.logIn(QStringLiteral("Анна")));
    QVERIFY(chat.main.peer(0).units.first().startsWith(codec::encode(u"#NАнна|")));
    QTRY_COMPARE(chat.view.boxes, QStringList{kCaption + QStringLiteral("Второе соединение с сервером (порт %1): "
                                                                        "Сервер не отвечает: соединение отклонено (10061)")
                                                             .arg(ChatSession::sideConnectionPort)});

    // The main connection is untouched: units both ways, typing notices fall away unseen.
    chat.main.send(0, QStringLiteral("#MБоб;привет"));
    QTRY_VERIFY(chat.linesContain(QStringLiteral("Боб [")));
    chat.session.setPrivateBox(true);
    chat.session.inputChanged({QStringLiteral("б"), QStringLiteral("Боб"), 0});
    chat.session.sendMessage({QStringLiteral("б"), QStringLiteral("Боб"), 0});
    QVERIFY(chat.main.waitForUnits(0, 2));
    QCOMPARE(chat.main.peer(0).units.at(1), codec::encode(u"#PБоб;Анна;б"));
    QVERIFY(chat.session.mainConnection()->isOpen());
    QCOMPARE(chat.view.boxes.size(), 1);
}

void TestSilentServers::serverThatNeverSpeaks_data()
{
    QTest::addColumn<bool>("byShutdown");
    QTest::newRow("disconnect command") << false;
    QTest::newRow("window closing") << true;
}

void TestSilentServers::serverThatNeverSpeaks()
{
    QFETCH(bool, byShutdown);
    HeadlessChat chat(QStringLiteral("127.0.93.2"), 24302);
    chat.main.greeting.clear();
    QVERIFY(chat.listen());
    chat.view.answer = {true, chat.address, QString::number(chat.port), QStringLiteral("Анна")};
    chat.session.connectToServer();
    QVERIFY(chat.main.waitForConnections(1));
    QTRY_VERIFY(chat.session.mainConnection()->isOpen());
    QVERIFY(chat.side.waitForConnections(1));
    // Nobody asks for a login: the client says nothing and waits, and the user may leave.
    QVERIFY(!QTest::qWaitFor([&] { return !chat.main.peer(0).units.isEmpty(); }, 300));
    QVERIFY(chat.view.ui.disconnectEnabled);
    QElapsedTimer clock;
    clock.start();
    if (byShutdown)
        chat.session.closeForShutdown();
    else
        chat.session.disconnectFromServer();
    QTRY_COMPARE(chat.view.strips.last(), QStringLiteral("Разьединено"));
    QVERIFY(!chat.session.mainConnection()->isActive());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(chat.view.ui, (ConnectionUi{true, false, false, false}));
    QVERIFY(chat.main.peer(0).units.isEmpty());
    QVERIFY(chat.view.boxes.isEmpty());
}

void TestSilentServers::serverThatStopsReadingBoundsTheQueue()
{
    HeadlessChat chat(QStringLiteral("127.0.93.3"), 24303);
    DeafServer deaf;
    QVERIFY(deaf.listen(chat.address, chat.port));
    QVERIFY(chat.side.listen(chat.address, ChatSession::sideConnectionPort));
    chat.view.answer = {true, chat.address, QString::number(chat.port), QStringLiteral("Анна")};
    chat.session.connectToServer();
    QTRY_VERIFY(deaf.received.startsWith(codec::encode(u"#NАнна|")));
    deaf.reading = false;

    // Messages of 256 KB as fast as the user can press Enter: the first ones queue, the rest
    // are refused with the text left in the input box.
    ChatSocket &main = *chatSocketOf(*chat.session.mainConnection());
    const int kText = 256 * 1024;
    int accepted = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
        const int clearedBefore = chat.view.inputCleared;
        const qsizetype boxesBefore = chat.view.boxes.size();
        chat.session.sendMessage({bigText(i, kText), QString(), -1});
        if (chat.view.inputCleared > clearedBefore) {
            QCOMPARE(chat.view.boxes.size(), boxesBefore);
            QCOMPARE(refused, 0); // nothing gets through once the queue is full
            ++accepted;
        } else {
            QCOMPARE(chat.view.boxes.last(), kCaption + kBacklogRefusal.toString());
            ++refused;
        }
        QVERIFY(main.queuedBytes() <= ChatSocket::kMaxQueuedBytes + kText + 64);
    }
    QVERIFY2(accepted > 0 && refused > 0, qPrintable(QStringLiteral("%1 %2").arg(accepted).arg(refused)));

    // The peer takes nothing more, so the queue stays as it is, bounded, while the session
    // goes on reading and showing what the server says.
    QVERIFY(QTest::qWaitFor([&] { return main.queuedUnits() > 0 && deaf.peer(0)->bytesAvailable() == 4096; }, 10000));
    deaf.peer(0)->write(codec::encode(u"#MБоб;ты здесь?"));
    QTRY_VERIFY(chat.linesContain(QStringLiteral("ты здесь?")));
    QVERIFY(main.queuedBytes() <= ChatSocket::kMaxQueuedBytes + kText + 64);
    QVERIFY(main.queuedUnits() <= ChatSocket::kMaxQueuedUnits);

    // Small units are bounded by count: typing notices on a side connection nobody reads
    // (each change of the box in private mode sends one) fall away past the bound.
    chat.session.setPrivateBox(true);
    ChatSocket &side = *chatSocketOf(*chat.session.sideConnection());
    QTRY_VERIFY(side.isOpen());
    QPointer<QTcpSocket> sidePeer = chat.side.peer(0).socket;
    sidePeer->setReadBufferSize(1);
    chat.side.peer(0).units.clear();
    QObject::disconnect(sidePeer, &QTcpSocket::readyRead, nullptr, nullptr);
    for (int i = 0; i < 3 * ChatSocket::kMaxQueuedUnits; ++i)
        chat.session.inputChanged({QStringLiteral("т"), QStringLiteral("Боб"), 0});
    QVERIFY(side.queuedUnits() <= ChatSocket::kMaxQueuedUnits);
    QVERIFY(side.queuedUnits() >= ChatSocket::kMaxQueuedUnits - 1);
}

void TestSilentServers::disconnectEndsAlthoughThePeerTakesNothing()
{
    HeadlessChat chat(QStringLiteral("127.0.93.4"), 24304);
    DeafServer deaf;
    QVERIFY(deaf.listen(chat.address, chat.port));
    QVERIFY(chat.side.listen(chat.address, ChatSession::sideConnectionPort));
    chat.options.AutoConnect = true;
    chat.view.answer = {true, chat.address, QString::number(chat.port), QStringLiteral("Анна")};
    chat.session.connectToServer();
    QTRY_VERIFY(deaf.received.startsWith(codec::encode(u"#NАнна|")));
    deaf.reading = false;

    ChatSocket &main = *chatSocketOf(*chat.session.mainConnection());
    QStringList sent;
    for (int i = 0; i < 24; ++i) {
        const QString text = bigText(i, 256 * 1024);
        const int cleared = chat.view.inputCleared;
        chat.session.sendMessage({text, QString(), -1});
        if (chat.view.inputCleared > cleared)
            sent << text;
    }
    QVERIFY(QTest::qWaitFor([&] { return main.queuedUnits() > 1 && deaf.peer(0)->bytesAvailable() == 4096; }, 10000));

    // The close waits for units that keep leaving, and gives up on a peer that takes none.
    QElapsedTimer clock;
    clock.start();
    chat.session.disconnectFromServer();
    QVERIFY(QTest::qWaitFor([&] { return !main.isActive(); }, ChatSocket::kCloseStallMs + 3000));
    QVERIFY(clock.elapsed() >= ChatSocket::kCloseStallMs - 100);
    QTRY_COMPARE(chat.view.strips.last(), QStringLiteral("Разьединено"));

    // What never left is shown again, in order: the last messages the user sent.
    QStringList given;
    for (const QString &n : std::as_const(chat.view.notices))
        if (n.startsWith(QStringLiteral("local|") + kUnsentNotice.toString()))
            given << n.mid(6 + kUnsentNotice.size());
    QVERIFY(!given.isEmpty());
    QVERIFY(given.size() <= sent.size());
    QCOMPARE(given, sent.mid(sent.size() - given.size()));

    // Nothing is left behind that would keep automatic reconnection away.
    QVERIFY(!main.isSending());
    chat.session.autoConnectTick();
    QTRY_COMPARE(deaf.connections(), 2);
}

void TestSilentServers::windowStaysResponsiveAndKeepsTheText()
{
    const QString address = QStringLiteral("127.0.93.5");
    DeafServer deaf;
    QVERIFY(deaf.listen(address, 24305));
    ScriptedServer side;
    QVERIFY(side.listen(address, ClientFixture::sidePort()));
    ClientFixture f;
    f.options->checkBox(&Options::History)->setChecked(false);
    QTest::qWait(150); // the first ban check has run, as for any user
    f.connectTo(address, QStringLiteral("24305"), QStringLiteral("Анна"));
    QTRY_VERIFY(deaf.received.startsWith(codec::encode(u"#NАнна|")));
    deaf.reading = false;

    auto *input = control<QPlainTextEdit>(*f.w, "Edit1");
    auto *send = control<QPushButton>(*f.w, "Button1");
    QVERIFY(input && send);
    const QString text = QString(300 * 1024, u'ё');
    int refusals = 0;
    for (int i = 0; i < 30 && refusals == 0; ++i) {
        input->setPlainText(text + QString::number(i));
        send->click();
        refusals = int(f.boxes.count(kCaption + kBacklogRefusal.toString()));
        if (refusals == 0)
            QCOMPARE(input->toPlainText(), QString());
    }
    QCOMPARE(refusals, 1);
    QVERIFY(input->toPlainText().startsWith(text));

    // Typing goes on while the peer is stuck, and the window handles the server's units.
    input->clear();
    QTest::keyClicks(input, QStringLiteral("still typing"));
    QCOMPARE(input->toPlainText(), QStringLiteral("still typing"));
    deaf.peer(0)->write(codec::encode(u"#MБоб;слышно?"));
    auto *pane = control<QPlainTextEdit>(*f.w, "Memo1");
    QVERIFY(pane);
    QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("слышно?")));
    QVERIFY(f.w->session().mainConnection()->queuedBytes() <= ChatSocket::kMaxQueuedBytes + text.size() + 64);
}

QTEST_MAIN(TestSilentServers)
#include "tst_silentservers.moc"
