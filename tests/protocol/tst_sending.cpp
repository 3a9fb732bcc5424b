#include "protocol/ClientState.h"
#include "protocol/Sending.h"

#include <QTest>

namespace {
SendInput input(const QString &text, bool priv = false, bool selected = false, bool connected = true)
{
    SendInput in;
    in.text = text;
    in.privateBox = priv;
    in.hasSelection = selected;
    in.selectedNick = selected ? QStringLiteral("Bob") : QString();
    in.connected = connected;
    in.sendYouWrite = true;
    return in;
}
} // namespace

class TestSending : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plans_data()
    {
        QTest::addColumn<bool>("banned");
        QTest::addColumn<bool>("priv");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("side");
        QTest::newRow("public") << false << false << false << true << QStringLiteral("hi") << QString()
                                << QStringLiteral("#MAnna;hi") << true << QString();
        QTest::newRow("line breaks kept") << false << false << false << true << QStringLiteral("a\r\nb") << QString()
                                          << QStringLiteral("#MAnna;a\r\nb") << true << QString();
        QTest::newRow("private") << false << true << true << true << QStringLiteral("psst") << QString()
                                 << QStringLiteral("#PBob;Anna;psst") << true << QStringLiteral("#YBob;Anna;MSGNIL");
        QTest::newRow("private without recipient") << false << true << false << true << QStringLiteral("psst")
                                                   << kNoRecipientRefusal.toString() << QString() << false << QString();
        QTest::newRow("banned keeps the text") << true << false << false << true << QStringLiteral("hi")
                                               << kBannedRefusal.toString() << QString() << false << QString();
        QTest::newRow("disconnected keeps the text") << false << false << false << false << QStringLiteral("hi")
                                                     << kNotConnectedRefusal.toString() << QString() << false << QString();
        QTest::newRow("disconnected empty") << false << false << false << false << QString() << QString()
                                            << QStringLiteral("#MAnna;") << true << QString();
    }
    void plans()
    {
        QFETCH(bool, banned);
        QFETCH(bool, priv);
        QFETCH(bool, selected);
        QFETCH(bool, connected);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        QFETCH(QString, unit);
        QFETCH(bool, clear);
        QFETCH(QString, side);
        ClientState st;
        st.Nick = QStringLiteral("Anna");
        st.Banned = banned;
        const SendPlan p = planSend(st, input(text, priv, selected, connected));
        QCOMPARE(p.firstRefusal, refusal);
        QCOMPARE(p.unit, unit);
        QCOMPARE(p.clearInput, clear);
        QCOMPARE(p.sideUnit, side);
        QCOMPARE(p.stop, refusal == kNoRecipientRefusal);
        QCOMPARE(p.playSendSound, !p.stop);
    }

    void emptySendsLimit()
    {
        ClientState st;
        st.Nick = QStringLiteral("Anna");
        for (int i = 1; i <= 5; ++i) {
            const SendPlan p = planSend(st, input(QString()));
            QCOMPARE(p.unit, QStringLiteral("#MAnna;"));
            QVERIFY(!p.emptyLimitReached);
        }
        for (int i = 0; i < 3; ++i) {
            const SendPlan p = planSend(st, input(QString()));
            QVERIFY(p.emptyLimitReached);
            QVERIFY(p.unit.isEmpty());
            QVERIFY(p.playSendSound);
        }
        QCOMPARE(st.EmptySends, 8);
        const SendPlan p = planSend(st, input(QStringLiteral("back")));
        QCOMPARE(p.unit, QStringLiteral("#MAnna;back"));
        QCOMPARE(st.EmptySends, 0);
    }

    void bannedEmptySendsCount()
    {
        ClientState st;
        st.Banned = true;
        planSend(st, input(QString()));
        QCOMPARE(st.EmptySends, 1);
        ClientState st2;
        planSend(st2, input(QString(), true, false));
        QCOMPARE(st2.EmptySends, 0); // the no-recipient refusal stops before counting
    }

    void typingUnits()
    {
        ClientState st;
        st.Nick = QStringLiteral("Anna");
        // First character into an empty box: "#Y" on key down (box still empty), then "#J" on change.
        QCOMPARE(keyDownTypingUnit(st, input(QString(), true, true)), QStringLiteral("#YBob;Anna;MSGNIL"));
        QCOMPARE(changeTypingUnits(st, input(QStringLiteral("h"), true, true)), QStringList{QStringLiteral("#JBob;Anna;MSG")});
        // Deleting the last character: "#J" then "#Y", both for the side connection.
        QCOMPARE(changeTypingUnits(st, input(QString(), true, true)),
                 (QStringList{QStringLiteral("#JBob;Anna;MSG"), QStringLiteral("#YBob;Anna;MSGNIL")}));
        QVERIFY(keyDownTypingUnit(st, input(QStringLiteral("x"), true, true)).isEmpty());
        QVERIFY(changeTypingUnits(st, input(QStringLiteral("x"), false, true)).isEmpty());
        SendInput off = input(QStringLiteral("x"), true, true);
        off.sendYouWrite = false;
        QVERIFY(changeTypingUnits(st, off).isEmpty());
        QCOMPARE(privateBoxUntickedUnit(st, input(QString(), false, true, true)), QStringLiteral("#YBob;Anna;MSGNIL"));
        QVERIFY(privateBoxUntickedUnit(st, input(QString(), false, true, false)).isEmpty());
        QVERIFY(privateBoxUntickedUnit(st, input(QString(), true, true, true)).isEmpty());
    }

    void characterCount()
    {
        QCOMPARE(characterCountHint(QString()), QStringLiteral("Количество символов: 0"));
        QCOMPARE(characterCountHint(QStringLiteral("ab\ncd")), QStringLiteral("Количество символов: 6"));
        QCOMPARE(toWireLineBreaks(QStringLiteral("a\nb\r\nc")), QStringLiteral("a\r\nb\r\nc"));
    }
};

QTEST_GUILESS_MAIN(TestSending)
#include "tst_sending.moc"
