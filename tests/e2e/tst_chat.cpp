#include <QProgressBar>
#include "Controls.h"
#include "../ui/ClientFixture.h"
#include "ServerProcess.h"

#include "roster/ChatBan.h"
#include "roster/RosterModel.h"
#include "ui/ConversationLog.h"
#include "ui/InputBox.h"
#include "ui/RosterView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <unistd.h>

namespace {
const QString kAddress = QStringLiteral("127.0.70.1");
constexpr quint16 kPort = 24109;

QString paneText(ConversationLog *pane) { return pane->document()->toPlainText(); }

void selectNick(MainWindow &w, const QString &nick)
{
    RosterModel &m = control<RosterView>(w, "ListView1")->roster();
    for (int row = 0; row < m.rowCount(); ++row)
        if (m.entry(row).Nick == nick)
            control<RosterView>(w, "ListView1")->setCurrentIndex(m.index(row));
}

void typeInto(MainWindow &w, const QString &text)
{
    // QTest::keyClicks takes Latin-1 only: Cyrillic goes in as key events carrying their text.
    control<InputBox>(w, "Edit1")->setFocus();
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, control<InputBox>(w, "Edit1"), Qt::Key_unknown, QString(c), Qt::NoModifier);
}
} // namespace

// Two real clients chatting through the reference server.
class TestChat : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ClientFixture> anna, bob;

private Q_SLOTS:
    void initTestCase()
    {
        const quint16 side = geteuid() == 0 ? 911 : 24911;
        ChatSession::sideConnectionPort = side;
        server = std::make_unique<ServerProcess>(kAddress, kPort, side, 24110);
        QVERIFY2(server->waitReady(), server->output().constData());
        anna = std::make_unique<ClientFixture>();
        bob = std::make_unique<ClientFixture>();
        // Each from an address of its own: the server cannot tell apart the side connections of
        // two users of one address who connect within a second of each other, and passes on no
        // typing notices of theirs (that case is the server tests' business).
        anna->w->session().setLocalAddress(QStringLiteral("127.0.70.2"));
        bob->w->session().setLocalAddress(QStringLiteral("127.0.70.3"));
        anna->connectTo(kAddress, QString::number(kPort), QStringLiteral("Анна"));
        QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna->w, "ListView1")->roster().rowCount(), 1, 5000);
        bob->connectTo(kAddress, QString::number(kPort), QStringLiteral("Bob"));
        QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*anna->w, "ListView1")->roster().rowCount(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(control<RosterView>(*bob->w, "ListView1")->roster().rowCount(), 2, 5000);
        QCOMPARE(control<RosterView>(*bob->w, "ListView1")->caption(), QStringLiteral("В сети (2)"));
        QTRY_COMPARE(bob->w->session().state().Id, QStringLiteral("1"));
        QCOMPARE(anna->w->session().state().Id, QStringLiteral("0"));
        // The server pairs a side connection with its user about a second after both came; the
        // typing notices below need both paired. The probe is a unit the client ignores.
        for (const QByteArray &nick : {QByteArray("Анна"), QByteArray("Bob")})
            QTRY_COMPARE_WITH_TIMEOUT(server->admin("rawside " + nick + " probe"), QByteArray("ok"), 5000);
    }

    void cleanupTestCase()
    {
        bob.reset();
        anna.reset();
        server.reset();
    }

    void publicMessageWithTimeStampAndSmiles()
    {
        typeInto(*anna->w, QStringLiteral("привет :-) всем"));
        QTest::keyClick(control<InputBox>(*anna->w, "Edit1"), Qt::Key_Return);
        QVERIFY(control<InputBox>(*anna->w, "Edit1")->toPlainText().isEmpty());
        QTRY_VERIFY(paneText(bob->w->publicPane()).contains(QStringLiteral("Анна [")));
        const QString text = paneText(bob->w->publicPane());
        QVERIFY2(text.contains(QStringLiteral("] > привет ")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral(" всем")));
        QVERIFY(!text.contains(QStringLiteral(":-)"))); // drawn as a picture
        QVERIFY(bob->sounds.contains(QStringLiteral("Message.wav")));
        QTRY_VERIFY(paneText(anna->w->publicPane()).contains(QStringLiteral("Анна [")));
    }

    void typingNoticeAndPrivateMessage()
    {
        selectNick(*anna->w, QStringLiteral("Bob"));
        control<QCheckBox>(*anna->w, "CheckBox1")->setChecked(true);
        typeInto(*anna->w, QStringLiteral("секрет"));
        QTRY_VERIFY(control<QLabel>(*bob->w, "LabelWrite")->isVisibleTo(bob->w.get()));
        QCOMPARE(control<QLabel>(*bob->w, "LabelWrite")->text(), QStringLiteral("Анна печатает вам сообщение..."));
        QTest::keyClick(control<InputBox>(*anna->w, "Edit1"), Qt::Key_Return);
        QTRY_VERIFY(paneText(bob->w->publicPane()).contains(QStringLiteral("(личное) > секрет")));
        // The side connection's notices travel apart from the message: the last one hides it.
        QTRY_VERIFY(!control<QLabel>(*bob->w, "LabelWrite")->isVisibleTo(bob->w.get()));
        control<QCheckBox>(*anna->w, "CheckBox1")->setChecked(false);
    }

    void privateMessageForSomeoneElseIsNotShown()
    {
        // Bob gets a private unit addressed to another nick through the server's raw command.
        QCOMPARE(server->admin("raw Bob #PCarl;Анна;#Fnot for you"), QByteArray("ok"));
        QTest::qWait(200);
        QVERIFY(!paneText(bob->w->publicPane()).contains(QStringLiteral("not for you")));
        QVERIFY(bob->boxes.isEmpty());
    }

    void statusChangeIsSeenByTheOtherSide()
    {
        bob->w->session().applyStatus(QStringLiteral("Не беспокоить"), 5);
        QTRY_COMPARE(control<RosterView>(*anna->w, "ListView1")->roster().entry(1).Status, QStringLiteral("Не беспокоить"));
        QCOMPARE(control<RosterView>(*anna->w, "ListView1")->roster().entry(1).StatusImage, 5);
        bob->w->session().applyStatus(QStringLiteral("Онлайн"), 0);
        QTRY_COMPARE(control<RosterView>(*anna->w, "ListView1")->roster().entry(1).Status, QStringLiteral("Онлайн"));
    }

    void nickChangeIsSeenByTheOtherSide()
    {
        bob->w->inputHook = [](const QString &, const QString &, const QString &) { return QStringLiteral("Боб"); };
        bob->w->changeNick();
        QTRY_COMPARE(control<RosterView>(*anna->w, "ListView1")->roster().entry(1).Nick, QStringLiteral("Боб"));
        typeInto(*bob->w, QStringLiteral("я теперь Боб"));
        QTest::keyClick(control<InputBox>(*bob->w, "Edit1"), Qt::Key_Return);
        QTRY_VERIFY(paneText(anna->w->publicPane()).contains(QStringLiteral("Боб [")));
    }

    void timedBanFromTheServerBlocksSendingAndEnds()
    {
        QCOMPARE(server->admin("ban Анна 1500"), QByteArray("ok"));
        QTRY_VERIFY(anna->w->session().state().Banned);
        QVERIFY(control<QProgressBar>(*anna->w, "ProgressBarBan")->isVisibleTo(anna->w.get()));
        typeInto(*anna->w, QStringLiteral("можно?"));
        QTest::keyClick(control<InputBox>(*anna->w, "Edit1"), Qt::Key_Return);
        QVERIFY(anna->boxes.contains(QStringLiteral("Zarnik Client|Вы не можете отправить сообщение! Вас забанили!")));
        QCOMPARE(control<InputBox>(*anna->w, "Edit1")->toPlainText(), QStringLiteral("можно?")); // kept, not lost
        QTRY_VERIFY_WITH_TIMEOUT(!anna->w->session().state().Banned, 5000);
        QVERIFY(!control<QProgressBar>(*anna->w, "ProgressBarBan")->isVisibleTo(anna->w.get()));
        QTest::keyClick(control<InputBox>(*anna->w, "Edit1"), Qt::Key_Return);
        QTRY_VERIFY(paneText(bob->w->publicPane()).contains(QStringLiteral("> можно?")));
    }

    void newsAndNotices()
    {
        QCOMPARE(server->admin("news Новость дня\\nвторая строка"), QByteArray("ok"));
        QTRY_VERIFY(bob->news->isVisible());
        QCOMPARE(bob->news->findChild<QPlainTextEdit *>(QStringLiteral("MemoNews"))->toPlainText(),
                 QStringLiteral("Новость дня\nвторая строка"));
        bob->boxes.clear();
        QCOMPARE(server->admin("servernotice * Внимание"), QByteArray("ok"));
        QTRY_VERIFY(bob->boxes.contains(QStringLiteral("Сообщение от Server|Внимание")));
        QCOMPARE(server->admin("line Сервер перезагрузится"), QByteArray("ok"));
        QTRY_VERIFY(paneText(anna->w->publicPane()).contains(QStringLiteral("Server> Сервер перезагрузится")));
    }

    void exitOrderQuitsOnlyThatClient()
    {
        QCOMPARE(server->admin("exit Боб"), QByteArray("ok"));
        QTRY_VERIFY(bob->w->session().quitRequested());
        QVERIFY(!anna->w->session().quitRequested());
    }
};

QTEST_MAIN(TestChat)
#include "tst_chat.moc"
