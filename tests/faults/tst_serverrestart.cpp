// The reference server killed (SIGKILL) in the middle of a session and started again, with
// the whole window offscreen: automatic reconnection brings the user back, the text in the
// input box stays where it was, and the history file is whole after every loss.
#include "../e2e/ServerProcess.h"
#include "../ui/ClientFixture.h"

#include "conversation/HistoryName.h"
#include "history/HistoryFile.h"
#include "platform/ProgramFolder.h"
#include "roster/RosterModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

const QString kAddress = QStringLiteral("127.0.140.1");
constexpr quint16 kPort = 24401;
constexpr quint16 kAdminPort = 24402;

std::unique_ptr<ServerProcess> startServer()
{
    auto server = std::make_unique<ServerProcess>(kAddress, kPort, ClientFixture::sidePort(), kAdminPort);
    if (!server->waitReady())
        qWarning("%s", server->output().constData());
    return server;
}

} // namespace

class TestServerRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedServerComesBackWithNothingLost();
};

void TestServerRestart::killedServerComesBackWithNothingLost()
{
    const QString nick = QStringLiteral("Стойкая");
    const QString history = platform::writableFile(QStringLiteral("History/") + historyFileName(nick));
    QFile::remove(history);
    auto server = startServer();
    QVERIFY(server);

    ClientFixture f;
    f.options->checkBox(&Options::AutoConnect)->setChecked(true); // "Держать связь"
    f.options->checkBox(&Options::History)->setChecked(true);     // "Сохранять историю"
    // Nothing to reconnect to yet: the reconnect timer waits for a first connect.
    QVERIFY(!f.w->session().autoConnectTimer().isActive());
    f.connectTo(kAddress, QString::number(kPort), nick);
    const auto loggedIn = [&] {
        return f.w->session().mainConnection()->isOpen() && f.w->session().roster().rowCount() == 1;
    };
    QVERIFY(QTest::qWaitFor(loggedIn, 5000));

    auto *input = control<QPlainTextEdit>(*f.w, "Edit1");
    auto *send = control<QPushButton>(*f.w, "Button1");
    auto *pane = control<QPlainTextEdit>(*f.w, "Memo1");
    auto *status = control<QLabel>(*f.w, "LabelStatus");
    QVERIFY(input && send && pane && status);
    input->setPlainText(QStringLiteral("до сбоя"));
    send->click();
    QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("> до сбоя")));

    // Half a message in the box when the server dies.
    const QString draft = QStringLiteral("недописанное\nвторая строка");
    input->setPlainText(draft);
    server.reset(); // SIGKILL
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Разьединено"), 5000);
    QCOMPARE(input->toPlainText(), draft);
    QTRY_VERIFY(f.w->session().autoConnectTimer().isActive());
    QCOMPARE(f.w->session().autoConnectTimer().interval(), 5000);

    // The pane went to the history file whole.
    QTextDocument saved;
    QCOMPARE(loadHistory(saved, history), LoadResult::Rtf);
    QVERIFY(saved.toPlainText().contains(QStringLiteral("> до сбоя")));

    server = startServer();
    QElapsedTimer back;
    back.start();
    // The reconnection timer ticks every 5 s: the first tick after the server is back starts
    // the connection that logs in (a loaded machine may take a moment more for the login). It
    // started with the loss, before the server came back; a coarse timer may fire 5 % late.
    qint64 firstTick = -1;
    connect(&f.w->session().autoConnectTimer(), &QTimer::timeout, this, [&] {
        if (firstTick < 0)
            firstTick = back.elapsed();
    });
    QVERIFY2(QTest::qWaitFor(loggedIn, 15000), qPrintable(server->output()));
    QVERIFY2(firstTick >= 0 && firstTick <= 5350, qPrintable(QString::number(firstTick)));
    QCOMPARE(input->toPlainText(), draft);

    // The draft goes out once the user sends it.
    send->click();
    QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("> недописанное")));
    QCOMPARE(input->toPlainText(), QString());

    // Only refused reconnection attempts may have been reported meanwhile.
    for (const QString &box : std::as_const(f.boxes))
        QCOMPARE(box, QStringLiteral("Zarnik Client|Сервер не отвечает: соединение отклонено (10061)"));
    QFile::remove(history);
}

QTEST_MAIN(TestServerRestart)
#include "tst_serverrestart.moc"
