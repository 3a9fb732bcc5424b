#include "RecordingHost.h"

#include "protocol/Wire.h"

#include <QTest>

class TestDispatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mainUnits_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("effects");
        const QString T = QStringLiteral("Zarnik Client");
        auto L = [](std::initializer_list<const char16_t *> l) {
            QStringList out;
            for (auto s : l)
                out << QString::fromUtf16(s);
            return out;
        };
        QTest::newRow("login") << QStringLiteral("#N")
                               << L({u"send:#NAnna|Онлайн|Нет|10.0.0.5|1.7.7|0|0|ZRK1|3|7|"});
        QTest::newRow("login ignores its body") << QStringLiteral("#Nwhatever#V")
                                                << L({u"send:#NAnna|Онлайн|Нет|10.0.0.5|1.7.7|0|0|ZRK1|3|7|"});
        QTest::newRow("version") << QStringLiteral("#V") << L({u"send:#R1.7.7"});
        QTest::newRow("users") << QStringLiteral("#UA|Онлайн|Нет|1|1.7.7|1 мин|0|;")
                               << L({u"roster:A|Онлайн|Нет|1|1.7.7|1 мин|0|;"});
        QTest::newRow("public") << QStringLiteral("#MBob;hi;there")
                                << L({u"scroll", u"render:Bob [9:5:3] > hi;there\r\n", u"flash", u"sound:Message.wav", u"focus"});
        // The reference server's soft hyphens (U+00AD) after "#" and inside a ban word at the
        // end are taken out; the writer's own stay.
        QTest::newRow("public as the server guards it")
            << QStringLiteral("#MBob;#\u00ADE and #\u00AD\u00ADtag, UnBa\u00ADn")
            << L({u"scroll", u"render:Bob [9:5:3] > #E and #\u00ADtag, UnBan\r\n", u"flash", u"sound:Message.wav", u"focus"});
        QTest::newRow("private as the server guards it")
            << QStringLiteral("#PAnna;Bob;#\u00AD1 U\u00ADn")
            << L({u"hideTyping", u"render:Bob [9:5:3] (личное) > #1 Un\r\n", u"sound:Message.wav", u"popup:Bob|#1 Un"});
        QTest::newRow("public without separator")
            << QStringLiteral("#Mhello") << L({u"scroll", u"render: [9:5:3] > hello\r\n", u"flash", u"sound:Message.wav", u"focus"});
        QTest::newRow("private to me") << QStringLiteral("#PAnna;Bob;psst")
                                       << L({u"hideTyping", u"render:Bob [9:5:3] (личное) > psst\r\n", u"sound:Message.wav",
                                             u"popup:Bob|psst"});
        QTest::newRow("private to someone else only hides the notice")
            << QStringLiteral("#PCarl;Bob;#EBan") << L({u"hideTyping"});
        QTest::newRow("plain") << QStringLiteral("#Fhello") << QStringList{QStringLiteral("box:plain|%1|hello").arg(T)};
        QTest::newRow("plain then server notice")
            << QStringLiteral("#F#Zhi")
            << QStringList{QStringLiteral("box:plain|%1|#Zhi").arg(T), QStringLiteral("box:info|Сообщение от Server|hi")};
        QTest::newRow("personal") << QStringLiteral("#Xyou") << L({u"box:info|Персональное сообщение от Server|you"});
        QTest::newRow("version notice") << QStringLiteral("#G1.7.7") << L({u"box:info|Версия клиента|Версия клиента - 1.7.7"});
        QTest::newRow("warning") << QStringLiteral("#Wstop") << L({u"box:error|Предупреждение|stop"});
        QTest::newRow("new version") << QStringLiteral("#K1.8")
                                     << L({u"box:info|Новая версия|Доступна новая версия клиента - 1.8\nСкачать ее можно с сайта zarnik-chat.ru"});
        QTest::newRow("server line") << QStringLiteral("#Ohello") << L({u"line:Server> hello|#ff0000", u"sound:Server.wav"});
        QTest::newRow("service line") << QStringLiteral("#Hdone") << L({u"line:Zarnik Client> done|#0000ff", u"sound:Zarnik.wav"});
        QTest::newRow("exit is kept and the rest still runs") << QStringLiteral("#E") << L({u"quit"});
        QTest::newRow("row update") << QStringLiteral("#Q2|Bob|Отошёл|Нет|") << L({u"row:2|Bob|Отошёл|Нет|"});
        QTest::newRow("row update bad index")
            << QStringLiteral("#Qx|Bob|") << L({u"row:x|Bob|", u"error:'x' is not a valid integer value"});
        QTest::newRow("restart") << QStringLiteral("#Restartsoon") << L({u"box:info|Сообщение от Server|soon"});
        QTest::newRow("id") << QStringLiteral("#ID12") << L({u"id:12"});
        QTest::newRow("offer to me") << QStringLiteral("#AFBob|Anna|") << L({u"offer:Bob хочет передать Вам файл. Принять?"});
        QTest::newRow("offer to someone else") << QStringLiteral("#AFBob|Carl|") << QStringList();
        QTest::newRow("offer without fields") << QStringLiteral("#AFBob") << QStringList();
        QTest::newRow("count ban") << QStringLiteral("Ban") << L({u"countBan"});
        QTest::newRow("ban with trailing space is no ban") << QStringLiteral("Ban ") << QStringList();
        QTest::newRow("ban with line break is no ban") << QStringLiteral("Ban\r\n") << QStringList();
        QTest::newRow("Banner is no ban") << QStringLiteral("Banner") << QStringList();
        QTest::newRow("ban forever") << QStringLiteral("BanAllTime") << L({u"banForever"});
        QTest::newRow("unban") << QStringLiteral("UnBan") << L({u"liftBan"});
        QTest::newRow("timed ban") << QStringLiteral("#B3000") << L({u"timedBan:3000"});
        QTest::newRow("timed ban bad length") << QStringLiteral("#B3s") << L({u"error:'3s' is not a valid integer value"});
        QTest::newRow("unknown") << QStringLiteral("hello") << QStringList();
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("plain box text is a ban word") << QStringLiteral("#FBan")
                                                      << QStringList{QStringLiteral("box:plain|%1|Ban").arg(T), QStringLiteral("countBan")};
        QTest::newRow("line then exit") << QStringLiteral("#Obye#E")
                                        << L({u"line:Server> bye#E|#ff0000", u"sound:Server.wav"});
    }
    void mainUnits()
    {
        QFETCH(QString, unit);
        QFETCH(QStringList, effects);
        RecordingHost h;
        h.st.Nick = QStringLiteral("Anna");
        h.st.Status = QStringLiteral("Онлайн");
        h.st.BanText = QStringLiteral("Нет");
        h.st.Address = QStringLiteral("10.0.0.5");
        h.st.Version = QStringLiteral("1.7.7");
        h.st.OnlineMinutes = QStringLiteral("0");
        h.st.BanCount = QStringLiteral("3");
        h.st.Id = QStringLiteral("7");
        dispatchMainUnit(h, unit, QTime(9, 5, 3));
        QCOMPARE(h.log, effects);
    }

    // The tray's unread mark and the desktop notification hear of every private message to
    // the user, whether or not the pop-up is on.
    void privateMessagesAreReportedWhateverThePopupOption_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("pMessage");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("to me, pop-up on") << QStringLiteral("#PAnna;Bob;psst") << true << QStringList{QStringLiteral("Bob|psst")};
        QTest::newRow("to me, pop-up off") << QStringLiteral("#PAnna;Bob;psst") << false << QStringList{QStringLiteral("Bob|psst")};
        QTest::newRow("text with separators") << QStringLiteral("#PAnna;Bob;a;b|c") << true << QStringList{QStringLiteral("Bob|a;b|c")};
        QTest::newRow("to someone else") << QStringLiteral("#PCarl;Bob;psst") << true << QStringList();
        QTest::newRow("a public line") << QStringLiteral("#MBob;hi") << true << QStringList();
    }
    void privateMessagesAreReportedWhateverThePopupOption()
    {
        QFETCH(QString, unit);
        QFETCH(bool, pMessage);
        QFETCH(QStringList, reported);
        RecordingHost h;
        h.st.Nick = QStringLiteral("Anna");
        h.pMessage = pMessage;
        dispatchMainUnit(h, unit, QTime(9, 5, 3));
        QCOMPARE(h.privateMessages, reported);
    }

    void offerReplacesTheNicksWhoeverItIsFor()
    {
        RecordingHost h;
        h.st.Nick = QStringLiteral("Anna");
        dispatchMainUnit(h, QStringLiteral("#AFBob|Carl|"), QTime(1, 2, 3));
        QCOMPARE(h.st.OfferSender, QStringLiteral("Bob"));
        QCOMPARE(h.st.OfferRecipient, QStringLiteral("Carl"));
        dispatchMainUnit(h, QStringLiteral("#ID5"), QTime(1, 2, 3));
        QCOMPARE(h.st.Id, QStringLiteral("5"));
    }

    void chatLineFormats_data()
    {
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<bool>("privateChat");
        QTest::addColumn<bool>("timeOnChat");
        QTest::addColumn<QString>("line");
        QTest::newRow("public, time") << false << false << true << QStringLiteral("Anna [9:5:3] > hi\r\n");
        QTest::newRow("public, no time") << false << true << false << QStringLiteral("Anna> hi\r\n");
        QTest::newRow("private tab, time") << true << true << true << QStringLiteral("Anna [9:5:3] > hi\r\n");
        QTest::newRow("private tab, no time") << true << true << false << QStringLiteral("Anna > hi\r\n");
        QTest::newRow("private inline, time") << true << false << true << QStringLiteral("Anna [9:5:3] (личное) > hi\r\n");
        QTest::newRow("private inline, no time") << true << false << false << QStringLiteral("Anna (личное) > hi\r\n");
    }
    void chatLineFormats()
    {
        QFETCH(bool, isPrivate);
        QFETCH(bool, privateChat);
        QFETCH(bool, timeOnChat);
        QFETCH(QString, line);
        const QString stamp = timeStamp(QTime(9, 5, 3));
        QCOMPARE(isPrivate ? privateLine(QStringLiteral("Anna"), QStringLiteral("hi"), stamp, privateChat, timeOnChat)
                           : publicLine(QStringLiteral("Anna"), QStringLiteral("hi"), stamp, timeOnChat),
                 line);
    }

    void timeStampHasNoLeadingZeros()
    {
        QCOMPARE(timeStamp(QTime(9, 5, 3)), QStringLiteral("9:5:3"));
        QCOMPARE(timeStamp(QTime(0, 0, 0)), QStringLiteral("0:0:0"));
        QCOMPARE(timeStamp(QTime(23, 59, 59)), QStringLiteral("23:59:59"));
    }

    void sideUnits_data()
    {
        QTest::addColumn<bool>("sendWeWrite");
        QTest::addColumn<bool>("serverNews");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("effects");
        QTest::newRow("news") << true << true << QStringLiteral("#RKline 1\r\nline 2") << QStringList{QStringLiteral("news:line 1\r\nline 2")};
        QTest::newRow("empty news") << true << true << QStringLiteral("#RK") << QStringList{QStringLiteral("news:")};
        QTest::newRow("news off") << true << false << QStringLiteral("#RKx") << QStringList();
        QTest::newRow("news shown with typing off") << false << true << QStringLiteral("#RKx") << QStringList{QStringLiteral("news:x")};
        QTest::newRow("typing to me") << true << true << QStringLiteral("#JAnna;Bob;MSG") << QStringList{QStringLiteral("typing:Bob")};
        QTest::newRow("typing to another") << true << true << QStringLiteral("#JCarl;Bob;MSG") << QStringList();
        QTest::newRow("stopped, whoever") << true << true << QStringLiteral("#YCarl;Bob;MSGNIL") << QStringList{QStringLiteral("hideTyping")};
        QTest::newRow("typing ignored when off") << false << true << QStringLiteral("#JAnna;Bob;MSG") << QStringList();
        QTest::newRow("stop ignored when off") << false << true << QStringLiteral("#Y") << QStringList();
    }
    void sideUnits()
    {
        QFETCH(bool, sendWeWrite);
        QFETCH(bool, serverNews);
        QFETCH(QString, unit);
        QFETCH(QStringList, effects);
        RecordingHost h;
        h.st.Nick = QStringLiteral("Anna");
        h.sendWeWrite = sendWeWrite;
        h.serverNews = serverNews;
        dispatchSideUnit(h, unit);
        QCOMPARE(h.log, effects);
    }

    void randomUnitsNeverCrash()
    {
        // Units of arbitrary characters, and mutations of real units, in both handlers.
        const QStringList seeds = {QStringLiteral("#N"), QStringLiteral("#Q1|a|b|c|"), QStringLiteral("#B10"),
                                   QStringLiteral("#AFa|b|"), QStringLiteral("#PAnna;b;c"), QStringLiteral("#F#Z#X#G#W#K#O#H#E#Q#Restart#ID#AF#B#V")};
        quint32 seed = 12345;
        auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
        RecordingHost h;
        h.st.Nick = QStringLiteral("Anna");
        for (int i = 0; i < 20000; ++i) {
            QString unit = seeds[next() % seeds.size()];
            const int edits = next() % 6;
            for (int e = 0; e < edits; ++e) {
                const int pos = unit.isEmpty() ? 0 : int(next() % unit.size());
                unit.insert(pos, QChar(char16_t(next() % 0x500)));
            }
            dispatchMainUnit(h, unit, QTime(12, 0, 0));
            dispatchSideUnit(h, unit);
            h.log.clear();
        }
    }
};

QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
