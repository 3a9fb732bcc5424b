// Private messages as the user meets them: "Не беспокоить" keeps them quiet, and what the
// user sends is shown beside what they receive.
#include "HeadlessChat.h"

#include "wire/Codec.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestPrivateMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void doNotDisturbKeepsThemQuiet_data();
    void doNotDisturbKeepsThemQuiet();
    void ownMessageIsShownWhereReceivedOnesGo_data();
    void ownMessageIsShownWhereReceivedOnesGo();
    void refusedOrUnsentMessageIsNotShownAsSent();
};

void TestPrivateMessages::doNotDisturbKeepsThemQuiet_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("online") << u"Онлайн"_s << 0 << false;
    QTest::newRow("away") << u"Отошёл"_s << 1 << false;
    QTest::newRow("do not disturb") << u"Не беспокоить"_s << 5 << true;
}

void TestPrivateMessages::doNotDisturbKeepsThemQuiet()
{
    QFETCH(QString, status);
    QFETCH(int, image);
    QFETCH(bool, quiet);
    HeadlessChat chat(u"127.0.141.1"_s, 24501);
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    chat.session.applyStatus(status, image);
    chat.view.sounds.clear();

    chat.main.send(0, u"#PАнна;Боб;ты тут?"_s);
    QTRY_VERIFY(chat.linesContain(u"Боб ["_s));
    // Shown and counted unread either way.
    QCOMPARE(chat.view.privateMessages, QStringList{u"public|Боб|ты тут?"_s + (quiet ? u"|quiet"_s : QString())});
    QCOMPARE(chat.view.sounds.contains(u"Message.wav"_s), !quiet);
    QCOMPARE(chat.view.popups, quiet ? QStringList{} : QStringList{u"Боб|ты тут?"_s});

    // The room goes on as before: a public line still sounds.
    chat.view.sounds.clear();
    chat.main.send(0, u"#MБоб;всем привет"_s);
    QTRY_VERIFY(chat.linesContain(u"всем привет"_s));
    QCOMPARE(chat.view.sounds, QStringList{u"Message.wav"_s});

    // Back from "Не беспокоить", the next message calls the user again.
    chat.session.applyStatus(u"Онлайн"_s, 0);
    chat.view.popups.clear();
    chat.main.send(0, u"#PАнна;Боб;а теперь?"_s);
    QTRY_COMPARE(chat.view.popups, QStringList{u"Боб|а теперь?"_s});
}

void TestPrivateMessages::ownMessageIsShownWhereReceivedOnesGo_data()
{
    QTest::addColumn<bool>("privateChat");
    QTest::addColumn<bool>("timeOnChat");
    QTest::addColumn<QString>("prefix"); // before the time stamp and after it
    QTest::addColumn<QString>("pane");
    QTest::newRow("one pane") << false << true << u"(личное для Боб) > "_s << u"public|"_s;
    QTest::newRow("private pane") << true << true << u"(для Боб) > "_s << u"private|"_s;
    QTest::newRow("no time") << false << false << u"(личное для Боб) > "_s << u"public|"_s;
}

void TestPrivateMessages::ownMessageIsShownWhereReceivedOnesGo()
{
    QFETCH(bool, privateChat);
    QFETCH(bool, timeOnChat);
    QFETCH(QString, prefix);
    QFETCH(QString, pane);
    HeadlessChat chat(u"127.0.95.2"_s, 24502);
    chat.options.PrivateChat = privateChat;
    chat.options.TimeOnChat = timeOnChat;
    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    chat.session.setPrivateBox(true);

    chat.session.sendMessage({u"привет :-)\nкак дела?"_s, u"Боб"_s, 0});
    QVERIFY(chat.main.waitForUnits(0, 2));
    QCOMPARE(chat.main.peer(0).units.at(1), codec::encode(u"#PБоб;Анна;привет :-)\r\nкак дела?"_s));
    // As it went out: the text with its line breaks and smile codes, the recipient named.
    QCOMPARE(chat.view.lines.size(), 1);
    const QString line = chat.view.lines.first();
    QVERIFY2(line.startsWith(pane + u"Анна "_s), qPrintable(line));
    QVERIFY2(line.endsWith(prefix + u"привет :-)\r\nкак дела?\r\n"_s), qPrintable(line));
    QCOMPARE(line.contains(u" ["_s), timeOnChat);

    // The answer goes to the same pane, so the conversation reads in order.
    chat.main.send(0, u"#PАнна;Боб;хорошо"_s);
    QTRY_COMPARE(chat.view.lines.size(), 2);
    QVERIFY(chat.view.lines.at(1).startsWith(pane + u"Боб"_s));
}

void TestPrivateMessages::refusedOrUnsentMessageIsNotShownAsSent()
{
    HeadlessChat chat(u"127.0.95.3"_s, 24503);
    chat.session.setPrivateBox(true);
    // Not connected: refused, the text stays in the box, nothing shown as sent.
    chat.session.sendMessage({u"привет"_s, u"Боб"_s, 0});
    QCOMPARE(chat.view.lines, QStringList{});
    QCOMPARE(chat.view.inputCleared, 0);

    QVERIFY(chat.listen());
    QVERIFY(chat.logIn(u"Анна"_s));
    // No recipient selected: refused.
    chat.session.sendMessage({u"привет"_s, QString(), -1});
    QCOMPARE(chat.view.lines, QStringList{});
    // A public message comes back from the server; no copy of its own.
    chat.session.setPrivateBox(false);
    chat.session.sendMessage({u"всем"_s, QString(), -1});
    QVERIFY(chat.main.waitForUnits(0, 2));
    QCOMPARE(chat.view.lines, QStringList{});
}

QTEST_MAIN(TestPrivateMessages)
#include "tst_privatemessages.moc"
