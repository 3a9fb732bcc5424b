// Hundreds of random and hostile units from a scripted server, on both connections, into a
// headless session and into the whole window offscreen: no crash, no hang, every well-formed
// message among them shown once and in order, and the session still answers and sends after.
// Every run is seeded; a failure names the seed and the unit.
#include "HeadlessChat.h"
#include "LinkedNetwork.h"
#include "HostileUnits.h"
#include "../ui/ClientFixture.h"

#include "roster/RosterModel.h"
#include "ui/ConversationLog.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QPlainTextEdit>

#include <sys/ioctl.h>

namespace {

constexpr int kUnits = 320;

// Handles events until `done` holds, waking at every event rather than polling: hundreds of
// units each wait for their read, and a poll's pause each time would add seconds. A ticking
// timer makes sure a wake comes even when nothing else happens.
bool handleEventsUntil(const std::function<bool()> &done, int ms)
{
    QTimer tick;
    tick.start(20);
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Writes units to one connection of the client as reads of their own: the next one goes only
// once the client has taken the last one whole, so that none merges with its neighbour.
class Feeder {
public:
    Feeder(QTcpSocket *server, ChatSocket &client)
        : m_server(server), m_client(client), m_socket(client.findChild<QTcpSocket *>())
    {
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] { ++m_reads; });
    }
    bool feed(const QByteArray &unit)
    {
        if (unit.isEmpty())
            return true;
        const int before = m_reads;
        m_server->write(unit);
        m_server->flush();
        return handleEventsUntil([&] {
            int unread = 0;
            ::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &unread);
            return m_server->bytesToWrite() == 0 && m_reads > before && unread == 0 && m_socket->bytesAvailable() == 0
                   && !m_client.isJoiningList();
        },
                                 10000);
    }

private:
    QPointer<QTcpSocket> m_server;
    ChatSocket &m_client;
    QTcpSocket *m_socket;
    int m_reads = 0;
};

// Feeds the units of one seed and returns the markers of the messages among them; each is
// to be `shown` soon after its unit (a pane may trim it away later: a long line wraps into
// many rows, and the pane keeps a number of rows).
QStringList feedHostileUnits(quint32 seed, const QString &nick, Feeder &main, Feeder &side, bool mayQuit,
                             const std::function<bool(const QString &)> &shown)
{
    HostileUnits units(seed, nick);
    QStringList markers;
    for (int i = 0; i < kUnits; ++i) {
        HostileUnits::Unit unit = units.nextMain(mayQuit);
        if (i == kUnits / 3)
            unit = {units.userList(20000)}; // several megabytes, joined from many reads
        const QByteArray where = "seed " + QByteArray::number(seed) + ", unit " + QByteArray::number(i);
        if (!main.feed(unit.bytes)) {
            qWarning("%s not taken: %s", where.constData(), unit.bytes.left(200).toHex().constData());
            return {};
        }
        if (!unit.marker.isEmpty()) {
            if (!handleEventsUntil([&] { return shown(unit.marker + u' '); }, 5000)) {
                qWarning("%s: %s not shown", where.constData(), qPrintable(unit.marker));
                return {};
            }
            markers << unit.marker;
        }
        if (i % 4 == 0 && !side.feed(units.nextSide())) {
            qWarning("%s: side unit not taken", where.constData());
            return {};
        }
    }
    // The ban, if any came, is lifted, so that the user may write again.
    main.feed("UnBan");
    return markers;
}

// Each marker once, in order, in `shown`.
bool shownOnceInOrder(const QStringList &markers, const QString &shown)
{
    qsizetype from = 0;
    for (const QString &m : markers) {
        const QString needle = m + u' ';
        const qsizetype at = shown.indexOf(needle, from);
        if (at < 0 || shown.indexOf(needle, at + 1) >= 0) {
            qWarning("%s %s", qPrintable(m), at < 0 ? "missing or out of order" : "shown twice");
            return false;
        }
        from = at + needle.size();
    }
    return true;
}

} // namespace

class TestHostileUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionSurvives_data();
    void sessionSurvives();
    void windowSurvives();
    void chatLinksOpenOnlyWebAddresses();
};

// Stands in for the desktop's handlers: records what a click would have opened.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url.toString(); }
};

void TestHostileUnits::sessionSurvives_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 20240613") << 20240613u;
}

void TestHostileUnits::sessionSurvives()
{
    QFETCH(quint32, seed);
    const QString nick = QStringLiteral("Анна");
    HeadlessChat chat(QStringLiteral("127.0.91.1"), 24601);
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(nick));
    QVERIFY(chat.side.waitForConnections(1));
    QTRY_VERIFY(chat.session.sideConnection()->isOpen());
    Feeder main(chat.main.peer(0).socket, *chatSocketOf(*chat.session.mainConnection()));
    Feeder side(chat.side.peer(0).socket, *chatSocketOf(*chat.session.sideConnection()));

    const auto shown = [&](const QString &text) { return chat.linesContain(text); };
    const QStringList markers = feedHostileUnits(seed, nick, main, side, true, shown);
    QVERIFY(markers.size() > 20);
    QVERIFY(shownOnceInOrder(markers, chat.view.lines.join(u'\n')));

    // Still in the chat: it answers the server and sends what the user writes.
    QVERIFY(chat.session.mainConnection()->isOpen());
    QVERIFY(chat.session.sideConnection()->isOpen());
    const qsizetype before = chat.main.peer(0).units.size();
    QVERIFY(main.feed("#V"));
    chat.session.setPrivateBox(false);
    chat.session.sendMessage({QStringLiteral("после бури"), QString(), -1});
    // The lifted ban is reported first ("#Q"), in its turn.
    QTRY_VERIFY(chat.main.peer(0).units.mid(before).contains("#R1.7.7"));
    QTRY_VERIFY(chat.main.peer(0).units.mid(before).contains(codec::encode(u"#MАнна;после бури")));
}

void TestHostileUnits::windowSurvives()
{
    const QString nick = QStringLiteral("Анна");
    const QString address = QStringLiteral("127.0.96.2");
    ScriptedChat chat;
    QVERIFY(chat.listen(address, 24602));
    ClientFixture f;
    f.options->numberField(&Options::CountMessages)->setValue(5000); // every line stays in the pane
    QVERIFY(logIn(f, chat, address, 24602, nick));
    QVERIFY(chat.side.waitForConnections(1));
    QTRY_VERIFY(f.w->session().sideConnection()->isOpen());
    Feeder main(chat.main.peer(0).socket, *chatSocketOf(*f.w->session().mainConnection()));
    Feeder side(chat.side.peer(0).socket, *chatSocketOf(*f.w->session().sideConnection()));

    // "#E" would end the test's own event loop: the window's quit has a test of its own.
    auto *pane = control<QPlainTextEdit>(*f.w, "Memo1");
    const auto shown = [&](const QString &text) { return pane->toPlainText().contains(text); };
    const QStringList markers = feedHostileUnits(7, nick, main, side, false, shown);
    QVERIFY(markers.size() > 20);

    // The window still works: a list is shown, and the user writes and sends.
    QVERIFY(main.feed(codec::encode(u"#UАнна|Онлайн|Нет|127.0.0.1|1.7.7|1 мин|0|;Боб|Отошёл|Нет|127.0.0.2|1.7.7|2 мин|0|;")));
    QTRY_COMPARE(f.w->session().roster().rowCount(), 2);
    auto *input = control<QPlainTextEdit>(*f.w, "Edit1");
    input->setPlainText(QStringLiteral("после бури"));
    const qsizetype before = chat.main.peer(0).units.size();
    control<QPushButton>(*f.w, "Button1")->click();
    QTRY_VERIFY(chat.main.peer(0).units.mid(before).contains(codec::encode(u"#MАнна;после бури")));
    QCOMPARE(input->toPlainText(), QString());
}

void TestHostileUnits::chatLinksOpenOnlyWebAddresses()
{
    ClientFixture f;
    LinkRecorder desktop;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                              QStringLiteral("mailto"), QStringLiteral("file"), QStringLiteral("www.a")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    auto *pane = f.w->findChild<ConversationLog *>(QStringLiteral("Memo1"));
    QVERIFY(pane);
    // What a hostile chat line can put under the user's mouse.
    for (const char *link : {"www.a:b", "www.evil.example@file:/etc/passwd", "file:///etc/passwd",
                             "mailto:a@b.example?attach=/etc/passwd&subject=hi", "javascript:alert(1)",
                             "http://trusted.example@evil.example/", "www.example.org/путь", "https://example.org/"})
        Q_EMIT pane->linkActivated(QString::fromUtf8(link));
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(desktop.opened, (QStringList{QStringLiteral("mailto:a@b.example?subject=hi"),
                                          QStringLiteral("http://www.example.org/путь"),
                                          QStringLiteral("https://example.org/")}));
}

QTEST_MAIN(TestHostileUnits)
#include "tst_hostileunits.moc"
